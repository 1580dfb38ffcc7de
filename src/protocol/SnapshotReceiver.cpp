#include "protocol/SnapshotReceiver.h"

#include "core/ELinkError.h"
#include "core/RobotSender.h"
#include "protocol/Decode64.h"
#include "protocol/Messages.h"
#include "core/Clock.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {
const QString finishedKeyword = QStringLiteral("FINISHEDSENDING");
const QString sizeField = QStringLiteral("SIZE:");
constexpr int nameStart = 12; // after "SENDINGFILE" and its separator
// "-2" up to "-999" after the stamp; beyond that the folder is not one to keep filling.
constexpr int maxNumbered = 999;

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return true;
    return false;
}
} // namespace

SnapshotReceiver::SnapshotReceiver(const Widgets& widgets, ControllerState& state, RobotSender& sender,
                                   const Clock& clock, StatusDisplay statusBarDisplay, Hooks hooks, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_sender(sender), m_clock(clock),
      m_status(std::move(statusBarDisplay)), m_hooks(std::move(hooks)), m_transferTimer(new QTimer(this))
{
    if (!m_hooks.picturesFolder)
        m_hooks.picturesFolder = [] { return GetPicturesFolder(); };
    if (!m_hooks.openFile)
        m_hooks.openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    m_transferTimer->setObjectName(QStringLiteral("transferTimer"));
    m_transferTimer->setSingleShot(true);
    m_transferTimer->setInterval(transferTimeoutMs);
    connect(m_transferTimer, &QTimer::timeout, this, &SnapshotReceiver::transferTimerTimer);
}

SnapshotReceiver::~SnapshotReceiver()
{
    // Closing the program mid-transfer leaves no truncated picture behind.
    if (m_file.isOpen())
        discardFile();
}

void SnapshotReceiver::connectWidgets()
{
    if (m_w.HighResolutionPicture1)
        connect(m_w.HighResolutionPicture1, &QAction::triggered, this, &SnapshotReceiver::HighResolutionPicture1Click);
}

// A request that cannot be sent is dropped without a message.
void SnapshotReceiver::HighResolutionPicture1Click()
{
    if (m_state.snapshotPending) {
        m_status(QStringLiteral("High resolution snapshot already in progress."), true);
        return;
    }
    try {
        if (m_sender.streamCount() > 0 && m_sender.activeCallCount() > 0) {
            m_sender.send(Messages::highRes());
            m_state.snapshotPending = true;
            m_status(QStringLiteral("Taking high resolution snapshot. Video will resume soon."), true);
        }
    } catch (const ELinkError&) {
        // Nothing is pending, so the operator can simply ask again.
    }
}

QString SnapshotReceiver::safeFileName(const QString& announced)
{
    if (hasControlCharacter(announced))
        return {};
    const int cut = std::max(announced.lastIndexOf(u'/'), announced.lastIndexOf(u'\\'));
    const QString name = announced.mid(cut + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

QString SnapshotReceiver::stampedName(const QString& name, const QDateTime& time, int number)
{
    const int dot = name.indexOf(u'.');
    // Without a "." the whole name counts as the extension, so the stamp comes first.
    const QString base = dot < 0 ? QString() : name.left(dot);
    const QString extension = dot < 0 ? name : name.mid(dot);
    const QString numbered = number > 1 ? QStringLiteral("-%1").arg(number) : QString();
    return base + time.toString(QStringLiteral("hhmmddMMyyyy")) + numbered + extension;
}

bool SnapshotReceiver::isPicture(const QString& path)
{
    static const QStringList pictureTypes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                          QStringLiteral("bmp"), QStringLiteral("gif")};
    return pictureTypes.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

// The first free name of the stamped ones; created exclusively, so nothing is ever overwritten.
bool SnapshotReceiver::createFile(const QString& folder, const QString& name)
{
    const QDateTime now = m_clock.now();
    if (folder.isEmpty()) {
        m_path = stampedName(name, now);
        return false;
    }
    QDir().mkpath(folder);
    for (int number = 1; number <= maxNumbered; ++number) {
        m_path = folder + u'/' + stampedName(name, now, number);
        m_file.setFileName(m_path);
        // Unbuffered, so a full disk shows at the write of the chunk that does not fit.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        const QFileInfo taken(m_path);
        if (!taken.exists() && !taken.isSymLink())
            return false; // not a name clash: the folder cannot take the file
    }
    return false;
}

// An announcement that cannot be received: no file, no "F", the drive goes on.
void SnapshotReceiver::refuse(const QString& status)
{
    m_state.snapshotPending = false;
    m_status(status, false);
}

void SnapshotReceiver::sendingFile(const QString& text)
{
    cancelTransfer();

    const int semicolon = text.indexOf(u';');
    const QString announced = semicolon > nameStart ? text.mid(nameStart, semicolon - nameStart) : QString();
    const int sizeAt = text.indexOf(sizeField);
    // strtoint_man gives 0 for what is not a number or does not fit.
    const int size = sizeAt < 0 ? 0 : strtoint_man(text.mid(sizeAt + sizeField.size()));

    // The name comes from the network: only a bare name inside the Pictures folder is written.
    const QString name = safeFileName(announced);
    if (name.isEmpty())
        return refuse(QStringLiteral("Snapshot refused: the robot sent an unusable file name."));
    if (size < 1 || size > maxTransferSize)
        return refuse(QStringLiteral("Snapshot refused: the robot announced an unusable size "
                                     "(1 byte to 64 MiB are accepted)."));

    const QString folder = m_hooks.picturesFolder();
    if (!createFile(folder, name))
        return refuse(QStringLiteral("Snapshot not saved: cannot create %1 (%2)")
                          .arg(QDir::toNativeSeparators(m_path), m_file.errorString()));
    m_size = size;
    m_received = 0;
    m_state.transferActive = true;

    try {
        m_sender.send(Messages::readyToReceive());
    } catch (const ELinkError&) {
        // The robot never heard that we are ready: no data will come, so do not wait for it.
        cancelTransfer();
        m_state.snapshotPending = false;
        m_status(QStringLiteral("Snapshot not received: the robot could not be reached."), false);
        return;
    }

    m_w.Timer1->stop();
    if (m_hooks.disableButtons)
        m_hooks.disableButtons();
    m_transferTimer->start();
    restartVideo();
    m_status(QStringLiteral("Receiving: %1 0% ").arg(StripFilePath(m_path)), false);
}

void SnapshotReceiver::highResError(InboundKind kind)
{
    if (kind == InboundKind::HighResErr) {
        m_status(QStringLiteral("High resolution snapshot error. Resuming Video."), true);
        m_state.snapshotPending = false;
    } else if (kind == InboundKind::HighResCamErr) {
        // The request stays pending: the camera will not take one until the drive view is left.
        m_status(QStringLiteral("Remote camera error. Can not take high resolution snapshot."), true);
    }
}

void SnapshotReceiver::snapshotText(const QString& text)
{
    if (!m_state.transferActive)
        return;
    if (text.startsWith(finishedKeyword))
        finishedSending();
    else
        chunk(text);
}

// Every chunk but the last fills the buffer; the last is exactly what is missing. Anything else
// (a report or echo that arrived meanwhile, a damaged chunk) is dropped, and a shortfall shows at
// the end. A full chunk past the announced size ends the transfer as a failure.
void SnapshotReceiver::chunk(const QString& text)
{
    const qsizetype n = Decode64(QStringView(text), m_buffer.data(), chunkSize);
    if (n == Decode64Codec::overflow)
        return;
    const qint64 missing = qint64(m_size) - m_received;
    if (n != chunkSize && n != missing)
        return;
    if (n > missing) {
        abandon(QStringLiteral("File receive error: the robot sent more than the %1 bytes it announced.")
                    .arg(m_size));
        return;
    }
    if (m_file.write(reinterpret_cast<const char*>(m_buffer.data()), n) != n) {
        abandon(QStringLiteral("Snapshot not saved: cannot write %1 (%2)")
                    .arg(QDir::toNativeSeparators(m_path), m_file.errorString()));
        return;
    }
    m_received += n;
    m_transferTimer->start();
    m_status(receivingStatus(), false);
}

QString SnapshotReceiver::receivingStatus() const
{
    const qint64 percent = m_size > 0 ? m_received * 100 / m_size : 0;
    return QStringLiteral("Receiving: %1 %2%").arg(StripFilePath(m_path)).arg(percent);
}

void SnapshotReceiver::finishedSending()
{
    m_transferTimer->stop();
    m_file.close();
    m_state.transferActive = false;
    const QString where = QDir::toNativeSeparators(m_path);
    if (m_received < m_size) {
        discardFile();
        m_status(QStringLiteral("File receive error"), false);
    } else if (!isPicture(m_path)) {
        m_status(QStringLiteral("Snapshot saved as %1; not opened, as it is not a picture.").arg(where), false);
    } else if (m_hooks.openFile(m_path)) {
        m_status(QStringLiteral("High resolution image received. Saved as %1").arg(where), true);
    } else {
        m_status(QStringLiteral("High resolution image saved as %1, but no program could open it.").arg(where),
                 false);
    }
    resumeDriving();
}

void SnapshotReceiver::transferTimerTimer()
{
    if (!m_state.transferActive)
        return;
    // Every announced byte is here, only the end never came: the picture is whole all the same.
    if (m_received == m_size)
        return finishedSending();
    abandon(QStringLiteral("Snapshot abandoned: nothing came from the robot for %1 seconds.")
                .arg(transferTimeoutMs / 1000));
}

void SnapshotReceiver::abandon(const QString& status)
{
    m_transferTimer->stop();
    discardFile();
    m_state.transferActive = false;
    m_status(status, false);
    resumeDriving();
}

void SnapshotReceiver::resumeDriving()
{
    m_size = 0;
    if (!m_w.Timer1->isActive())
        m_w.Timer1->start();
    if (m_hooks.enableButtons)
        m_hooks.enableButtons();
    m_state.pingAnswered = true;
    m_state.snapshotPending = false;
}

void SnapshotReceiver::cancelTransfer()
{
    m_transferTimer->stop();
    if (!m_state.transferActive && !m_file.isOpen())
        return;
    discardFile();
    m_state.transferActive = false;
    m_size = 0;
}

// A picture that did not arrive whole is no picture: the truncated file goes.
void SnapshotReceiver::discardFile()
{
    m_file.close();
    QFile::remove(m_path);
}

// The robot paused the call's video for the picture. A failure is not caught here: it goes on to
// the general error handler; the transfer itself is already under way.
void SnapshotReceiver::restartVideo()
{
    if (m_hooks.forceCameraClick)
        m_hooks.forceCameraClick();
}
