/*
 * Compares the version texts of the controller and of the connected robot with those published on
 * a server. checkFile downloads one version file into scratchFile with GetInetFile, which runs a
 * local event loop with a deadline; takeFirstLine then reads and deletes that file, and
 * CompareText decides whether the server's text is newer. checkforUpdates checks only the
 * controller and stays silent when it is current, while Label3Click checks both and reports in one
 * box. m_busy is set for the whole check, so a second call made during the wait returns at once.
 */
#include "files/UpdateCheck.h"

#include "core/ControllerState.h"
#include "core/MessageBoxes.h"
#include "core/TextCodec.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

const QString newerController =
    QStringLiteral("A newer version of the Controller is available. Please visit the support site.");
const QString latestController = QStringLiteral("You have the latest Controller Application.");
const QString loginForRobot = QStringLiteral("Login to VelmoraBot to check for Robot Application updates.");
const QString newerRobot =
    QStringLiteral("A newer version of the Robot Application is available. Please visit the support site.");
const QString latestRobot = QStringLiteral("You have the latest Robot Application.");

// The system's proxy configuration, except for loopback addresses, which no proxy can reach.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    // Loopback hosts, named "localhost" or given as a loopback address, go direct; every other
    // host gets the system proxy.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
            (!address.isNull() && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

bool isSuccess(QNetworkReply& reply)
{
    // A missing status attribute reads as 0 and therefore counts as failure.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply.error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

// Clears the flag however the check ends, including by an exception.
struct BusyGuard
{
    explicit BusyGuard(bool& flag) : busy(flag) { busy = true; }
    ~BusyGuard() { busy = false; }
    bool& busy;
};

} // namespace

int CompareText(const QString& left, const QString& right)
{
    // Only ASCII a to z are folded to upper case; all other characters compare by their code unit.
    const auto fold = [](QChar c) {
        const ushort u = c.unicode();
        return u >= 'a' && u <= 'z' ? ushort(u - ('a' - 'A')) : u;
    };
    // Returns the first difference, else the length difference: "1.2b" against "1.2C" gives 'B' -
    // 'C' = -1, and "2.1" against "2.10" gives -1 from the lengths.
    const int common = qMin(left.size(), right.size());
    for (int i = 0; i < common; ++i) {
        const int diff = int(fold(left.at(i))) - int(fold(right.at(i)));
        if (diff != 0)
            return diff;
    }
    return left.size() - right.size();
}

QString charsAt(const QString& text, int first, int count)
{
    // The start is 1-based; a start outside the text gives an empty text, and a count past the end
    // gives a shorter one: charsAt("abcdefghij", 7, 3) is "ghi".
    if (first < 1 || first > text.size())
        return QString();
    return text.mid(first - 1, count);
}

UpdateCheck::UpdateCheck(ControllerState& state, MessageBoxes& boxes, QUrl baseUrl)
    : m_state(state), m_boxes(boxes), m_baseUrl(std::move(baseUrl))
{
    // The manager takes ownership of the factory.
    m_manager.setProxyFactory(new SystemProxyFactory);
}

bool UpdateCheck::GetInetFile(const QUrl& fileURL, const QString& FileName)
{
    QNetworkRequest request(fileURL);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    // Following a redirect from https to http, or to any other scheme, would hand the check to
    // whoever can rewrite the answer; such a redirect fails the download instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // Uses deleteLater rather than delete, since the reply may still have events queued when this
    // function returns.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(m_manager.get(request),
                                                                         [](QNetworkReply* r) { r->deleteLater(); });

    QFile file(FileName);
    QString writeError;
    // Set only by the deadline, so an abort caused by a write error is not reported as a timeout.
    bool timedOut = false;
    QEventLoop loop;

    // The file is created only once the server answered with a success status, and the body is
    // written in blocks as it arrives.
    const auto openFile = [&] {
        if (file.isOpen() || !writeError.isEmpty())
            return file.isOpen();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            writeError = QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString());
        return file.isOpen();
    };
    const auto drain = [&] {
        if (!isSuccess(*reply))
            return;
        if (!openFile()) {
            // A file that cannot be created stops the download; writeError then makes the function
            // throw.
            reply->abort();
            return;
        }
        char block[1024];
        qint64 count;
        while ((count = reply->read(block, sizeof block)) > 0) {
            if (file.write(block, count) != count) {
                writeError = QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString());
                reply->abort();
                return;
            }
        }
    };

    QTimer deadline;
    deadline.setSingleShot(true);
    // Aborting makes the reply emit finished, which ends the loop.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // The loop is the context object of these connections, so they end with it, before the reply
    // is deleted.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    // A reply that has already finished would never emit finished again, so the loop runs only
    // while the reply is still running.
    if (!reply->isFinished()) {
        deadline.start(m_timeoutMs);
        loop.exec();
        deadline.stop();
    }

    const bool ok = !timedOut && writeError.isEmpty() && isSuccess(*reply);
    if (ok) {
        // Reads whatever arrived after the last readyRead.
        drain();
        openFile(); // an empty body still gives an (empty) file
    }
    const bool created = file.isOpen();
    // A flush failure counts as a write error only when no earlier error has been recorded.
    if (created && !file.flush() && writeError.isEmpty())
        writeError = QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, file.errorString());
    file.close();

    if (!ok || !writeError.isEmpty()) {
        // A partial or failed download leaves no file behind.
        if (created)
            file.remove();
        // File errors are thrown to the caller; network failures, timeouts and error statuses only
        // return false.
        if (!writeError.isEmpty())
            throw std::runtime_error(writeError.toStdString());
        return false;
    }
    return true;
}

QString UpdateCheck::takeFirstLine()
{
    QFile file(scratchFile);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open file \"%1\". %2").arg(scratchFile, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    file.close();
    file.remove(); // a file left behind is overwritten by the next check

    // Keeps the bytes before the first CR or LF; a file without either is taken whole.
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\r' || bytes.at(i) == '\n') {
            bytes.truncate(i);
            break;
        }
    }
    return fromLocal8Bit1252(bytes);
}

UpdateCheck::Outcome UpdateCheck::checkFile(const QString& path, const QString& ours)
{
    QUrl url(m_baseUrl);
    // Only the path is replaced; the scheme, host and port come from the base URL.
    url.setPath(path);
    if (!GetInetFile(url, scratchFile))
        return Outcome::Failed;
    // Newer only when our text sorts before the server's; an equal or later text counts as
    // current.
    return CompareText(ours, takeFirstLine()) < 0 ? Outcome::Newer : Outcome::Current;
}

void UpdateCheck::reportServerError()
{
    m_boxes.show(QStringLiteral("Error Message"), QStringLiteral("Error Contacting Server"), MessageBoxes::Icon::None,
                 MessageBoxes::Ok);
}

void UpdateCheck::checkforUpdates()
{
    if (m_busy)
        return; // a check is already waiting for the server
    // The guard clears m_busy even when GetInetFile or takeFirstLine throws.
    BusyGuard guard(m_busy);

    switch (checkFile(controllerVersionPath, m_version)) {
    case Outcome::Failed:
        reportServerError();
        break;
    case Outcome::Newer:
        m_boxes.show(QStringLiteral("Updates"), newerController, MessageBoxes::Icon::Warning, MessageBoxes::Ok);
        break;
    case Outcome::Current:
        break;
    }
}

void UpdateCheck::Label3Click()
{
    if (m_busy)
        return;
    BusyGuard guard(m_busy);

    QString summary;
    switch (checkFile(controllerVersionPath, m_version)) {
    case Outcome::Failed:
        reportServerError();
        break;
    case Outcome::Newer:
        summary = newerController;
        break;
    case Outcome::Current:
        summary = latestController;
        break;
    }

    // Read after the first download: the session may have ended while it waited.
    if (!m_state.robotConnected) {
        // Appended even when the controller check failed, so the box still appears.
        summary += QStringLiteral("\r\n") + loginForRobot;
    } else {
        // Only characters 7 to 9 of the robot's reported version text are compared with the
        // server's.
        switch (checkFile(robotVersionPath, charsAt(m_state.robotVersion, 7, 3))) {
        case Outcome::Failed:
            reportServerError();
            break;
        case Outcome::Newer:
            summary += QStringLiteral("\r\n") + newerRobot;
            break;
        case Outcome::Current:
            summary += QStringLiteral("\r\n") + latestRobot;
            break;
        }
    }

    // Empty only when both the controller check and the robot check failed, and their error boxes
    // have already been shown.
    if (!summary.isEmpty())
        m_boxes.show(QStringLiteral("Updates"), summary, MessageBoxes::Icon::Warning, MessageBoxes::Ok);
}
