/*
 * Aims the robot's camera from two sliders, their buttons, three memory buttons and a sweep timer,
 * and keeps asking for the robot's video until it runs. Every move goes through a slider: buttons,
 * recalls and the sweep only set slider values, and the slider's valueChanged handler turns the
 * position into degrees and sends pan or tilt. m_state.laserOn picks one of two scales, in which
 * fine positions are three times normal ones, centred at 90 instead of 30. Holding a memory button
 * until mTimer fires stores the position, while a shorter press recalls it. The camera timer
 * resends the force-video message until the call reports video running, and after the last try it
 * offers to restart the robot.
 */
#include "motion/CameraHead.h"

#include "core/ELinkError.h"
#include "core/RobotLink.h"
#include "core/RobotSender.h"
#include "motion/HoldButton.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/LogFile.h"
#include "core/MessageBoxes.h"

#include <QAbstractButton>
#include <QAction>
#include <QSlider>
#include <QTimer>

namespace {
constexpr int normalCentre = 30;
constexpr int fineCentre = 90;
constexpr int normalMax = 60;
constexpr int fineMax = 180;
constexpr int maxVideoRetries = 6;

// A timer that is already running keeps its first start: a hold is timed from the first press.
void enable(QTimer* timer)
{
    if (timer && !timer->isActive())
        timer->start();
}

void disable(QTimer* timer)
{
    if (timer)
        timer->stop();
}

bool enabled(const QTimer* timer)
{
    return timer && timer->isActive();
}
} // namespace

CameraHead::CameraHead(const Widgets& widgets, ControllerState& state, RobotSender& sender, MessageBoxes& boxes,
                       const LogFile& log, StatusDisplay statusBarDisplay, ReloadBotFile reloadBotFile, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_sender(sender), m_boxes(boxes), m_log(log),
      m_status(std::move(statusBarDisplay)), m_reloadBotFile(std::move(reloadBotFile))
{
}

void CameraHead::connectWidgets()
{
    if (m_w.panBar)
        connect(m_w.panBar, &QSlider::valueChanged, this, &CameraHead::panBarChange);
    if (m_w.tiltBar)
        connect(m_w.tiltBar, &QSlider::valueChanged, this, &CameraHead::tiltBarChange);
    const std::pair<QAbstractButton*, void (CameraHead::*)()> clicks[] = {
        {m_w.PanLeft, &CameraHead::PanLeftClick}, {m_w.PanRight, &CameraHead::PanRightClick},
        {m_w.TiltUp, &CameraHead::TiltUpClick},   {m_w.TiltDown, &CameraHead::TiltDownClick},
        {m_w.Center, &CameraHead::CenterClick},
    };
    for (const auto& [button, handler] : clicks)
        if (button)
            connect(button, &QAbstractButton::clicked, this, handler);
    QAbstractButton* const memories[] = {m_w.M1, m_w.M2, m_w.M3};
    for (int n = 1; n <= 3; ++n) {
        if (QAbstractButton* button = memories[n - 1]) {
            HoldButton::watch(button, [this, n] { MemoryDown(n); }, [this, n] { MemoryUp(n); });
        }
    }
    if (m_w.mTimer)
        connect(m_w.mTimer, &QTimer::timeout, this, &CameraHead::mTimerTimer);
    if (m_w.sweepModeTimer)
        connect(m_w.sweepModeTimer, &QTimer::timeout, this, &CameraHead::sweepModeTimerTimer);
    if (m_w.cameraTimer)
        connect(m_w.cameraTimer, &QTimer::timeout, this, &CameraHead::cameraTimerTimer);
    if (m_w.sweepModeButton)
        connect(m_w.sweepModeButton, &QAction::triggered, this, &CameraHead::sweepModeButtonClick);
}

// Normal positions are 3 degrees a step and fine ones 1, so normal 20 and fine 60 both send 60.
int CameraHead::panValue(int position, bool fine)
{
    return fine ? position : position * 3;
}

// Both scales give the same angle at matching positions: 0 gives 120, the centre gives 90 and the
// top gives 0, while normal 15 gives 120 - 15 = 105 and fine 45 gives roundEven(30 - 15) + 90 =
// 105. Below the centre a normal step is 1 degree and a fine step a third of one; above it they
// are 3 and 1.
int CameraHead::tiltValue(int position, bool fine)
{
    if (fine)
        return position <= fineCentre ? roundEven(30.0 - position / 3.0) + 90 : 180 - position;
    return position <= normalCentre ? 120 - position : (normalMax - position) * 3;
}

// Pan and tilt sends ignore failures: the next change sends the new target anyway.
void CameraHead::panBarChange()
{
    try {
        // The scale follows laserOn at the moment of sending, so the slider's position must
        // already be in the matching scale.
        m_sender.send(Messages::pan(panValue(m_w.panBar->value(), m_state.laserOn)));
    } catch (const ELinkError&) {
        // The next change sends the new target.
    }
}

void CameraHead::tiltBarChange()
{
    try {
        m_sender.send(Messages::tilt(tiltValue(m_w.tiltBar->value(), m_state.laserOn)));
    } catch (const ELinkError&) {
        // The next change sends the new target.
    }
}

void CameraHead::guarded(const char* failureText, const std::function<void()>& step)
{
    try {
        // Only ELinkError is caught and logged, and the slider has already moved by then.
        step();
    } catch (const ELinkError&) {
        // The next press sends the position again.
        m_log.writelogfile(QString::fromLatin1(failureText));
    }
}

void CameraHead::PanLeftClick()
{
    // QSlider clamps setValue to its range and emits valueChanged only on a change, so a press at
    // the end of the range sends nothing.
    guarded("Send Error Pan Left", [this] { m_w.panBar->setValue(m_w.panBar->value() - 1); });
}

void CameraHead::PanRightClick()
{
    guarded("Send Error Pan Right", [this] { m_w.panBar->setValue(m_w.panBar->value() + 1); });
}

// In fine aiming the lower half moves 1 degree per slider step, the upper half a third of one,
// so a press there moves three steps to keep about a degree per press.
void CameraHead::TiltUpClick()
{
    guarded("Send Error Pan Up", [this] {
        const int p = m_w.tiltBar->value();
        // The step is chosen from the position before the move: in fine aiming, a press at 60 goes
        // to 57 and the tilt goes from 100 to 101 degrees, while a down press at 88 lands on 91,
        // past the centre.
        const int step = (m_state.laserOn && p < fineCentre) ? 3 : 1;
        m_w.tiltBar->setValue(p - step);
    });
}

void CameraHead::TiltDownClick()
{
    guarded("Send Error Pan Down", [this] {
        const int p = m_w.tiltBar->value();
        const int step = (m_state.laserOn && p < fineCentre) ? 3 : 1;
        m_w.tiltBar->setValue(p + step);
    });
}

// Passing through c - 1 makes both sliders send even when they already stand at the centre.
void CameraHead::CenterClick()
{
    guarded("Send Error Center", [this] {
        const int c = m_state.laserOn ? fineCentre : normalCentre;
        m_w.tiltBar->setValue(c - 1);
        m_w.panBar->setValue(c - 1);
        m_w.tiltBar->setValue(c);
        m_w.panBar->setValue(c);
    });
}

void CameraHead::MemoryDown(int n)
{
    enable(m_w.mTimer);
    // The slot is kept both in shared state and in m_heldSlot, because the timer's message must
    // name the held button even if the shared value has been cleared.
    m_state.cameraMemoryChanged = n;
    m_heldSlot = n;
}

void CameraHead::mTimerTimer()
{
    // Stopping the timer while the button is still held makes the release store rather than
    // recall.
    disable(m_w.mTimer);
    // The held button's number: a recall from the keyboard meanwhile clears cameraMemoryChanged.
    m_status(QStringLiteral("Saved camera position to M%1").arg(m_heldSlot), true);
}

void CameraHead::MemoryUp(int n)
{
    // Slots run from 1 to 3 and index cameraMemory[n - 1]; any other number is ignored.
    if (n < 1 || n > 3)
        return;
    if (enabled(m_w.mTimer))
        recall(n);
    else
        store(n);
    // Stopped after either action, so the next press starts its timing afresh.
    disable(m_w.mTimer);
}

void CameraHead::recall(int n)
{
    // Nothing changed in memory: a later rewrite of the robot list (perhaps for another robot,
    // after the next sign-in) must not copy this robot's positions over.
    m_state.cameraMemoryChanged = 0;
    // Slots hold normal-scale positions and are tripled in fine aiming, so a slot tilt of 20
    // recalls to fine 60; tilt is set before pan, and each slider sends only if its value changes.
    const CameraPosition& slot = m_state.cameraMemory[n - 1];
    const int scale = m_state.laserOn ? 3 : 1;
    m_w.tiltBar->setValue(slot.tilt * scale);
    m_w.panBar->setValue(slot.pan * scale);
    m_status(QStringLiteral("Recalled camera position M%1.").arg(n), true);
}

void CameraHead::store(int n)
{
    CameraPosition& slot = m_state.cameraMemory[n - 1];
    if (m_state.laserOn) {
        // Fine positions are stored at a third of their value, so fine 100 stores 33.
        slot.tilt = roundEven(m_w.tiltBar->value() / 3.0);
        slot.pan = roundEven(m_w.panBar->value() / 3.0);
    } else {
        slot.tilt = m_w.tiltBar->value();
        slot.pan = m_w.panBar->value();
    }
    // cameraMemoryChanged names the slot only while m_reloadBotFile runs with -1, and is cleared
    // straight after.
    m_state.cameraMemoryChanged = n;
    if (m_reloadBotFile)
        m_reloadBotFile(-1);
    m_state.cameraMemoryChanged = 0;
}

void CameraHead::sweepModeButtonClick()
{
    if (m_state.sweepOn) {
        m_status(QStringLiteral("Sweep Mode De-activated"), true);
        setSweep(false);
    } else {
        m_status(QStringLiteral("Sweep Mode Active"), false);
        setSweep(true);
    }
}

void CameraHead::setSweep(bool on)
{
    if (m_w.sweepModeButton) {
        // Made checkable every time, so the checked mark shows however the action was set up.
        m_w.sweepModeButton->setCheckable(true);
        m_w.sweepModeButton->setChecked(on);
    }
    if (on)
        enable(m_w.sweepModeTimer);
    else
        disable(m_w.sweepModeTimer);
    m_state.sweepOn = on;
}

void CameraHead::stopSweep()
{
    setSweep(false);
    // Resets the direction to rising, so the next sweep starts by moving up the slider.
    m_state.sweepStep = 1;
}

void CameraHead::sweepModeTimerTimer()
{
    QSlider* const bar = m_w.panBar;
    // sweepStep 1 climbs and 0 descends; the direction turns at the top of the current scale (60,
    // or 180 in fine aiming) and at 0.
    if (m_state.sweepStep == 1) {
        bar->setValue(bar->value() + 1);
        if (bar->value() >= (m_state.laserOn ? fineMax : normalMax))
            m_state.sweepStep = 0;
    } else {
        bar->setValue(bar->value() - 1);
        if (bar->value() <= 0)
            m_state.sweepStep = 1;
    }
}

void CameraHead::startWatchdog()
{
    // The retry count is reset, so each start of the watchdog gets its full number of tries.
    m_state.cameraRetryCount = 0;
    enable(m_w.cameraTimer);
}

void CameraHead::stopWatchdog()
{
    disable(m_w.cameraTimer);
}

RobotLink& CameraHead::link() const
{
    // Every use of the link throws ELinkError while there is none.
    if (!m_state.skypeLink)
        throw ELinkError(QStringLiteral("No link"));
    return *m_state.skypeLink;
}

int CameraHead::videoStatusOfRobotCall() const
{
    return link().videoStatus(m_sender.robotCall());
}

// Link failures are not caught here: they reach the general error handler and the timer,
// still enabled, tries again on its next tick.
void CameraHead::cameraTimerTimer()
{
    // While the robot is connected and tries remain, the timer stops once video runs; otherwise it
    // resends force-video and counts one try.
    if (m_state.robotConnected && m_state.cameraRetryCount < maxVideoRetries) {
        if (videoStatusOfRobotCall() == RobotLink::VideoRunning) {
            disable(m_w.cameraTimer);
        } else {
            m_sender.send(Messages::forceVideo());
            ++m_state.cameraRetryCount;
        }
    } else if (m_state.cameraRetryCount == maxVideoRetries) {
        const bool running = videoStatusOfRobotCall() == RobotLink::VideoRunning;
        disable(m_w.cameraTimer);
        if (running)
            return;
        const QString question = QStringLiteral("Camera driver on Robot is unresponsive.\r\n\r\n"
                                                "Rebooting the VelmoraBot is suggested.\r\n\r\n"
                                                "Do you want to reboot the VelmoraBot? ");
        if (m_boxes.show(QStringLiteral("Remote Camera Error"), question, MessageBoxes::Icon::Question,
                         MessageBoxes::Yes | MessageBoxes::No) == MessageBoxes::Yes)
            m_sender.send(Messages::restartRobot());
    } else {
        disable(m_w.cameraTimer);
    }
}

void CameraHead::forceCameraClick()
{
    // A throw from this send skips the startVideo below.
    m_sender.send(Messages::forceVideo());
    link().startVideo(m_sender.robotCall());
}
