#pragma once

#include "files/RobotList.h"
#include "files/SettingsFile.h"
#include "core/RobotSender.h"
#include "core/LogFile.h"
#include "shell/MainMenus.h"
#include "core/ProgramExit.h"
#include "shell/StatusLine.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TForm2;
}

struct ControllerState;
class CallStatus;
class CameraHead;
class Clock;
class Dispatcher;
class DrivePad;
class Indicators;
class JoystickDrive;
class KeyboardDrive;
class SnapshotReceiver;
class TNLDJoystick;
class Laser;
class Mast;
class MessageBoxes;
class RingingWindow;
class RobotLink;
class SettingsReplies;
class SignInControl;
class TPagesDlg;
class AdminOpeners;
class TchangePasswordForm;
class TOKRightDlg;
class TOKRightDlg12;
class TwifiDialog;
class UpdateCheck;

// The timers of the main window, all stopped at start.
struct MainTimers
{
    MainTimers();

    QTimer Timer1;         // 250 ms: probe and wheel command in the drive view
    QTimer Timer3;         // 20 s: waiting for the robot's sign-in answer
    QTimer startTimer;     // 20 s: waiting for the robot's call
    QTimer userTimer;      // 500 ms: polling for the robot's user list
    QTimer mTimer;         // 2.5 s: camera memory hold
    QTimer statusBarTimer; // 5 s: clears a transient status text
    QTimer cameraTimer;    // 5 s: video watchdog
    QTimer mastTimer;      // 3 s: mast memory hold
    QTimer sweepModeTimer; // 750 ms: one sweep step
};

// What the main window reads and asks of the system, replaceable in tests.
struct TForm2Options
{
    QString logPath = QStringLiteral("log.txt");
    QString settingsPath = QStringLiteral("Settings.ini");
    QString robotListPath = QStringLiteral("velmorabot.ini");
    // Pixels per inch of the screen; the primary screen's logical DPI when not given.
    std::optional<double> dpi;
    // Finds a running controller by its window title and brings it to the front.
    std::function<bool(const QString& title)> activateRunningInstance;
    // The pause before a ringing robot call is answered; a real blocking sleep when not given.
    std::function<void(int ms)> blockingWait;
    // Where received snapshots are stored and how they are opened; the user's Pictures folder
    // and the desktop's viewer when not given. openFile: false when the file could not be opened.
    std::function<QString()> picturesFolder;
    std::function<bool(const QString& path)> openFile;
};

// The main window: the small sign-in view and the wide drive view, the status line and the log.
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    using LinkFactory = std::function<std::unique_ptr<RobotLink>()>;

    using Options = TForm2Options;

    static inline const QString mainCaption = QStringLiteral("VelmoraBot Controller");

    TForm2(ControllerState& state, MessageBoxes& boxes, const Clock& clock, ProgramExit exit, LinkFactory linkFactory,
           Options options = {}, QWidget* parent = nullptr);
    ~TForm2() override;

    // Start-up: false when the program is to end without showing a window (another controller
    // runs, or a file is missing).
    bool FormCreate();
    // Shutdown: ends a running call.
    void FormClose();
    // Session reset after a failed, refused or timed-out connection.
    void restart();

    void disableDriveView();
    void enableDriveView();
    void enableButtons();
    void disableButtons();
    void driveButtonClick();
    void mainButtonClick();

    // Ends the program (the injected exit).
    void endProgram(int code = 0);

    // Windows created after the main window, handed over as they are created.
    void setHelpDialog(TPagesDlg* dialog);
    void setSettingsReplies(SettingsReplies* replies);

    void helpButtonClick();
    void adminOptionButtonClick();

    // --- the remote administration dialogs (Unit2WiringDialogs.cpp) ---
    struct RemoteDialogs
    {
        TchangePasswordForm* changePassword = nullptr;
        TwifiDialog* wifi = nullptr;
        TOKRightDlg* settings = nullptr;
        TOKRightDlg12* player = nullptr;
    };
    // Hands over the dialogs created after the main window; an empty set unwires them all.
    void setRemoteDialogs(const RemoteDialogs& dialogs);
    // The openers of the settings dialog, while it is wired.
    AdminOpeners* adminOpeners() const { return m_adminOpeners; }
    // What a click on the Wi-Fi indicator runs.
    void setWifiPanelClick(std::function<void()> click) { m_wifiPanelClick = std::move(click); }
    // The controller's settings file, which the settings dialog and the player rewrite.
    SettingsFile& settingsFile() { return m_settings; }

    void statusBarDisplay(const QString& text, bool transient);
    // statusBarDisplay as a callback for the Part objects that report on the status line.
    std::function<void(const QString& text, bool transient)> statusDisplay()
    {
        return [this](const QString& text, bool transient) { statusBarDisplay(text, transient); };
    }
    void statusBarTimerTimer();
    void writelogfile(const QString& text) const;

    static double scaleFactorForDpi(double dpi);

    // The drive keys act only while this is on (the drive view).
    bool keyPreview() const { return m_keyPreview; }
    // Run by FormCreate when the settings ask for it.
    void setUpdateCheck(std::function<void()> check) { m_updateCheck = std::move(check); }

    Ui::TForm2& widgets() { return *ui; }
    MainTimers& timers() { return m_timers; }
    MainMenus& menus() { return m_menus; }
    RobotList& robotList() { return *m_robotList; }
    StatusLine& statusLine() { return m_statusLine; }
    LogFile& log() { return m_log; }
    const RobotSender& sender() const { return m_sender; }
    RobotSender& sender() { return m_sender; }
    const LinkFactory& linkFactory() const { return m_linkFactory; }

    // The parts of the controller the main window hosts.
    CameraHead& cameraHead() { return *m_camera; }
    Mast& mast() { return *m_mast; }
    Laser& laser() { return *m_laser; }
    Dispatcher& dispatcher() { return *m_dispatcher; }
    SignInControl& signIn() { return *m_signIn; }
    CallStatus& callStatus() { return *m_callStatus; }
    RingingWindow* ringingWindow() const { return m_ringing; }

    // Driving: the pad, the indicators, the snapshot receiver, the keys and the game controller.
    DrivePad& drivePad() { return *m_drivePad; }
    Indicators& indicators() { return *m_indicators; }
    SnapshotReceiver& snapshot() { return *m_snapshot; }
    KeyboardDrive& keyboard() { return *m_keyboard; }
    // Hands a link's receiving and call status events to the dispatcher and the call status.
    void hookLinkEvents(RobotLink& link);
    // Binds the program's game controller to the drive view; the component stays the caller's.
    // Call once, before the window is used.
    void wireJoystick(TNLDJoystick& joystick);

signals:
    // Every text shown on the status line through statusBarDisplay.
    void statusDisplayed(const QString& text, bool transient);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPictures();
    // The status line fills the status panel's height and the given width; its text wraps.
    void placeStatusLine(int width);
    void connectRobotList();
    void checkforUpdates();

    // Wiring of each part to the window's controls (Unit2Wiring.cpp).
    void wireCamera();
    void wireMast();
    void wireLaser();
    void wireDispatcher();
    void wireSignIn();
    void wireCallStatus();
    void wireMenus();
    // Driving parts (Unit2WiringDrive.cpp).
    void wireDrivePad();
    void wireIndicators();
    void wireSnapshot();
    void wireKeyboard();
    void wireDriveActions(Dispatcher& dispatcher);
    // What leaving the drive view ends in the driving parts.
    void leaveDriveParts();

    const std::unique_ptr<Ui::TForm2> ui;
    ControllerState& m_state;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    LogFile m_log;
    ProgramExit m_exit;
    LinkFactory m_linkFactory;
    Options m_options;
    MainTimers m_timers;
    MainMenus m_menus;
    StatusLine m_statusLine;
    RobotSender m_sender;
    SettingsFile m_settings;
    RobotList* m_robotList;
    std::function<void()> m_updateCheck;
    std::unique_ptr<UpdateCheck> m_updateChecker;
    std::unique_ptr<CameraHead> m_camera;
    std::unique_ptr<Mast> m_mast;
    std::unique_ptr<Laser> m_laser;
    std::unique_ptr<Dispatcher> m_dispatcher;
    std::unique_ptr<CallStatus> m_callStatus;
    RingingWindow* m_ringing = nullptr; // a child window
    std::unique_ptr<SignInControl> m_signIn;
    std::unique_ptr<DrivePad> m_drivePad;
    std::unique_ptr<Indicators> m_indicators;
    std::unique_ptr<SnapshotReceiver> m_snapshot;
    std::unique_ptr<KeyboardDrive> m_keyboard;
    std::unique_ptr<JoystickDrive> m_joystick;
    std::function<void()> m_wifiPanelClick;
    TPagesDlg* m_help = nullptr;
    SettingsReplies* m_settingsReplies = nullptr;
    bool m_keyPreview = false;
    bool m_layoutScaled = false;

    // The remote administration dialogs' wiring: connections made in setRemoteDialogs live on
    // m_remoteDialogLinks and end with it.
    AdminOpeners* m_adminOpeners = nullptr;
    QObject* m_remoteDialogLinks = nullptr;
    // The dispatcher's replies to those dialogs and to the settings replies, undone on rewiring.
    QList<QMetaObject::Connection> m_remoteDialogReplies;
    QList<QMetaObject::Connection> m_settingsReplyLinks;
};
