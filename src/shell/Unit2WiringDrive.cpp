// The driving parts of the main window: the pad and its tick, the indicators, the snapshot
// receiver, the keyboard shortcuts and the game controller.
#include "shell/Unit2.h"

#include "ui_Unit2.h"

#include "joystick/VAZJoystick.h"
#include "motion/CameraHead.h"
#include "motion/DrivePad.h"
#include "motion/JoystickDrive.h"
#include "motion/KeyboardDrive.h"
#include "motion/Laser.h"
#include "protocol/Dispatcher.h"
#include "protocol/Indicators.h"
#include "protocol/SnapshotReceiver.h"
#include "shell/CallStatus.h"

namespace {
// Held buttons and a held stick repeat after a second, so one press is one step.
constexpr quint32 joystickRepeatMs = 1000;
} // namespace

void TForm2::wireDrivePad()
{
    DrivePad::Widgets w;
    w.window = this;
    w.Image1 = ui->Image1;
    w.Image4 = ui->Image4;
    w.panBar = ui->panBar;
    w.Timer1 = &m_timers.Timer1;
    w.SignIn = ui->SignIn;
    w.connectionDelayLabel = ui->connectionDelayLabel;
    // Timer1 is handed to both this pad and the snapshot receiver, so both parts act on the same
    // 250 ms tick.
    m_drivePad =
        std::make_unique<DrivePad>(w, m_state, m_sender, m_log, m_clock, statusDisplay(),
                                   // A failed wheel command ends the session, not only the view: the call is hung up
                                   // and the next Sign In starts afresh.
                                   [this] { m_callStatus->robotLost(QStringLiteral("Call Failed - No Response")); });
    m_drivePad->connectWidgets();
}

void TForm2::wireIndicators()
{
    Indicators::Widgets w;
    w.connectionDelayLabel = ui->connectionDelayLabel;
    w.shTop = ui->shTop;
    w.shRight = ui->shRight;
    w.shBottom = ui->shBottom;
    w.shLeft = ui->shLeft;
    w.Panel2 = ui->Panel2;
    // The battery images go in order from batt0 to batt6, seven in all, and the Wi-Fi images from
    // wifi0 to wifi4, five in all.
    w.batt = {ui->batt0, ui->batt1, ui->batt2, ui->batt3, ui->batt4, ui->batt5, ui->batt6};
    w.battCharging = ui->battCharging;
    w.wifipanel = ui->wifipanel;
    w.wifi = {ui->wifi0, ui->wifi1, ui->wifi2, ui->wifi3, ui->wifi4};
    // The panel click reads m_wifiPanelClick each time, so setRemoteDialogs can set, replace or
    // clear it after this wiring; while it is empty, a click does nothing.
    m_indicators = std::make_unique<Indicators>(w, m_state, m_clock, [this] {
        if (m_wifiPanelClick)
            m_wifiPanelClick();
    });
    m_indicators->connectWidgets();
}

void TForm2::wireSnapshot()
{
    SnapshotReceiver::Widgets w;
    w.Timer1 = &m_timers.Timer1;
    w.HighResolutionPicture1 = m_menus.HighResolutionPicture1;
    SnapshotReceiver::Hooks hooks;
    hooks.disableButtons = [this] { disableButtons(); };
    hooks.enableButtons = [this] { enableButtons(); };
    hooks.forceCameraClick = [this] { m_camera->forceCameraClick(); };
    // The option functions are passed on unchanged, empty ones included.
    hooks.picturesFolder = m_options.picturesFolder;
    hooks.openFile = m_options.openFile;
    m_snapshot = std::make_unique<SnapshotReceiver>(w, m_state, m_sender, m_clock, statusDisplay(), std::move(hooks));
    m_snapshot->connectWidgets();
}

void TForm2::wireKeyboard()
{
    KeyboardDrive::Widgets w;
    w.panBar = ui->panBar;
    w.tiltBar = ui->tiltBar;
    w.mastControlBar = ui->mastControlBar;
    SnapshotReceiver* snapshot = m_snapshot.get();
    // The camera, laser and mast are dereferenced here, and the snapshot pointer is captured now,
    // so all four parts must be made before this method and must not be replaced afterwards.
    m_keyboard = std::make_unique<KeyboardDrive>(
        w, m_state, *m_camera, *m_laser, *m_mast, [snapshot] { snapshot->HighResolutionPicture1Click(); },
        [this] { return m_keyPreview; }, statusDisplay());
    // The drive keys act only while the keyPreview gate passed above is on, so outside the drive
    // view the installed keyboard handling sends nothing.
    m_keyboard->install(this);
}

void TForm2::wireDriveActions(Dispatcher& dispatcher)
{
    // Both parts must already exist, since their raw pointers are taken here as the receivers of
    // the dispatcher's reports.
    Indicators* indicators = m_indicators.get();
    SnapshotReceiver* snapshot = m_snapshot.get();
    connect(&dispatcher, &Dispatcher::pingReply, indicators, &Indicators::pingReply);
    connect(&dispatcher, &Dispatcher::proximityReport, indicators, &Indicators::proximityReport);
    connect(&dispatcher, &Dispatcher::batteryReport, indicators, &Indicators::batteryReport);
    connect(&dispatcher, &Dispatcher::wifiReport, indicators, &Indicators::wifiReport);
    connect(&dispatcher, &Dispatcher::snapshotText, snapshot, &SnapshotReceiver::snapshotText);
    connect(&dispatcher, &Dispatcher::sendingFile, snapshot, &SnapshotReceiver::sendingFile);
    connect(&dispatcher, &Dispatcher::highResError, snapshot, &SnapshotReceiver::highResError);
}

void TForm2::wireJoystick(TNLDJoystick& joystick)
{
    JoystickDrive::Widgets w;
    w.window = this;
    w.Image4 = ui->Image4;
    w.panBar = ui->panBar;
    w.tiltBar = ui->tiltBar;
    // The joystick part keeps the camera and laser it is given, so wireCamera and wireLaser must
    // have run first.
    m_joystick = std::make_unique<JoystickDrive>(w, m_state, *m_camera, *m_laser);
    m_joystick->connectJoystick(joystick);
    joystick.setAdvanced(true);
    // One repeat delay serves both buttons and stick movement: with 1000 ms, a button held for 2.5
    // s gives the first press plus two repeats.
    joystick.setRepeatButtonDelay(joystickRepeatMs);
    joystick.setRepeatMoveDelay(joystickRepeatMs);
    // Opened once: a controller plugged in later is not used, and none at all raises nothing.
    joystick.setActive(true);
}

void TForm2::leaveDriveParts()
{
    // Each part is tested for null, so this can run before every part has been wired; the transfer
    // is cancelled first, then the pad leaves the view, and the laser is shown as off last.
    if (m_snapshot)
        m_snapshot->cancelTransfer();
    if (m_drivePad)
        m_drivePad->leaveDriveView();
    if (m_laser)
        m_laser->showLaserState(false);
}
