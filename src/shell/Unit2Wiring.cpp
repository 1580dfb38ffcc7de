// The main window's parts and the controls each one drives, one method per part.
#include "shell/Unit2.h"

#include "ui_Unit2.h"

#include "core/ControllerState.h"
#include "dialogs/HelpPage.h"
#include "dialogs/SettingsReplies.h"
#include "files/RobotList.h"
#include "link/OperatorWords.h"
#include "motion/CameraHead.h"
#include "motion/DrivePad.h"
#include "motion/Laser.h"
#include "motion/Mast.h"
#include "protocol/Dispatcher.h"
#include "shell/CallStatus.h"
#include "shell/RingingWindow.h"
#include "shell/SignIn.h"

#include <QAction>
#include <QMenu>
#include <QThread>

#include <utility>

void TForm2::wireCamera()
{
    CameraHead::Widgets w;
    w.panBar = ui->panBar;
    w.tiltBar = ui->tiltBar;
    w.PanLeft = ui->PanLeft;
    w.PanRight = ui->PanRight;
    w.TiltUp = ui->TiltUp;
    w.TiltDown = ui->TiltDown;
    w.Center = ui->Center;
    w.M1 = ui->M1;
    w.M2 = ui->M2;
    w.M3 = ui->M3;
    w.mTimer = &m_timers.mTimer;
    w.sweepModeTimer = &m_timers.sweepModeTimer;
    w.cameraTimer = &m_timers.cameraTimer;
    w.sweepModeButton = m_menus.sweepModeButton;
    // The reload callback reads m_robotList only when it runs, so the robot list must be set by
    // then, not when this method runs.
    m_camera = std::make_unique<CameraHead>(w, m_state, m_sender, m_boxes, m_log, statusDisplay(),
                                            [this](int i) { m_robotList->reloadBotFile(i); });
    m_camera->connectWidgets();
    // The force-camera item belongs to the window's menus, not to the widget set, so it is
    // connected here after the part exists.
    connect(m_menus.forceCamera, &QAction::triggered, m_camera.get(), &CameraHead::forceCameraClick);
}

void TForm2::wireMast()
{
    Mast::Widgets w;
    w.mastControlBar = ui->mastControlBar;
    w.mast1 = ui->mast1;
    w.mast2 = ui->mast2;
    w.Button4 = ui->Button4;
    w.mastTimer = &m_timers.mastTimer;
    w.PageControl1 = ui->PageControl1;
    w.TabSheet2 = ui->TabSheet2;
    m_mast =
        std::make_unique<Mast>(w, m_state, m_sender, statusDisplay(), [this](int i) { m_robotList->reloadBotFile(i); });
    m_mast->connectWidgets();
}

void TForm2::wireLaser()
{
    Laser::Widgets w;
    w.laserButton = ui->laserButton;
    // The laser is handed the same pan and tilt bars as the camera head, so both parts read and
    // react to the same controls.
    w.panBar = ui->panBar;
    w.tiltBar = ui->tiltBar;
    m_laser = std::make_unique<Laser>(w, m_state, m_sender, m_log, statusDisplay());
    m_laser->connectWidgets();
}

void TForm2::wireDispatcher()
{
    Dispatcher::Widgets w;
    w.Timer3 = &m_timers.Timer3;
    w.startTimer = &m_timers.startTimer;
    w.SignIn = ui->SignIn;
    w.PassWord = ui->PassWord;
    w.CheckBox1 = ui->CheckBox1;
    w.driveButton = ui->driveButton;
    w.mainButton = ui->mainButton;
    w.Image2 = ui->Image2;
    w.laserButton = ui->laserButton;
    w.panBar = ui->panBar;
    w.statusBarLabel = ui->statusBarLabel;
    // wireMast must run before this method: the capability signal below is connected to
    // m_mast.get(), and with no mast yet that connection has no receiver.
    m_dispatcher = std::make_unique<Dispatcher>(w, m_state, m_boxes, m_sender);
    Dispatcher* d = m_dispatcher.get();
    connect(d, &Dispatcher::statusBarDisplay, this, &TForm2::statusBarDisplay);
    connect(d, &Dispatcher::restartRequested, this, &TForm2::restart);
    connect(d, &Dispatcher::driveViewRequested, this, &TForm2::enableDriveView);
    connect(d, &Dispatcher::botFileReloadRequested, m_robotList, &RobotList::reloadBotFile);
    connect(d, &Dispatcher::mastCapabilityReported, m_mast.get(), &Mast::setMastTabVisible);
    connect(d, &Dispatcher::mastPositionReported, this, [this](int position) {
        m_mast->mastPositionReport(position);
        // update() schedules a repaint of the whole window after the mast part has taken the new
        // position.
        update();
    });
}

void TForm2::wireCallStatus()
{
    CallStatus::Widgets w;
    w.window = this;
    w.SignIn = ui->SignIn;
    w.ListBox1 = ui->ListBox1;
    w.Timer3 = &m_timers.Timer3;
    w.startTimer = &m_timers.startTimer;
    // The ringing window is parented to the main window, which deletes it; that is why m_ringing
    // is a plain pointer.
    m_ringing = new RingingWindow(this);
    w.ringing = m_ringing;
    CallStatus::Hooks hooks;
    hooks.statusBarDisplay = statusDisplay();
    hooks.setCaption = [this](const QString& text) { m_statusLine.setCaption(text); };
    hooks.enableDriveView = [this] { enableDriveView(); };
    hooks.disableDriveView = [this] { disableDriveView(); };
    hooks.enableButtons = [this] { enableButtons(); };
    hooks.disableButtons = [this] { disableButtons(); };
    hooks.startVideoWatchdog = [this] { m_camera->startWatchdog(); };
    hooks.stopVideoWatchdog = [this] { m_camera->stopWatchdog(); };
    // The sign-in Part is made after this one.
    hooks.declineRobotCall = [this] { m_signIn->declineCall(); };
    // An empty option falls back to sleeping the calling thread, so no window events are handled
    // for the given number of milliseconds.
    std::function<void(int)> wait = m_options.blockingWait;
    if (!wait)
        wait = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    // No answer to the drive tick's probe can be read while the loop stands still: the stall
    // guard must not take that time for a robot that stopped answering.
    hooks.blockingWait = [this, wait](int ms) {
        // The pad may not exist when this hook runs, so it is tested each time; when it does,
        // every begin is matched by an end after the wait returns.
        if (m_drivePad)
            m_drivePad->blockingWaitBegins();
        wait(ms);
        if (m_drivePad)
            m_drivePad->blockingWaitEnds();
    };
    m_callStatus = std::make_unique<CallStatus>(w, m_state, m_sender, m_log, std::move(hooks));
}

void TForm2::wireSignIn()
{
    SignInControl::Widgets w;
    w.window = this;
    w.ListBox1 = ui->ListBox1;
    w.UserName = ui->UserName;
    w.PassWord = ui->PassWord;
    w.revNo = ui->revNo;
    w.SignIn = ui->SignIn;
    w.Disconnect = ui->Disconnect;
    w.Timer3 = &m_timers.Timer3;
    w.startTimer = &m_timers.startTimer;
    SignInControl::Hooks hooks;
    hooks.statusBarDisplay = statusDisplay();
    hooks.setCaption = [this](const QString& text) { m_statusLine.setCaption(text); };
    hooks.reloadBotFile = [this](int i) { m_robotList->reloadBotFile(i); };
    hooks.restart = [this] { restart(); };
    hooks.endProgram = [this] { endProgram(); };
    // Whether the drive view is showing is read from m_keyPreview at call time, so the answer
    // follows enableDriveView and disableDriveView.
    hooks.inDriveView = [this] { return m_keyPreview; };
    // This hook and the next forward to m_callStatus when they run, so wireCallStatus must have
    // made the call status part by then.
    hooks.robotLost = [this](const QString& reason) { m_callStatus->robotLost(reason); };
    hooks.hangUpRequested = [this](bool requested) { m_callStatus->hangUpRequested(requested); };
    // Each link the sign-in part makes from m_linkFactory goes through hookLinkEvents, so the
    // dispatcher and call status must both exist before the first sign-in.
    m_signIn = std::make_unique<SignInControl>(
        w, m_state, m_boxes, m_clock, m_sender, m_log, m_linkFactory, [this](RobotLink& link) { hookLinkEvents(link); },
        std::move(hooks));
    m_signIn->connectWidgets();
    connect(m_robotList, &RobotList::signInRequested, m_signIn.get(), &SignInControl::SignInClick);
}

void TForm2::hookLinkEvents(RobotLink& link)
{
    // Each call adds a new set of connections, so hooking the same link twice would deliver each
    // of its events twice.
    connect(&link, &RobotLink::applicationReceiving, m_dispatcher.get(), &Dispatcher::SkypeApplicationReceiving);
    connect(&link, &RobotLink::callStatusChanged, m_callStatus.get(), &CallStatus::OnSkypeCallStatus);
    connect(&link, &RobotLink::connectingToServer, this, [this](const QString& server) {
        // The server name is appended to the fixed operator text and shown as a lasting status,
        // not a transient one.
        statusBarDisplay(QLatin1String(OperatorWords::connectingToServerAt) + server, false);
    });
    connect(&link, &RobotLink::callNotice, this, [this](const QString& text) { statusBarDisplay(text, false); });
}

void TForm2::wireMenus()
{
    connect(ui->helpButton, &QPushButton::clicked, this, &TForm2::helpButtonClick);
    connect(ui->adminOptionButton, &QPushButton::clicked, this, &TForm2::adminOptionButtonClick);
    // The replies object is handed over later through setSettingsReplies, so it is checked when
    // the item is triggered; until then the item does nothing.
    connect(m_menus.SecuitySettings1, &QAction::triggered, this, [this] {
        if (m_settingsReplies)
            m_settingsReplies->SecuitySettings1Click();
    });
}

void TForm2::helpButtonClick()
{
    // The popup position adds the button's offset to the window's position: a window at (100, 50)
    // with the button at (10, 200) opens the menu at (110, 250).
    m_menus.PopupMenu1->popup(QPoint(x() + ui->helpButton->x(), y() + ui->helpButton->y()));
}

void TForm2::adminOptionButtonClick()
{
    // The same sum is used here, but the menu is set 20 pixels lower: a button at (10, 200) in a
    // window at (100, 50) opens it at (110, 270).
    m_menus.drivePopUp->popup(QPoint(x() + ui->adminOptionButton->x(), y() + ui->adminOptionButton->y() + 20));
}

void TForm2::setHelpDialog(TPagesDlg* dialog)
{
    m_help = dialog;
    // The call status is told of every handover, a null one included, before the null check, so
    // clearing the dialog also clears its reference there.
    m_callStatus->setHelpDialog(dialog);
    if (!dialog)
        return;
    connect(m_menus.About1, &QAction::triggered, dialog, &TPagesDlg::About1Click);
    connect(m_menus.About2, &QAction::triggered, dialog, &TPagesDlg::About2Click);
    connect(m_menus.Help1, &QAction::triggered, dialog, &TPagesDlg::Help1Click);
    connect(m_menus.About3, &QAction::triggered, dialog, &TPagesDlg::About3Click);
}

void TForm2::setSettingsReplies(SettingsReplies* replies)
{
    m_settingsReplies = replies;
    // std::exchange leaves m_settingsReplyLinks empty while the old connections are undone, so
    // repeated handovers never stack replies.
    for (const QMetaObject::Connection& c : std::exchange(m_settingsReplyLinks, {}))
        disconnect(c);
    if (!replies)
        return;
    // The lambdas hold the raw replies pointer with the window as context, so these connections
    // last until the next handover or the window's end.
    m_settingsReplyLinks = {
        connect(m_dispatcher.get(), &Dispatcher::securitySettingsReply, this,
                [replies](const QString& text) { replies->securitySettingsReply(text); }),
        connect(m_dispatcher.get(), &Dispatcher::mailSettingReply, this,
                [replies](const QString& text) { replies->mailSettingReply(text); }),
    };
}
