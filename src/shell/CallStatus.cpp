/*
 * Follows the call-status events of the robot link and turns the robot's calls into the
 * controller's session: ringing, answering, the drive view while a call is in progress, and the
 * teardown when it ends. OnSkypeCallStatus splits events by call partner; the robot's events go to
 * robotCallRinging, robotCallInProgress and robotCallEnded, and all others go to otherCall.
 * ControllerState holds the shared record, while m_lostCallEnding and m_hangUpRequested carry an
 * intent forward to a later event. Window actions are hooks, and run skips any hook that is unset.
 */
#include "shell/CallStatus.h"

#include "core/ControllerState.h"
#include "core/ELinkError.h"
#include "core/Helpers.h"
#include "core/LogFile.h"
#include "core/RobotSender.h"
#include "dialogs/HelpPage.h"
#include "files/UpdateCheck.h"
#include "link/OperatorWords.h"
#include "protocol/Messages.h"
#include "shell/RingingWindow.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

CallStatus::CallStatus(const Widgets& widgets, ControllerState& state, RobotSender& sender, const LogFile& log,
                       Hooks hooks, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_sender(sender), m_log(log), m_hooks(std::move(hooks))
{
    // The ringing window is optional. Its answer button leads to answerRobotCall and its decline
    // button to the declineRobotCall hook.
    if (m_w.ringing) {
        connect(m_w.ringing, &RingingWindow::answerRequested, this, &CallStatus::answerRobotCall);
        connect(m_w.ringing, &RingingWindow::declineRequested, this, [this] { run(m_hooks.declineRobotCall); });
    }
}

void CallStatus::setHelpDialog(TPagesDlg* dialog)
{
    m_help = dialog;
}

void CallStatus::showStatus(const QString& text, bool transient)
{
    if (m_hooks.statusBarDisplay)
        m_hooks.statusBarDisplay(text, transient);
}

void CallStatus::caption(const QString& text)
{
    if (m_hooks.setCaption)
        m_hooks.setCaption(text);
}

void CallStatus::run(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

void CallStatus::OnSkypeCallStatus(RobotLink::CallId pCall, int Status)
{
    // Without a link, no call can be mapped to a partner.
    if (!m_state.skypeLink)
        return;
    RobotLink& link = *m_state.skypeLink;
    const BotEntry* bot = m_state.selectedBot();
    const QString robot = bot ? bot->skypeName : QString();
    const QString partner = link.callPartnerHandle(pCall);

    // A call with anyone other than the selected robot only changes the caption and buttons. With
    // no robot selected, the robot's name is empty.
    if (CompareText(partner, robot) != 0) {
        otherCall(link, Status);
        return;
    }
    // One call of the robot's is the session's; an older one of its calls has nothing to say.
    const bool robotsCall = m_state.robotCall == 0 || m_state.robotCall == pCall;
    switch (Status) {
    case RobotLink::CallFailed:
    case RobotLink::CallFinished:
    case RobotLink::CallRefused:
    case RobotLink::CallBusy:
        // robotsCall is also true when no call is tracked yet (robotCall 0), so an end event still
        // tears the session down in that case.
        if (!robotsCall)
            break;
        m_state.robotCall = 0;
        stopRinging();
        // The end of a call that robotLost finished itself: robotLost already ran robotCallEnded,
        // which cleared robotConnected. The flag is consumed here, so no second teardown or status
        // follows.
        if (m_lostCallEnding && !m_state.robotConnected) {
            m_lostCallEnding = false;
            break;
        }
        // An end that this side asked for shows "Ready"; otherwise CallFailed gets its own status,
        // and every other end counts as the robot leaving.
        if (m_hangUpRequested)
            robotCallEnded(QStringLiteral("Ready"));
        else if (Status == RobotLink::CallFailed)
            robotCallEnded(QStringLiteral("Call Failed"));
        else // the robot hung up, or went away
            robotCallEnded(QStringLiteral("Call ended by VelmoraBot"));
        m_hangUpRequested = false;
        break;
    case RobotLink::CallInProgress:
        // Besides CompareText, this case also needs an exact match of the handle.
        if (!robotsCall || partner != robot)
            break;
        // From here on, this call is the session's; robotCallEnded and answerRobotCall act on it.
        m_state.robotCall = pCall;
        stopRinging();
        // Before the robot accepted the sign-in the dispatcher opens the drive view itself.
        if (m_state.sessionAuthorized)
            robotCallInProgress(link);
        break;
    case RobotLink::CallOnHold:
        caption(QStringLiteral("On hold"));
        break;
    case RobotLink::CallRinging:
        // A new ringing clears both flags, so an intent left over from an earlier call cannot
        // swallow or relabel this call's end.
        m_lostCallEnding = false;
        m_hangUpRequested = false;
        if (partner == robot)
            robotCallRinging(link, pCall);
        break;
    default:
        break;
    }
}

void CallStatus::robotLost(const QString& reason)
{
    // Both timers stop first, so nothing tied to the lost robot fires during the teardown.
    m_w.Timer3->stop();
    m_w.startTimer->stop();
    m_state.switchingCamera = false;
    m_lostCallEnding = false;
    stopRinging();
    // robotCall is cleared here, so the end events caused by finishing the calls below are still
    // accepted as the robot's.
    refuseCalls();
    if (m_state.skypeLink) {
        RobotLink& link = *m_state.skypeLink;
        const BotEntry* bot = m_state.selectedBot();
        const QString robot = bot ? bot->skypeName : QString();
        try {
            // Each active call with the robot is finished, and the flag marks the end event each
            // one will cause, so OnSkypeCallStatus absorbs it.
            for (const RobotLink::CallId call : link.activeCalls()) {
                if (CompareText(link.callPartnerHandle(call), robot) == 0) {
                    link.finishCall(call);
                    m_lostCallEnding = true;
                }
            }
        } catch (const ELinkError&) {
            m_log.writelogfile(QStringLiteral("Error in ending the call of a lost VelmoraBot"));
        }
    }
    // An empty reason shows as "Ready".
    robotCallEnded(reason.isEmpty() ? QStringLiteral("Ready") : reason);
}

void CallStatus::robotCallEnded(const QString& status)
{
    m_state.callActive = false;
    m_w.SignIn->setEnabled(true);
    run(m_hooks.stopVideoWatchdog);
    m_state.wifiSwitching = false;

    // While the camera is switching, only the call flags and the watchdog are reset; the drive
    // view, window placement and the link's application stay as they are.
    if (m_state.switchingCamera) {
        // The robot calls again from its other camera; the drive view stays.
        showStatus(QStringLiteral("Switching Complete"), true);
        return;
    }

    // Whatever the robot's call was waiting for, it is over.
    m_w.startTimer->stop();
    refuseCalls();
    closeVideoPlayer();
    m_state.robotConnected = false;
    setStayOnTop(false);
    run(m_hooks.disableDriveView);
    centreOnScreen();
    closeRemoteSettings();
    m_w.SignIn->setText(QStringLiteral("Sign In"));
    // A failure to delete the application is only logged.
    try {
        if (m_state.skypeLink)
            m_state.skypeLink->deleteApplication(m_state.activeAppName);
    } catch (const ELinkError&) {
        // The next sign-in creates the application afresh in any case.
        m_log.writelogfile(QStringLiteral("Error in ending the VelmoraBot application"));
    }
    if (m_help)
        m_help->resetCallInfo();
    showStatus(status, false);
    // The robot's capability flags go back to their defaults, so they do not carry over into the
    // next session.
    m_state.hasWheelEncoder = false;
    m_state.hasMast = false;
    m_state.hasLaser = false;
    m_state.mastBarSync = true;
    m_w.ListBox1->setFocus();
}

void CallStatus::robotCallInProgress(RobotLink& link)
{
    run(m_hooks.enableButtons);
    m_state.callActive = true;
    if (m_help)
        m_help->showCallInfo(link.callPartnerDisplayName(m_state.robotCall));

    // The second call of a camera switch only needs its video started; the drive view is already
    // open.
    if (m_state.switchingCamera) {
        m_state.switchingCamera = false;
        // The other camera's call brings its picture as the first call did.
        link.startVideo(m_state.robotCall);
        return;
    }

    m_w.startTimer->stop();
    run(m_hooks.enableDriveView);
    m_state.robotConnected = true;
    run(m_hooks.startVideoWatchdog);
    placeForDriving();
    if (m_state.alwaysOnTop)
        setStayOnTop(true);
    link.startVideo(m_state.robotCall);
    showStatus(QStringLiteral("Connected"), false);
    // The mute setting is sent only when a stream is open.
    if (m_sender.streamCount() >= 1)
        m_sender.send(Messages::mastMuteSetting(m_state.mastMute));
}

void CallStatus::robotCallRinging(RobotLink& link, RobotLink::CallId call)
{
    // The robot calls once at a time; a second call of its own never replaces the first.
    try {
        // A first call that is still among the link's active calls wins; if it is gone, the new
        // call replaces it. If listing the calls fails, the failure is logged and this ringing is
        // ignored.
        if (m_state.robotCall != 0 && m_state.robotCall != call && link.activeCalls().contains(m_state.robotCall))
            return;
    } catch (const ELinkError&) {
        m_log.writelogfile(QStringLiteral("Failure in clsRinging"));
        return;
    }
    m_state.robotCall = call;
    showStatus(QStringLiteral("Calling..."), false);
    // During an active call, the new call is recorded but neither rung nor answered.
    if (m_state.callActive)
        return;
    if (!m_state.autoAnswer) {
        if (m_w.ringing) {
            const BotEntry* bot = m_state.selectedBot();
            m_w.ringing->ring(bot && !bot->description.isEmpty() ? bot->description : link.callPartnerHandle(call));
        }
        return;
    }
    // A real pause of the window, not a nested loop: nothing else runs before the answer.
    // Nothing paints during it either, so the window is painted whole first: pending
    // layouts only (no link event or timer may run here), then every widget at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_w.window->repaint();
    // Without the hook, the call is answered at once.
    if (m_hooks.blockingWait)
        m_hooks.blockingWait(1500);
    answerRobotCall();
}

void CallStatus::answerRobotCall()
{
    stopRinging();
    // Ignored when a call is already active, when no call is tracked, or when there is no link.
    if (m_state.callActive || m_state.robotCall == 0 || !m_state.skypeLink)
        return;
    try {
        // callActive is set before answering, so a second request is ignored; it stays set even
        // when answerCall throws.
        m_state.callActive = true;
        m_state.skypeLink->answerCall(m_state.robotCall);
    } catch (const ELinkError&) {
        m_log.writelogfile(QStringLiteral("Failure in clsRinging"));
    }
}

void CallStatus::stopRinging()
{
    if (m_w.ringing)
        m_w.ringing->stop();
}

void CallStatus::refuseCalls()
{
    m_state.robotCall = 0;
    if (m_state.skypeLink)
        m_state.skypeLink->acceptCallsFrom(QString());
}

void CallStatus::otherCall(RobotLink& link, int status)
{
    if (status == RobotLink::CallInProgress) {
        // More than one active call while connected means another call is in progress beside the
        // robot's, so the controls are disabled.
        if (link.activeCalls().size() > 1 && m_state.robotConnected) {
            caption(QStringLiteral("Call with VelmoraBot on hold. Disabling controller."));
            run(m_hooks.disableButtons);
        }
    } else if (status == RobotLink::CallFinished) {
        // When another call ends while the robot is still connected, the caption switches to the
        // resume wording.
        if (m_state.robotConnected)
            caption(QLatin1String(OperatorWords::resumeCall));
    }
}

void CallStatus::closeVideoPlayer()
{
    if (m_closeVideoPlayer)
        m_closeVideoPlayer();
}

void CallStatus::closeRemoteSettings()
{
    if (m_closeRemoteSettings)
        m_closeRemoteSettings();
}

void CallStatus::setStayOnTop(bool on)
{
    QWidget& window = *m_w.window;
    // Returns when the flag already has the wanted value, sparing the window a hide and show.
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags hides a shown window.
    if (visible)
        window.show();
}

void CallStatus::placeForDriving()
{
    QWidget& window = *m_w.window;
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Centres the window horizontally on the full screen and places it 30 scaled units above the
    // bottom. For example, with a 1920×1080 screen, a 640×400 window and scale 1, it moves to
    // (640, 650).
    const int left = roundEven(area.width() / 2.0) - roundEven(window.width() / 2.0);
    const int top = area.height() - window.height() - roundEven(30 * m_state.scaleFactor);
    window.move(left, top);
}

void CallStatus::centreOnScreen()
{
    QWidget& window = *m_w.window;
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), window.size());
    // Unlike placeForDriving, this uses the available geometry, so the window is centred in the
    // space the desktop leaves free.
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}
