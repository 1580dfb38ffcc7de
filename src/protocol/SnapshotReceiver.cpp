#include "protocol/SnapshotReceiver.h"

#include "link/RobotSender.h"
#include "protocol/Decode64.h"
#include "protocol/Messages.h"
#include "shell/Clock.h"
#include "shell/ControllerState.h"
#include "shell/Helpers.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QTimer>
#include <QUrl>

namespace {
const QString finishedKeyword = QStringLiteral("FINISHEDSENDING");
const QString sizeField = QStringLiteral("SIZE:");
constexpr int nameStart = 12; // after "SENDINGFILE" and its separator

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
      m_status(std::move(statusBarDisplay)), m_hooks(std::move(hooks))
{
    if (!m_hooks.picturesFolder)
        m_hooks.picturesFolder = [] { return GetPicturesFolder(); };
    if (!m_hooks.openFile)
        m_hooks.openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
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
    } catch (const std::exception&) {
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

QString SnapshotReceiver::stampedName(const QString& name, const QDateTime& time)
{
    const int dot = name.indexOf(u'.');
    // Without a "." the whole name counts as the extension, so the stamp comes first.
    const QString base = dot < 0 ? QString() : name.left(dot);
    const QString extension = dot < 0 ? name : name.mid(dot);
    return base + time.toString(QStringLiteral("hhmmddMMyyyy")) + extension;
}

void SnapshotReceiver::sendingFile(const QString& text)
{
    cancelTransfer();

    const int semicolon = text.indexOf(u';');
    const QString announced = semicolon > nameStart ? text.mid(nameStart, semicolon - nameStart) : QString();
    const int sizeAt = text.indexOf(sizeField);
    const int size = sizeAt < 0 ? 0 : strtoint_man(text.mid(sizeAt + sizeField.size()));

    // The name comes from the network: only a bare name inside the Pictures folder is written.
    const QString name = safeFileName(announced);
    if (name.isEmpty()) {
        m_state.snapshotPending = false;
        m_status(QStringLiteral("Snapshot refused: the robot sent an unusable file name."), false);
        restartVideo();
        return;
    }

    const QString folder = m_hooks.picturesFolder();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    m_path = folder + u'/' + stampedName(name, m_clock.now());
    m_file.setFileName(m_path);
    // Unbuffered, so a full disk shows at the write of the chunk that does not fit.
    if (folder.isEmpty() || !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_state.snapshotPending = false;
        m_status(QStringLiteral("Snapshot not saved: cannot create %1 (%2)")
                     .arg(QDir::toNativeSeparators(m_path), m_file.errorString()),
                 false);
        restartVideo();
        return;
    }
    m_size = size;
    m_received = 0;
    m_state.transferActive = true;

    try {
        m_sender.send(Messages::readyToReceive());
    } catch (const std::exception&) {
        // The robot never heard that we are ready: no data will come, so do not wait for it.
        cancelTransfer();
        m_state.snapshotPending = false;
        m_status(QStringLiteral("Snapshot not received: the robot could not be reached."), false);
        return;
    }

    m_w.Timer1->stop();
    if (m_hooks.disableButtons)
        m_hooks.disableButtons();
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
// the end.
void SnapshotReceiver::chunk(const QString& text)
{
    const qsizetype n = Decode64(QStringView(text), m_buffer.data(), chunkSize);
    if (n == Decode64Codec::overflow)
        return;
    if (n != chunkSize && n != qint64(m_size) - m_received)
        return;
    if (m_file.write(reinterpret_cast<const char*>(m_buffer.data()), n) != n) {
        abandon(QStringLiteral("Snapshot not saved: cannot write %1 (%2)")
                    .arg(QDir::toNativeSeparators(m_path), m_file.errorString()));
        return;
    }
    m_received += n;
    m_status(receivingStatus(), false);
}

QString SnapshotReceiver::receivingStatus() const
{
    const qint64 percent = m_size > 0 ? m_received * 100 / m_size : 0;
    return QStringLiteral("Receiving: %1 %2%").arg(StripFilePath(m_path)).arg(percent);
}

void SnapshotReceiver::finishedSending()
{
    m_file.close();
    m_state.transferActive = false;
    if (m_received < m_size) {
        discardFile();
        m_status(QStringLiteral("File receive error"), false);
    } else {
        m_status(QStringLiteral("High resolution image received."), true);
        m_hooks.openFile(m_path);
    }
    resumeDriving();
}

void SnapshotReceiver::abandon(const QString& status)
{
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

// The robot paused the call's video for the picture; a failure here leaves it to the watchdog.
void SnapshotReceiver::restartVideo()
{
    if (!m_hooks.forceCameraClick)
        return;
    try {
        m_hooks.forceCameraClick();
    } catch (const std::exception&) {
    }
}
