#include "shell/CallStatus.h"

#include "ui_Unit2.h"

#include "dialogs/HelpPage.h"
#include "files/UpdateCheck.h"
#include "link/OperatorWords.h"
#include "core/RobotSender.h"
#include "motion/CameraHead.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "shell/Unit2.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <exception>

CallStatus::CallStatus(TForm2& form, ControllerState& state, RobotSender& sender, CameraHead& camera, BlockingWait wait,
                       QObject* parent)
    : QObject(parent), m_form(form), m_state(state), m_sender(sender), m_camera(camera), m_wait(std::move(wait))
{
}

void CallStatus::OnSkypeCallStatus(RobotLink::CallId pCall, int Status)
{
    if (!m_state.skypeLink)
        return;
    RobotLink& link = *m_state.skypeLink;
    const BotEntry* bot = m_state.selectedBot();
    const QString robot = bot ? bot->skypeName : QString();
    const QString partner = link.callPartnerHandle(pCall);

    if (CompareText(partner, robot) != 0) {
        otherCall(link, Status);
        return;
    }
    switch (Status) {
    case RobotLink::CallFailed:
    case RobotLink::CallFinished:
    case RobotLink::CallRefused:
    case RobotLink::CallBusy:
        if (m_lostCallEnding && !m_state.robotConnected) {
            m_lostCallEnding = false;
            break;
        }
        if (m_hangUpRequested)
            robotCallEnded(QStringLiteral("Ready"));
        else if (Status == RobotLink::CallFailed)
            robotCallEnded(QStringLiteral("Call Failed"));
        else // the robot hung up, or went away
            robotCallEnded(QStringLiteral("Call ended by VelmoraBot"));
        m_hangUpRequested = false;
        break;
    case RobotLink::CallInProgress:
        // Before the robot accepted the sign-in the dispatcher opens the drive view itself.
        if (m_state.sessionAuthorized) {
            const auto calls = link.activeCalls();
            if (!calls.isEmpty() && link.callPartnerHandle(calls.last()) == robot)
                robotCallInProgress(link);
        }
        break;
    case RobotLink::CallOnHold:
        m_form.statusLine().setCaption(QStringLiteral("On hold"));
        break;
    case RobotLink::CallRinging:
        robotCallRinging(link, robot);
        break;
    default:
        break;
    }
}

void CallStatus::robotLost(const QString& reason)
{
    m_form.timers().Timer3.stop();
    m_form.timers().startTimer.stop();
    m_state.switchingCamera = false;
    m_lostCallEnding = false;
    if (m_state.skypeLink) {
        RobotLink& link = *m_state.skypeLink;
        const BotEntry* bot = m_state.selectedBot();
        const QString robot = bot ? bot->skypeName : QString();
        try {
            for (const RobotLink::CallId call : link.activeCalls()) {
                if (CompareText(link.callPartnerHandle(call), robot) == 0) {
                    link.finishCall(call);
                    m_lostCallEnding = true;
                }
            }
        } catch (const std::exception&) {
            m_form.writelogfile(QStringLiteral("Error in ending the call of a lost VelmoraBot"));
        }
    }
    robotCallEnded(reason.isEmpty() ? QStringLiteral("Ready") : reason);
}

void CallStatus::robotCallEnded(const QString& status)
{
    Ui::TForm2& ui = m_form.widgets();
    m_state.callActive = false;
    ui.SignIn->setEnabled(true);
    m_camera.stopWatchdog();
    m_state.wifiSwitching = false;

    if (m_state.switchingCamera) {
        // The robot calls again from its other camera; the drive view stays.
        m_form.statusBarDisplay(QStringLiteral("Switching Complete"), true);
        return;
    }

    // Whatever the robot's call was waiting for, it is over.
    m_form.timers().startTimer.stop();
    closeVideoPlayer();
    m_state.robotConnected = false;
    setStayOnTop(false);
    m_form.disableDriveView();
    centreOnScreen();
    closeRemoteSettings();
    ui.SignIn->setText(QStringLiteral("Sign In"));
    try {
        if (m_state.skypeLink)
            m_state.skypeLink->deleteApplication(m_state.activeAppName);
    } catch (const std::exception&) {
    }
    if (m_help)
        m_help->resetCallInfo();
    m_form.statusBarDisplay(status, false);
    m_state.hasWheelEncoder = false;
    m_state.hasMast = false;
    m_state.hasLaser = false;
    m_state.mastBarSync = true;
    ui.ListBox1->setFocus();
}

void CallStatus::robotCallInProgress(RobotLink& link)
{
    m_form.enableButtons();
    m_state.callActive = true;
    const auto calls = link.activeCalls();
    if (m_help && !calls.isEmpty())
        m_help->showCallInfo(link.callPartnerDisplayName(calls.first()));

    if (m_state.switchingCamera) {
        m_state.switchingCamera = false;
        return;
    }

    m_form.timers().startTimer.stop();
    m_form.enableDriveView();
    m_state.robotConnected = true;
    m_camera.startWatchdog();
    placeForDriving();
    if (m_state.alwaysOnTop)
        setStayOnTop(true);
    if (!calls.isEmpty())
        link.startVideo(calls.first());
    m_form.statusBarDisplay(QStringLiteral("Connected"), false);
    if (m_sender.streamCount() >= 1)
        m_sender.send(Messages::mastMuteSetting(m_state.mastMute));
}

void CallStatus::robotCallRinging(RobotLink& link, const QString& robot)
{
    m_lostCallEnding = false;
    m_hangUpRequested = false;
    try {
        const auto calls = link.activeCalls();
        if (calls.isEmpty() || link.callPartnerHandle(calls.last()) != robot)
            return;
        if (link.callPartnerHandle(calls.first()) == robot)
            m_form.statusBarDisplay(QStringLiteral("Calling..."), false);
        if (m_state.autoAnswer && !m_state.callActive) {
            // A real pause of the window, not a nested loop: nothing else runs before the answer.
            // Nothing paints during it either, so the window is painted whole first: pending
            // layouts only (no link event or timer may run here), then every widget at once.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            m_form.repaint();
            if (m_wait)
                m_wait(1500);
            m_state.callActive = true;
            link.answerCall(calls.first());
        }
    } catch (const std::exception&) {
        m_form.writelogfile(QStringLiteral("Failure in clsRinging"));
    }
}

void CallStatus::otherCall(RobotLink& link, int status)
{
    if (status == RobotLink::CallInProgress) {
        if (link.activeCalls().size() > 1 && m_state.robotConnected) {
            m_form.statusLine().setCaption(QStringLiteral("Call with VelmoraBot on hold. Disabling controller."));
            m_form.disableButtons();
        }
    } else if (status == RobotLink::CallFinished) {
        if (m_state.robotConnected)
            m_form.statusLine().setCaption(QLatin1String(OperatorWords::resumeCall));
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
    if (m_form.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = m_form.isVisible();
    m_form.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the flags hides a shown window.
    if (visible)
        m_form.show();
}

void CallStatus::placeForDriving()
{
    const QScreen* screen = m_form.screen() ? m_form.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const int left = roundEven(area.width() / 2.0) - roundEven(m_form.width() / 2.0);
    const int top = area.height() - m_form.height() - roundEven(30 * m_state.scaleFactor);
    m_form.move(left, top);
}

void CallStatus::centreOnScreen()
{
    const QScreen* screen = m_form.screen() ? m_form.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), m_form.size());
    frame.moveCenter(screen->availableGeometry().center());
    m_form.move(frame.topLeft());
}
