#pragma once

#include "core/RobotLink.h"

#include <QObject>
#include <QString>

#include <functional>

class CameraHead;
class RobotSender;
class TForm2;
class TPagesDlg;
struct ControllerState;

// Follows the robot's call: "Calling..." and the optional answer while it rings, the drive view
// while it is in progress, the main view when it ends; and another caller's call putting the
// robot's on hold.
class CallStatus : public QObject
{
    Q_OBJECT

public:
    // A blocking wait of the user-interface thread, in milliseconds.
    using BlockingWait = std::function<void(int ms)>;

    CallStatus(TForm2& form, ControllerState& state, RobotSender& sender, CameraHead& camera, BlockingWait wait,
               QObject* parent = nullptr);

    // The help dialog is created after the main window.
    void setHelpDialog(TPagesDlg* dialog) { m_help = dialog; }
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

private:
    // status: what the status line keeps once the main view is back.
    void robotCallEnded(const QString& status);
    void robotCallInProgress(RobotLink& link);
    void robotCallRinging(RobotLink& link, const QString& robot);
    void otherCall(RobotLink& link, int status);
    // Closes the video player: nothing of it may stay open without its robot.
    void closeVideoPlayer();
    // Closes the remote settings dialog and puts its mast options back to "no mast".
    void closeRemoteSettings();
    void placeForDriving();
    void centreOnScreen();

    TForm2& m_form;
    ControllerState& m_state;
    RobotSender& m_sender;
    CameraHead& m_camera;
    BlockingWait m_wait;
    TPagesDlg* m_help = nullptr;
    std::function<void()> m_closeVideoPlayer;
    std::function<void()> m_closeRemoteSettings;
    // The robot's call was hung up by robotLost: its end must not overwrite the reason shown.
    bool m_lostCallEnding = false;
    bool m_hangUpRequested = false;
};
