#pragma once

#include "core/RobotLink.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class LogFile;
class QAbstractButton;
class QTimer;
class QWidget;
class RingingWindow;
class RobotSender;
class TPagesDlg;
struct ControllerState;

// Follows the robot's call: "Calling..." and the optional answer while it rings, the drive view
// while it is in progress, the main view when it ends; and another caller's call putting the
// robot's on hold.
class CallStatus : public QObject
{
    Q_OBJECT

public:
    // The main window's controls and timers it changes directly.
    struct Widgets
    {
        QWidget* window = nullptr; // placed, raised above others, repainted before an answer
        QAbstractButton* SignIn = nullptr;
        QWidget* ListBox1 = nullptr; // takes the focus when the main view is back
        QTimer* Timer3 = nullptr;
        QTimer* startTimer = nullptr;
        // Rings the robot's call when it is not answered by itself; may be null.
        RingingWindow* ringing = nullptr;
    };

    // What it asks of the rest of the controller.
    struct Hooks
    {
        std::function<void(const QString& text, bool transient)> statusBarDisplay;
        // Sets the status line's text as it is: no timer.
        std::function<void(const QString& text)> setCaption;
        std::function<void()> enableDriveView;
        std::function<void()> disableDriveView;
        std::function<void()> enableButtons;
        std::function<void()> disableButtons;
        // The camera's video watchdog runs while the robot's call is in progress.
        std::function<void()> startVideoWatchdog;
        std::function<void()> stopVideoWatchdog;
        // A blocking wait of the user-interface thread, in milliseconds.
        std::function<void(int ms)> blockingWait;
        // The operator declined the robot's ringing call: the attempt ends as on the call time-out.
        std::function<void()> declineRobotCall;
    };

    CallStatus(const Widgets& widgets, ControllerState& state, RobotSender& sender, const LogFile& log, Hooks hooks,
               QObject* parent = nullptr);

    // The help dialog is created after the main window.
    void setHelpDialog(TPagesDlg* dialog);
    // Dialogs that must close when the robot's call ends.
    void setCloseVideoPlayer(std::function<void()> close) { m_closeVideoPlayer = std::move(close); }
    void setCloseRemoteSettings(std::function<void()> close) { m_closeRemoteSettings = std::move(close); }

    void OnSkypeCallStatus(RobotLink::CallId pCall, int Status);

    // Stay on top of other windows (alwaysOnTop) during a call.
    void setStayOnTop(bool on);

    // The robot cannot be reached any more (its stream or the link itself is gone): the session
    // ends here, as no call end may ever be reported for it. The robot's call is hung up, the
    // main view comes back and `reason`, when given, stays on the status line.
    void robotLost(const QString& reason);

    // The operator is hanging up the robot's call: its end is no failure to report.
    void hangUpRequested(bool requested = true) { m_hangUpRequested = requested; }

    // Takes the robot's ringing call (the ringing window's Answer).
    void answerRobotCall();
    // From now on no call is taken, until the robot accepts a sign-in again.
    void refuseCalls();

private:
    // status: what the status line keeps once the main view is back.
    void robotCallEnded(const QString& status);
    void robotCallInProgress(RobotLink& link);
    void robotCallRinging(RobotLink& link, RobotLink::CallId call);
    void stopRinging();
    void otherCall(RobotLink& link, int status);
    // Closes the video player: nothing of it may stay open without its robot.
    void closeVideoPlayer();
    // Closes the remote settings dialog and puts its mast options back to "no mast".
    void closeRemoteSettings();
    void placeForDriving();
    void centreOnScreen();
    void showStatus(const QString& text, bool transient);
    void caption(const QString& text);
    static void run(const std::function<void()>& hook);

    Widgets m_w;
    ControllerState& m_state;
    RobotSender& m_sender;
    const LogFile& m_log;
    Hooks m_hooks;
    QPointer<TPagesDlg> m_help;
    std::function<void()> m_closeVideoPlayer;
    std::function<void()> m_closeRemoteSettings;
    // The robot's call was hung up by robotLost: its end must not overwrite the reason shown.
    bool m_lostCallEnding = false;
    bool m_hangUpRequested = false;
};
