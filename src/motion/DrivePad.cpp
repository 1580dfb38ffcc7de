#include "motion/DrivePad.h"

#include "core/ELinkError.h"
#include "core/RobotSender.h"
#include "motion/WheelMix.h"
#include "protocol/Messages.h"
#include "core/Clock.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/LogFile.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {
// Both wheels faster than this turn the camera to the front when the option asks for it.
constexpr int autoCentreSpeed = 35;
constexpr int panCentre = 30;
constexpr int finePanCentre = 90;
} // namespace

DrivePad::DrivePad(const Widgets& widgets, ControllerState& state, RobotSender& sender, const LogFile& log,
                   const Clock& clock, StatusDisplay statusBarDisplay, ViewAction disableDriveView, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_sender(sender), m_log(log), m_clock(clock),
      m_status(std::move(statusBarDisplay)), m_disableDriveView(std::move(disableDriveView)),
      m_moveCursor([](const QPoint& global) { QCursor::setPos(global); }), m_hold({state.pingAnswered, state.linkStalled, state.driveHeld},
             [&state] {
                 // A setting outside the offered range counts as its nearer end.
                 return std::clamp(state.driveTimeOut, ControllerState::minDriveTimeOut,
                                   ControllerState::maxDriveTimeOut);
             },
             [&clock] { return clock.monotonicMs(); })
{
}

void DrivePad::connectWidgets()
{
    if (m_w.Timer1)
        connect(m_w.Timer1, &QTimer::timeout, this, &DrivePad::Timer1Timer);
    m_w.Image1->installEventFilter(this);
    m_w.window->installEventFilter(this);
}

int DrivePad::scaled(double value) const
{
    return roundEven(value * m_state.scaleFactor);
}

bool DrivePad::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_w.Image1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: { // the second press of a double click
            const auto* mouse = static_cast<QMouseEvent*>(event);
            PadMouseDown(mouse->button(), mouse->pos().x(), mouse->pos().y());
            return true;
        }
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            PadMouseMove(mouse->pos().x(), mouse->pos().y());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            PadMouseUp(mouse->button(), mouse->pos().x(), mouse->pos().y());
            return true;
        }
        case QEvent::UngrabMouse:
            dragLost();
            break;
        case QEvent::Hide: // the drive view was left or the window minimised mid-drag
            if (m_state.padDragging)
                cancelDrag();
            break;
        default:
            break;
        }
    } else if (watched == m_w.window && event->type() == QEvent::WindowDeactivate) {
        dragLost();
    }
    return QObject::eventFilter(watched, event);
}

void DrivePad::PadMouseDown(Qt::MouseButton button, int, int)
{
    if (button != Qt::LeftButton)
        return;
    freshDriveInput(m_state.linkStalled, m_state.driveHeld);
    m_state.leftWheel = 0;
    m_state.rightWheel = 0;
    m_state.padDragging = true;
    m_w.Image4->show();
    m_w.Image4->raise();
    // Move and release events keep coming to the pad wherever the pointer goes.
    m_w.Image1->grabMouse();

    // The pointer goes to the point the wheel mix reads as standing still, found through the
    // pad's own place on the screen (window frames differ in size between desktops).
    m_padCentrePoint = m_w.Image1->mapToGlobal(QPoint(scaled(110), scaled(80)));
    m_moveCursor(m_padCentrePoint);

    m_w.Image4->move(scaled(126), scaled(114));
    m_state.leftWheel = 0;
    m_state.rightWheel = 0;
    try {
        m_sender.send(Messages::padStop());
    } catch (const ELinkError&) {
        // The wheels were zeroed above; the next tick sends them.
        m_log.writelogfile(QStringLiteral("Send Error"));
    }
}

void DrivePad::PadMouseMove(int X, int Y)
{
    if (!m_state.padDragging)
        return;
    const double s = m_state.scaleFactor;
    // The far limits are not scaled: the knob stops where the unscaled pad would end.
    const int left = X < 0 ? 0 : (X > 220 * s ? 213 : X - 6);
    const int top = Y < 0 ? 0 : (Y > 160 * s ? 154 : Y - 2);
    m_w.Image4->move(left, top);
    m_w.window->update();

    const WheelMix::Wheels wheels = WheelMix::mix(X, Y, s, m_state.padSensitivity);
    m_state.leftWheel = wheels.left;
    m_state.rightWheel = wheels.right;
}

void DrivePad::PadMouseUp(Qt::MouseButton button, int, int)
{
    if (button != Qt::LeftButton)
        return;
    cancelDrag();
    m_moveCursor(m_padCentrePoint);
    placeKnobAtRest();
    try {
        m_sender.send(Messages::padStop());
    } catch (const ELinkError&) {
        // The wheels were zeroed above; the next tick sends them.
        m_log.writelogfile(QStringLiteral("Send Error mouse up"));
    }
}

void DrivePad::placeKnobAtRest()
{
    m_w.Image4->move(scaled(105), scaled(75));
}

void DrivePad::cancelDrag()
{
    m_state.leftWheel = 0;
    m_state.rightWheel = 0;
    m_state.padDragging = false;
    m_w.Image4->hide();
    if (QWidget::mouseGrabber() == m_w.Image1)
        m_w.Image1->releaseMouse();
}

void DrivePad::leaveDriveView()
{
    cancelDrag();
    m_hold.reset();
}

void DrivePad::dragLost()
{
    if (!m_state.padDragging)
        return;
    // As a release, but the pointer stays where the operator now works.
    cancelDrag();
    placeKnobAtRest();
    try {
        m_sender.send(Messages::padStop());
    } catch (const ELinkError&) {
        // The wheels were zeroed above; the next tick sends them.
        m_log.writelogfile(QStringLiteral("Send Error mouse up"));
    }
}

void DrivePad::endHeldDrag()
{
    if (!m_state.padDragging)
        return;
    // No stop of its own: the held wheels go out as stopped anyway.
    cancelDrag();
    placeKnobAtRest();
}

void DrivePad::linkFailed()
{
    m_status(QStringLiteral("Call Failed - No Response"), false);
    if (m_w.SignIn)
        m_w.SignIn->setEnabled(true);
    if (m_w.Timer1)
        m_w.Timer1->stop();
    cancelDrag();
    if (m_disableDriveView)
        m_disableDriveView();
}

bool DrivePad::showHoldChange(DriveHold::Change change)
{
    switch (change) {
    case DriveHold::Change::Stalled:
        // The hand on the pad steered by a picture that is gone: that drag is over, and only a
        // new press drives again.
        endHeldDrag();
        if (m_w.connectionDelayLabel)
            m_w.connectionDelayLabel->setText(QStringLiteral(" stalled"));
        m_status(QStringLiteral("Link stalled - robot not answering, driving stopped"), false);
        // One stop goes out; anything more would only lengthen the burst a stalled server
        // delivers later.
        try {
            if (m_sender.streamCount() > 0)
                m_sender.send(Messages::padStop());
        } catch (const ELinkError&) {
            // No stop can reach the robot: its own drive time-out stops it.
            linkFailed();
        }
        return true;
    case DriveHold::Change::AnswersBack:
        // A press made during the stall is no press after the answer.
        endHeldDrag();
        m_status(QStringLiteral("Link back - press the drive pad or move the stick to drive again"), false);
        return false;
    case DriveHold::Change::Released:
        m_status(QStringLiteral("Driving again"), true);
        return false;
    case DriveHold::Change::None:
        return m_state.linkStalled;
    }
    return false;
}

void DrivePad::Timer1Timer()
{
    // A drag whose grab went to someone else will never see its release.
    if (m_state.padDragging && QWidget::mouseGrabber() != m_w.Image1)
        dragLost();

    if (showHoldChange(m_hold.tick()))
        return;

    if (m_state.pingAnswered) {
        try {
            if (m_sender.streamCount() > 0) {
                m_state.FStartTime = m_clock.now();
                m_state.pingAnswered = false;
                m_sender.send(Messages::ping());
                m_hold.probeSent();
            }
        } catch (...) {
            // Whatever broke the tick, the wheel timer stops before the failure reaches the error
            // box, whose nested loop would otherwise keep sending the last wheel values; leaving
            // the drive view also shows the box once and not on every tick.
            linkFailed();
            throw;
        }
    }

    const bool held = m_hold.holding();
    const int left = held ? 0 : m_state.leftWheel;
    const int right = held ? 0 : m_state.rightWheel;
    if (m_state.centerCamera && std::abs(left) > autoCentreSpeed && std::abs(right) > autoCentreSpeed && m_w.panBar) {
        const int centre = m_state.laserOn ? finePanCentre : panCentre;
        if (m_w.panBar->value() != centre)
            m_w.panBar->setValue(centre);
    }

    const QString command = Messages::wheels(left, right, m_state.maxSpeed);
    try {
        if (m_sender.streamCount() > 0)
            m_sender.send(command);
    } catch (const ELinkError&) {
        // The robot's own drive time-out stops it; the drive view is left at once.
        linkFailed();
    }
}
