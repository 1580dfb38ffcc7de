/*
 * Builds the controller's main window and drives its two layouts: a compact sign-in view and a
 * wide drive view. The constructor sets up the form, colours, fixed size and artwork, then wires
 * the other parts in a fixed order. FormCreate resets the shared ControllerState, stops early when
 * another running instance answers, imports settings, scales the layout for the screen's dpi and
 * loads the robot list; it returns false when any of these stops the start. disableDriveView and
 * enableDriveView swap the visible widgets and reset session flags, wheels and timers. Closing
 * ends the robot's call step by step and then exits the program.
 */
#include "shell/Unit2.h"

#include "ui_Unit2.h"

#include "files/UpdateCheck.h"
#include "joystick/VAZJoystick.h"
#include "core/ELinkError.h"
#include "core/RobotLink.h"
#include "motion/CameraHead.h"
#include "motion/DrivePad.h"
#include "motion/JoystickDrive.h"
#include "motion/KeyboardDrive.h"
#include "motion/Laser.h"
#include "motion/Mast.h"
#include "protocol/Dispatcher.h"
#include "protocol/Indicators.h"
#include "protocol/Messages.h"
#include "protocol/SnapshotReceiver.h"
#include "shell/Artwork.h"
#include "shell/CallStatus.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "shell/LayoutScale.h"
#include "core/MessageBoxes.h"
#include "shell/SignIn.h"
#include "shell/WindowFinder.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {

// Builds the designer widgets on the window; it runs in the initializer list because the
// initializers after it read ui's widgets.
Ui::TForm2* setUpForm(QWidget* form)
{
    auto* ui = new Ui::TForm2;
    ui->setupUi(form);
    return ui;
}

// autoFillBackground is needed so that the Window colour is actually painted; without it a child
// widget stays transparent and shows its parent.
void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Only prepares the timer; nothing is started here, and each timer repeats until it is stopped.
void prepare(QTimer& timer, const char* name, int interval)
{
    timer.setObjectName(QString::fromLatin1(name));
    timer.setInterval(interval);
    timer.setSingleShot(false);
}

} // namespace

// Intervals are in milliseconds. Timer3 and startTimer at 20 000 are the two 20-second sign-in
// guards; statusBarTimer at 5 000 clears transient status text; Timer1 at 250 runs only in the
// drive view.
MainTimers::MainTimers()
{
    prepare(Timer1, "Timer1", 250);
    prepare(Timer3, "Timer3", 20000);
    prepare(startTimer, "startTimer", 20000);
    prepare(userTimer, "userTimer", 500);
    prepare(mTimer, "mTimer", 2500);
    prepare(statusBarTimer, "statusBarTimer", 5000);
    prepare(cameraTimer, "cameraTimer", 5000);
    prepare(mastTimer, "mastTimer", 3000);
    prepare(sweepModeTimer, "sweepModeTimer", 750);
}

TForm2::TForm2(ControllerState& state, MessageBoxes& boxes, const Clock& clock, ProgramExit exit,
               LinkFactory linkFactory, Options options, QWidget* parent)
    : QWidget(parent), ui(setUpForm(this)), m_state(state), m_boxes(boxes), m_clock(clock),
      m_log(clock, options.logPath), m_exit(std::move(exit)), m_linkFactory(std::move(linkFactory)),
      m_options(std::move(options)), m_menus(this), m_statusLine(*ui->statusBarLabel, m_timers.statusBarTimer),
      m_sender(state), m_settings(state, boxes, m_options.settingsPath),
      m_robotList(new RobotList(state, boxes, {ui->ListBox1, ui->UserName, ui->PassWord, ui->CheckBox1}, m_exit,
                                m_options.robotListPath, this))
{
    // Fixed single border: system menu and minimize only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The orange bars and Panel1 get their own colours over the white window; the bars are shown
    // only in the drive view.
    setBackground(this, Qt::white);
    ui->Panel1->setStyleSheet(QStringLiteral("QFrame#Panel1 { background: #eceff2; border-top: 1px solid #c5cdd4; }"));
    for (QWidget* bar : {ui->shTop, ui->shRight, ui->shBottom, ui->shLeft})
        setBackground(bar, QColor(230, 90, 40));
    // Unscaled start size; FormCreate sets the size again through disableDriveView once the dpi
    // factor is known.
    setFixedSize(250, 430);
    setPictures();

    // An injected function takes precedence; the title search is used only when options supplied
    // none.
    if (!m_options.activateRunningInstance)
        m_options.activateRunningInstance = ActivateWindowByTitle;

    // The wiring below runs in order: wireDriveActions dereferences m_dispatcher, so it has to
    // stay after the other wire steps.
    connect(&m_timers.statusBarTimer, &QTimer::timeout, this, &TForm2::statusBarTimerTimer);
    connect(ui->driveButton, &QPushButton::clicked, this, &TForm2::driveButtonClick);
    connect(ui->mainButton, &QPushButton::clicked, this, &TForm2::mainButtonClick);
    connectRobotList();

    wireCamera();
    wireMast();
    wireLaser();
    wireDispatcher();
    wireCallStatus();
    wireSignIn();
    wireMenus();
    wireDrivePad();
    wireIndicators();
    wireSnapshot();
    wireKeyboard();
    wireDriveActions(*m_dispatcher);
}

// Cuts the link's connections so that its events stop reaching handlers while this window and its
// parts are being destroyed.
TForm2::~TForm2()
{
    // The link's events must not reach the parts while they go.
    if (m_state.skypeLink)
        m_state.skypeLink->disconnect();
}

void TForm2::endProgram(int code)
{
    if (m_exit)
        m_exit(code);
}

void TForm2::setPictures()
{
    ui->Image3->setPixmap(Artwork::logo());
    ui->Image1->setPixmap(Artwork::drivePad());
    ui->Image4->setPixmap(Artwork::knob());
    ui->Image2->setPixmap(Artwork::robot());
    // Labels batt0 to batt6 and wifi0 to wifi4 are looked up by name; a label that findChild does
    // not find is skipped without error.
    for (int level = 0; level <= 6; ++level)
        if (auto* image = findChild<QLabel*>(QStringLiteral("batt%1").arg(level)))
            image->setPixmap(Artwork::battery(level));
    ui->battCharging->setPixmap(Artwork::charging());
    for (int bars = 0; bars <= 4; ++bars)
        if (auto* image = findChild<QLabel*>(QStringLiteral("wifi%1").arg(bars)))
            image->setPixmap(Artwork::wifi(bars));
}

void TForm2::connectRobotList()
{
    RobotList* list = m_robotList;
    connect(ui->addBotName, &QPushButton::clicked, list, &RobotList::addBotNameClick);
    connect(ui->delBot, &QPushButton::clicked, list, &RobotList::delBotClick);
    // Like the check box's click event, this also follows a state set by the program.
    connect(ui->CheckBox1, &QCheckBox::toggled, list, &RobotList::CheckBox1Click);
    // The viewport is filtered as well as the list, because mouse double clicks on a list's items
    // are delivered to its viewport.
    ui->UserName->installEventFilter(this);
    ui->PassWord->installEventFilter(this);
    ui->ListBox1->installEventFilter(this);
    ui->ListBox1->viewport()->installEventFilter(this);
}

// Enter or Return in the name or password field starts sign-in and is consumed, so the field never
// sees it. Every other event is only observed and passed on to the base class, so the watched
// widget still handles it. m_signIn must exist before the first key arrives.
bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && (watched == ui->UserName || watched == ui->PassWord)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_signIn->SignInClick();
            return true;
        }
    }
    if (type == QEvent::MouseButtonPress && watched == ui->UserName)
        m_robotList->UserNameClick();
    else if (type == QEvent::MouseButtonPress && watched == ui->PassWord)
        m_robotList->PassWordClick();
    else if (type == QEvent::KeyPress && watched == ui->ListBox1)
        m_robotList->botSelectionKeyDown(static_cast<QKeyEvent*>(event));
    else if (type == QEvent::MouseButtonDblClick && watched == ui->ListBox1->viewport())
        m_robotList->showBotInfo();
    return QWidget::eventFilter(watched, event);
}

double TForm2::scaleFactorForDpi(double dpi)
{
    // Above 96 dpi the factor gets 5 % more; computed as one division so that 144 dpi gives the
    // double nearest 1.575 (1.5 * 1.05 lands one step above it and rounds 346.5 up).
    if (dpi > 96.0)
        return dpi * 105.0 / 9600.0;
    // At or below 96 dpi there is no extra 5 %: 72 dpi gives 0.75 and 96 dpi gives exactly 1.0,
    // while 120 dpi gives 120 * 105 / 9600 = 1.3125.
    return dpi / 96.0;
}

bool TForm2::FormCreate()
{
    // Before the caption is set, so this controller never finds its own window.
    if (m_options.activateRunningInstance(mainCaption))
        return false;

    // The steps run in order: state defaults first, then settings, then scaling and the view that
    // uses the factor, then the robot list.
    m_state.robotConnected = false;
    m_state.skypeAttached = false;
    QPalette checkBoxPalette = ui->CheckBox1->palette();
    checkBoxPalette.setColor(QPalette::Window, Qt::white);
    ui->CheckBox1->setPalette(checkBoxPalette);

    m_state.obstacleDistance.fill(0);
    m_state.switchingCamera = false;
    m_state.rememberMe = false;
    m_state.mastMute = false;
    m_state.centerCamera = false;
    m_state.maxSpeed = 100;

    setWindowTitle(mainCaption);
    // The link needs no library registration on this platform.

    if (!m_settings.Importsettings())
        return false;

    m_state.hasWheelEncoder = false;
    m_state.hasMast = false;
    m_state.hasLaser = false;

    double dpi = 96.0;
    // An injected dpi wins over the screen's; with neither, the factor stays at 1.0 from the 96
    // default.
    if (m_options.dpi)
        dpi = *m_options.dpi;
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInch();
    m_state.scaleFactor = scaleFactorForDpi(dpi);
    // The guard stops a second FormCreate from scaling the already scaled layout again, which
    // would compound the factor.
    if (!m_layoutScaled) {
        scaleLayout(*this, m_state.scaleFactor);
        m_layoutScaled = true;
    }

    // Needs scaleFactor, so it must come after the factor is computed.
    disableDriveView();

    if (!m_robotList->loadVelmorabot())
        return false;

    // Each remembered camera position starts at pan 15, tilt 15.
    m_state.cameraMemory.fill(CameraPosition{15, 15});

    m_state.accessDenied = false;
    m_state.laserOn = false;
    m_state.wifiSwitching = false;

    // Runs only when checkForUpdates is set, and only after Importsettings has succeeded.
    if (m_state.checkForUpdates)
        checkforUpdates();

    m_state.callActive = false;
    m_state.sweepOn = false;
    m_state.sweepStep = 1;
    return true;
}

void TForm2::checkforUpdates()
{
    // An injected check replaces the real one; otherwise one UpdateCheck is created on first use
    // and reused on later calls.
    if (m_updateCheck) {
        m_updateCheck();
        return;
    }
    if (!m_updateChecker)
        m_updateChecker = std::make_unique<UpdateCheck>(m_state, m_boxes);
    m_updateChecker->checkforUpdates();
}

void TForm2::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    // Closing the main window ends the program, whatever dialogs are still open.
    if (m_exit)
        m_exit(0);
}

// With call id 0, or when robotCall throws, it returns before the message box and leaves the link
// in place; the link is dropped only when a call was found.
void TForm2::FormClose()
{
    // Each step on its own: the call is ended even when the goodbye cannot be sent.
    RobotLink::CallId call = 0;
    try {
        call = m_sender.robotCall();
    } catch (const ELinkError&) {
        // No link or no call of the robot's: there is no call to end.
    }
    if (call == 0)
        return;
    m_boxes.information(QStringLiteral("You will now be disconnected from the call"));
    try {
        m_sender.send(Messages::closing());
    } catch (const ELinkError&) {
        // The robot learns of the end from the call going down instead.
    }
    try {
        if (m_state.skypeLink)
            m_state.skypeLink->finishCall(call);
    } catch (const ELinkError&) {
        // The link is being dropped anyway, which ends the call with it.
    }
    m_state.skypeLink.reset();
}

// SignIn is enabled first, so it stays enabled even when a missing robot or link throws. In that
// case the button text, the caption and callActive are left as they were, and only the log records
// the failure.
void TForm2::restart()
{
    // A file that was arriving belongs to the session being reset.
    if (m_snapshot)
        m_snapshot->cancelTransfer();
    // The robot's acceptance belonged to the attempt that ends here; a next sign-in needs its own,
    // and so does its call.
    m_state.sessionAuthorized = false;
    m_callStatus->refuseCalls();
    try {
        ui->SignIn->setEnabled(true);
        const BotEntry* bot = m_state.selectedBot();
        if (!bot)
            throw ELinkError(QStringLiteral("No robot selected"));
        if (!m_state.skypeLink)
            throw ELinkError(QStringLiteral("No link"));
        // Removes the selected robot's application from the link by its appName, so that a next
        // sign-in can connect it again.
        m_state.skypeLink->deleteApplication(bot->appName);
        ui->SignIn->setText(QStringLiteral("Sign In"));
        m_statusLine.setCaption(QStringLiteral("Ready for connection"));
        m_state.callActive = false;
    } catch (const ELinkError&) {
        writelogfile(QStringLiteral("Error in restart"));
    }
}

// The label starts 8 scaled pixels from the left and keeps a 2-pixel scaled margin above and below
// inside Panel1's height.
void TForm2::placeStatusLine(int width)
{
    const int margin = roundEven(2 * m_state.scaleFactor);
    ui->statusBarLabel->setGeometry(roundEven(8 * m_state.scaleFactor), margin, width,
                                    ui->Panel1->height() - 2 * margin);
}

// Sizes are truncated here, where the drive view rounds. At a factor of 1.3125 the window becomes
// 328 by 564, Panel1 starts at 492 and fills the remaining 72 pixels.
void TForm2::disableDriveView()
{
    const double s = m_state.scaleFactor;
    setFixedSize(static_cast<int>(250 * s), static_cast<int>(430 * s));
    const int panelTop = static_cast<int>(375 * s);
    ui->Panel1->setGeometry(ui->Panel1->x(), panelTop, ui->Panel1->width(), height() - panelTop);
    placeStatusLine(width() - 2 * roundEven(8 * s));
    ui->Image3->move(roundEven(14 * s), ui->Image3->y());
    ui->Image3->setEnabled(true);
    ui->Image3->show();

    for (QWidget* w :
         {static_cast<QWidget*>(ui->ListBox1), static_cast<QWidget*>(ui->UserName), static_cast<QWidget*>(ui->PassWord),
          static_cast<QWidget*>(ui->SignIn), static_cast<QWidget*>(ui->addBotName), static_cast<QWidget*>(ui->delBot),
          static_cast<QWidget*>(ui->helpButton)})
        w->show();
    ui->UserName->setEnabled(true);
    ui->PassWord->setEnabled(true);
    ui->SignIn->setText(QStringLiteral("Sign In"));

    ui->Image1->setEnabled(false);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->Image4), static_cast<QWidget*>(ui->Image1), static_cast<QWidget*>(ui->PageControl1),
          static_cast<QWidget*>(ui->connectionDelayLabel), static_cast<QWidget*>(ui->shTop),
          static_cast<QWidget*>(ui->shLeft), static_cast<QWidget*>(ui->shBottom), static_cast<QWidget*>(ui->shRight),
          static_cast<QWidget*>(ui->Center), static_cast<QWidget*>(ui->PanLeft), static_cast<QWidget*>(ui->PanRight),
          static_cast<QWidget*>(ui->TiltUp), static_cast<QWidget*>(ui->TiltDown), static_cast<QWidget*>(ui->panBar),
          static_cast<QWidget*>(ui->tiltBar), static_cast<QWidget*>(ui->Panel2), static_cast<QWidget*>(ui->Image2),
          static_cast<QWidget*>(ui->wifipanel)})
        w->hide();

    // 30 is the middle of the drive view's 0 to 60 range for both bars.
    ui->panBar->setValue(30);
    ui->tiltBar->setValue(30);
    m_timers.sweepModeTimer.stop();
    m_timers.Timer1.stop();
    m_timers.Timer3.stop();
    m_keyPreview = false;

    m_state.sweepOn = false;
    m_state.sweepStep = 1;
    // The robot's acceptance ends with the drive view. Wheels, laser, sweep and snapshot flags are
    // reset before leaveDriveParts runs.
    m_state.sessionAuthorized = false;
    m_state.pingAnswered = false;
    m_state.FStartTime = QDateTime();
    m_state.laserOn = false;
    m_state.snapshotPending = false;
    m_state.padDragging = false;
    m_state.leftWheel = 0;
    m_state.rightWheel = 0;
    leaveDriveParts();
}

void TForm2::enableDriveView()
{
    const double s = m_state.scaleFactor;
    // The wide layout is 599 by 230 scaled, with the status line ending 14 scaled pixels before
    // Panel3.
    setFixedSize(roundEven(599 * s), roundEven(230 * s));
    const int panelTop = roundEven(172 * s);
    ui->Panel1->setGeometry(ui->Panel1->x(), panelTop, roundEven(599 * s), height() - panelTop);
    ui->Panel3->move(roundEven(332 * s), ui->Panel3->y());
    placeStatusLine(ui->Panel3->x() - roundEven(14 * s));

    const QSize padSize(roundEven(220 * s), roundEven(160 * s));
    ui->Image1->setMinimumSize(padSize);
    // expandedTo keeps any larger size the pad already has, so the pad only ever grows here.
    ui->Image1->resize(ui->Image1->size().expandedTo(padSize));
    ui->Image1->setScaledContents(true);
    ui->Image1->setEnabled(true);
    ui->Image1->show();
    // The knob is placed after the pad has its final size.
    if (m_drivePad)
        m_drivePad->placeKnobAtRest();

    ui->PageControl1->show();
    ui->PageControl1->setCurrentIndex(0);
    m_statusLine.setCaption(QStringLiteral("Ready"));

    ui->UserName->setEnabled(false);
    ui->PassWord->setEnabled(false);
    ui->Image3->setEnabled(false);
    for (QWidget* w :
         {static_cast<QWidget*>(ui->ListBox1), static_cast<QWidget*>(ui->UserName), static_cast<QWidget*>(ui->PassWord),
          static_cast<QWidget*>(ui->Image3), static_cast<QWidget*>(ui->SignIn), static_cast<QWidget*>(ui->addBotName),
          static_cast<QWidget*>(ui->delBot), static_cast<QWidget*>(ui->helpButton)})
        w->hide();
    for (QWidget* w :
         {static_cast<QWidget*>(ui->connectionDelayLabel), static_cast<QWidget*>(ui->shTop),
          static_cast<QWidget*>(ui->shLeft), static_cast<QWidget*>(ui->shBottom), static_cast<QWidget*>(ui->shRight),
          static_cast<QWidget*>(ui->panBar), static_cast<QWidget*>(ui->tiltBar), static_cast<QWidget*>(ui->Center),
          static_cast<QWidget*>(ui->PanLeft), static_cast<QWidget*>(ui->PanRight), static_cast<QWidget*>(ui->TiltUp),
          static_cast<QWidget*>(ui->TiltDown), static_cast<QWidget*>(ui->Image2)})
        w->show();

    // Positions before the maximum: a fine-aiming position above 60 must not be clamped first.
    ui->panBar->setValue(30);
    ui->tiltBar->setValue(30);
    ui->panBar->setMaximum(60);
    ui->tiltBar->setMaximum(60);
    ui->panBar->setEnabled(true);

    // Timer3, one of the sign-in guards, stops once the drive view is up. Timer1 is started only
    // when idle, so an already running Timer1 keeps its phase.
    m_timers.Timer3.stop();
    m_timers.sweepModeTimer.stop();
    if (!m_timers.Timer1.isActive())
        m_timers.Timer1.start();
    m_keyPreview = true;

    m_state.sweepOn = false;
    m_state.sweepStep = 1;
    m_state.obstacleDistance.fill(0);
    // Entering the drive view is what marks the session as authorized; disableDriveView and
    // restart clear it again.
    m_state.sessionAuthorized = true;
    m_state.mastBarSync = true;
}

namespace {
// The controls that enableButtons and disableButtons switch together; Image1 is the drive pad.
template <typename Ui> QList<QWidget*> driveControls(Ui& ui)
{
    return {ui.PageControl1,   ui.PanLeft, ui.PanRight, ui.TiltUp,  ui.TiltDown, ui.Center,
            ui.panBar,         ui.tiltBar, ui.M1,       ui.M2,      ui.M3,       ui.adminOptionButton,
            ui.mastControlBar, ui.mast1,   ui.mast2,    ui.Button4, ui.Image1};
}
} // namespace

void TForm2::enableButtons()
{
    for (QWidget* w : driveControls(*ui))
        w->setEnabled(true);
}

void TForm2::disableButtons()
{
    for (QWidget* w : driveControls(*ui))
        w->setEnabled(false);
}

// switchingCamera is set only after the send returns; a failed send leaves it as it was and is
// only logged.
void TForm2::driveButtonClick()
{
    try {
        m_sender.send(Messages::driveView());
        m_state.switchingCamera = true;
    } catch (const ELinkError&) {
        writelogfile(QStringLiteral("Failure in switch"));
    }
}

void TForm2::mainButtonClick()
{
    try {
        m_sender.send(Messages::mainView());
        m_state.switchingCamera = true;
    } catch (const ELinkError&) {
        writelogfile(QStringLiteral("Failure in switch"));
    }
}

// The label is updated first, then statusDisplayed repeats the same text and flag to any listener.
void TForm2::statusBarDisplay(const QString& text, bool transient)
{
    m_statusLine.statusBarDisplay(text, transient);
    emit statusDisplayed(text, transient);
}

void TForm2::statusBarTimerTimer()
{
    m_statusLine.statusBarTimerTimer();
}

void TForm2::writelogfile(const QString& text) const
{
    m_log.writelogfile(text);
}
