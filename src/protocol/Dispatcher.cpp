#include "protocol/Dispatcher.h"

#include "core/ControllerState.h"
#include "core/ELinkError.h"
#include "core/Helpers.h"
#include "core/MessageBoxes.h"
#include "core/RobotLink.h"
#include "core/RobotSender.h"
#include "protocol/ListSplit.h"
#include "protocol/Messages.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>


namespace {

// Robot messages may be shorter than their kind promises; a missing item reads as empty.
QString itemAt(const QStringList& items, int index)
{
    return index < items.size() ? items.at(index) : QString();
}

// Boxes this dispatcher opens on robot texts; one of each kind at most (MessageBoxes::showOnce).
const QString loginErrorBox = QStringLiteral("login error");
const QString lowBatteryBox = QStringLiteral("low battery");
const QString passwordErrorBox = QStringLiteral("password error");
const QString mismatchBox = QStringLiteral("controller mismatch");

void stop(QTimer* timer)
{
    if (timer)
        timer->stop();
}

} // namespace

Dispatcher::Dispatcher(const Widgets& widgets, ControllerState& state, MessageBoxes& boxes, RobotSender& sender,
                       QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_boxes(boxes), m_sender(sender)
{
}

void Dispatcher::SkypeApplicationReceiving(const QString& app, const QList<RobotLink::StreamId>& streams)
{
    QString text;
    try {
        if (!m_state.skypeLink || streams.isEmpty())
            return;
        text = m_state.skypeLink->readStream(app, streams.first());
    } catch (const ELinkError&) {
        return; // a failed read drops the event: the robot's next text comes as usual
    }
    dispatch(text);
}

void Dispatcher::dispatch(const QString& text)
{
    if (m_state.transferActive) {
        emit snapshotText(text);
        return;
    }
    const InboundKind kind = classify(text);
    switch (kind) {
    case InboundKind::Ping:
        emit pingReply(text);
        break;
    case InboundKind::UpError:
        upError();
        break;
    case InboundKind::Fc1:
        lowBattery();
        break;
    case InboundKind::Proximity:
        emit proximityReport(text);
        break;
    case InboundKind::Player:
        emit playerReport(text);
        break;
    case InboundKind::Auth:
        auth(text);
        break;
    case InboundKind::Pass:
        pass(text);
        break;
    case InboundKind::Battery:
        emit batteryReport(text);
        break;
    case InboundKind::Mast:
        mastReport(text);
        break;
    case InboundKind::CallFailed:
        callFailed();
        break;
    case InboundKind::AckWifi:
        status(QStringLiteral("VelmoraBot now connected to ") + m_state.chosenNetwork);
        m_state.wifiSwitching = false;
        break;
    case InboundKind::UserList:
        m_state.userListReply = text;
        break;
    case InboundKind::AckUser:
        status(QStringLiteral("Remote Setting Updated."));
        break;
    case InboundKind::ControllerMismatch:
        controllerMismatch();
        break;
    case InboundKind::Wifi:
        emit wifiReport(text);
        break;
    case InboundKind::PointNDrive:
        pointNDrive(text);
        break;
    case InboundKind::WifiList:
        wifiList(text);
        break;
    case InboundKind::SendingFile:
        emit sendingFile(text);
        break;
    case InboundKind::HighResErr:
    case InboundKind::HighResCamErr:
        emit highResError(kind);
        break;
    case InboundKind::Security:
        // Stored first, so that the reply is there whether or not a dialog is listening.
        m_state.securitySettingsReply = text;
        emit securitySettingsReply(text);
        break;
    case InboundKind::MailSetting:
        m_state.emailSettingsReply = text;
        emit mailSettingReply(text);
        break;
    case InboundKind::Unknown:
        break;
    }
}

void Dispatcher::status(const QString& text, bool transient)
{
    emit statusBarDisplay(text, transient);
}

void Dispatcher::upError()
{
    stop(m_w.Timer3);
    if (m_w.SignIn)
        m_w.SignIn->setText(QStringLiteral("Sign In"));
    status(QStringLiteral("Username/Password Error"));
    // A repeat while the box is open: the first one restarts once it is closed.
    if (!m_boxes.showOnce(loginErrorBox, QStringLiteral("Login Error"), QStringLiteral("Username/Password Error"),
                          MessageBoxes::Icon::Warning))
        return;
    emit restartRequested();
}

void Dispatcher::lowBattery()
{
    if (!m_boxes.showOnce(lowBatteryBox, QStringLiteral("Error"),
                          QStringLiteral("Call ended because low battery was detected at VelmoraBot"),
                          MessageBoxes::Icon::Warning))
        return;
    emit restartRequested();
}

void Dispatcher::auth(const QString& text)
{
    const QStringList items = splitList(text, QLatin1Char(':'));

    stop(m_w.Timer3);
    // The robot calls next: its call is taken from now on, and nobody else's.
    if (const BotEntry* bot = m_state.selectedBot(); bot && m_state.skypeLink)
        m_state.skypeLink->acceptCallsFrom(bot->skypeName);
    m_state.pingAnswered = true;
    m_state.isAdmin = itemAt(items, 1).startsWith(QLatin1Char('1'));
    if (items.size() > 2)
        m_state.maxSpeed = strtoint_man(items.at(2));

    const bool viewButtons = itemAt(items, 3) == QLatin1String("TRUE");
    for (QWidget* button : {m_w.driveButton, m_w.mainButton})
        if (button)
            button->setVisible(viewButtons);
    if (m_w.Image2)
        m_w.Image2->resize(m_w.Image2->width(), roundEven((viewButtons ? 84 : 124) * m_state.scaleFactor));

    if (const BotEntry* bot = m_state.selectedBot()) {
        const QStringList camera = splitList(bot->cameraMemories, QLatin1Char(':'));
        for (int m = 0; m < 3; ++m) {
            m_state.cameraMemory[m].tilt = strtoint_man(itemAt(camera, 2 * m));
            m_state.cameraMemory[m].pan = strtoint_man(itemAt(camera, 2 * m + 1));
        }
        const QStringList mast = splitList(bot->mastMemories, QLatin1Char(':'));
        for (int m = 0; m < 3; ++m)
            m_state.mastMemory[m] = strtoint_man(itemAt(mast, m));
    }

    const int calls = m_sender.activeCallCount();
    if (calls == 0 && !m_state.sessionAuthorized) {
        status(QStringLiteral("Waking Up"), false);
        if (m_w.startTimer && !m_w.startTimer->isActive())
            m_w.startTimer->start();
    } else if (calls == 1) {
        stop(m_w.startTimer);
        m_state.robotConnected = true;
        emit driveViewRequested();
    }

    m_state.sessionAuthorized = true;
    m_state.robotVersion = itemAt(items, 4);
    m_state.hasWheelEncoder = false;
    m_state.hasLaser = false;
    m_state.hasMast = false;

    if (items.size() > 5) {
        const int caps = strtoint_man(QLatin1Char('$') + items.at(5));
        m_state.hasWheelEncoder = caps & 0x80;
        m_state.hasLaser = caps & 0x40;
        m_state.hasMast = caps & 0x20;
        if (m_w.laserButton)
            m_w.laserButton->setEnabled(m_state.hasLaser);
        emit mastCapabilityReported(m_state.hasMast);
    }

    // A failed write ends the handling here: the mast slider is then not synchronised.
    if (m_state.hasMast && m_sender.streamCount() >= 1)
        m_sender.send(Messages::mastMuteSetting(m_state.mastMute));

    m_state.mastBarSync = true;
}

void Dispatcher::pass(const QString& text)
{
    const QString result = text.mid(4, 1);
    if (result == QLatin1String("1")) {
        status(QStringLiteral("Password updated."));
        // A remembered login keeps its user name and takes the new password, so the old one is
        // not kept in the file. An answer nobody asked for changes no remembered password.
        const std::optional<QString> changed = m_changedPassword ? m_changedPassword(true) : std::nullopt;
        const int sel = m_state.lastSelected - 1;
        if (m_state.rememberMe && changed && sel >= 0 && sel < m_state.botCount)
            m_state.botList[sel].password = *changed;
        if (m_w.PassWord)
            m_w.PassWord->clear();
        // Reading the file back shows a remembered login in the sign-in fields again.
        emit botFileReloadRequested(-1);
        m_state.rememberMe = m_w.CheckBox1 && m_w.CheckBox1->isChecked();
    } else if (result == QLatin1String("0")) {
        // The refused change is over: a stray confirmation later must not store its password.
        if (m_changedPassword)
            m_changedPassword(false);
        m_boxes.showOnce(passwordErrorBox, QStringLiteral("Password Error"),
                         QStringLiteral("Current password incorrect.\r\nPassword not updated."),
                         MessageBoxes::Icon::Error);
    }
}

void Dispatcher::mastReport(const QString& text)
{
    const QString code = text.mid(1, 2);
    if (code == QLatin1String("DF")) {
        status(QStringLiteral("Mast protection activated while going up."));
    } else if (code == QLatin1String("DB")) {
        status(QStringLiteral("Mast protection activated while going down."));
    } else if (text.mid(1, 1) == QLatin1String("P")) {
        emit mastPositionReported(strtoint_man(text.mid(2, 2)));
    }
}

void Dispatcher::callFailed()
{
    m_state.sessionAuthorized = false;
    stop(m_w.startTimer);
    emit restartRequested();
    // After the restart, so that this text replaces the one the restart leaves; kept, so that it
    // still tells why when the operator looks back.
    status(QStringLiteral("Call Failed"), false);
}

void Dispatcher::controllerMismatch()
{
    if (!m_boxes.showOnce(mismatchBox, QStringLiteral("Error"),
                          QStringLiteral("Current VelmoraBot Controller version not compatible with Robot "
                                         "Application\r\nUpgrade to the latest version"),
                          MessageBoxes::Icon::None))
        return;
    stop(m_w.Timer3);
    emit restartRequested();
}

void Dispatcher::pointNDrive(const QString& text)
{
    const QString code = text.mid(1, 2);
    if (code == QLatin1String("D0")) {
        // The slider's change handler sends the pan.
        if (m_w.panBar)
            m_w.panBar->setValue(30);
        status(QStringLiteral("Destination Reached"));
    } else if (code == QLatin1String("D1")) {
        status(QStringLiteral("Obstacle Detected"));
    } else if (code == QLatin1String("D2")) {
        status(QStringLiteral("Obstacle in the way !"));
    } else if (code == QLatin1String("D3")) {
        status(QStringLiteral("VelmoraBot tipping. Drive forward."));
    }
}

void Dispatcher::wifiList(const QString& text)
{
    // Blanks would end list items, so network names travel with "~" for a blank.
    QString list = text;
    list.replace(QLatin1Char(' '), QLatin1Char('~'));
    m_state.wifiListReply = list;
    if (m_w.statusBarLabel)
        m_w.statusBarLabel->clear();
    emit wifiDialogRequested();
}
