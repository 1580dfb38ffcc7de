/*
 * Turns one joystick number's readings into TNLDJoystick's move, button and hat signals. The
 * constructor takes a number from JoystickSlots and opens the device. openDevice reads the rest
 * position, derives each axis's centre and ranges, and picks one of two modes. In capture mode the
 * timer pumps queued change events every CapturePumpMs. In polled (advanced) mode the timer reads
 * the whole position every FInterval ms and repeats held buttons and deflections once their delays
 * pass. Both modes share FCenter, FRanges and FPrevPos. The timer handlers stop as soon as FActive
 * turns false after a signal, since a receiver may switch the component off.
 */
#include "joystick/VAZJoystick.h"

#include "joystick/JoystickSlots.h"
#include "joystick/TickSource.h"

#include <QtGlobal>

#include <cmath>

namespace {

// Centre, limits and ranges of one axis from the centred reading and the device's limits.
// A centre outside the device's own limits means the device cannot be trusted.
bool setupAxis(quint16 reading, quint16 min, quint16 max, quint16& centre, quint16& outMin, quint16& outMax,
               quint16& down, quint16& up)
{
    if (reading < min || reading > max)
        return false;
    centre = reading;
    outMin = min;
    outMax = max;
    // down and up are the distances from the centre to each limit; for example, reading 32768 in
    // 0..65535 gives down 32768 and up 32767.
    down = reading - min;
    up = max - reading;
    return true;
}

// Whether `delay` ms have passed since `since`; the subtraction keeps working across the wrap of the
// 32-bit tick count.
bool due(quint32 now, quint32 since, quint32 delay)
{
    // For example, since 0xFFFFFF00 and now 0x00000100 give 0x200, which is 512 ms elapsed.
    return static_cast<quint32>(now - since) >= delay;
}

} // namespace

TNLDJoystick::TNLDJoystick(JoystickSlots& joystickSlots, JoystickDevice& device, const TickSource& ticks,
                           QObject* parent)
    : QObject(parent), m_slots(joystickSlots), m_device(device), m_ticks(ticks)
{
    const int id = m_slots.take();
    if (id < 0)
        throw ENLDJoystickError(
            QStringLiteral("Not enough joysticks available for another TNLDJoystick instance. Maximum joystick "
                           "count is two."));
    FID = id;
    FInterval = 40;
    FRepeatButtonDelay = 350;
    FRepeatMoveDelay = 350;
    connect(&m_timer, &QTimer::timeout, this, &TNLDJoystick::HandleWindowMessage);
    // A missing or unusable device leaves the component inactive instead of failing construction.
    FActive = openDevice(FAdvanced);
}

TNLDJoystick::~TNLDJoystick()
{
    setActive(false);
    m_device.close(FID);
    m_slots.release(FID);
}

void TNLDJoystick::setActive(bool value)
{
    if (value == FActive)
        return;
    if (value) {
        FActive = openDevice(FAdvanced);
    } else {
        stopDevice();
        FActive = false;
    }
}

void TNLDJoystick::setAdvanced(bool value)
{
    if (value == FAdvanced)
        return;
    if (FActive) {
        // Reopen in the wanted mode at once (also when leaving polled mode, so that events keep
        // coming); the device decides whether polled mode is granted.
        if (!openDevice(value)) {
            // If reopening fails, the wanted mode is still recorded, so a later setActive(true)
            // tries it. If reopening succeeds, openDevice decides FAdvanced.
            stopDevice();
            FAdvanced = value;
            FActive = false;
        }
    } else {
        FAdvanced = value;
    }
}

void TNLDJoystick::setPollingInterval(quint32 value)
{
    if (value == FInterval)
        return;
    // An interval applies only in polled mode. Zero or capture mode stores 0, and startTimer then
    // runs at MinTimerMs if polled mode is entered later.
    if (value == 0 || !FAdvanced) {
        FInterval = 0;
        return;
    }
    JoyDeviceCaps caps;
    // Clamped to the device's period limits when they are known and consistent; for example, 5
    // with limits 10..1000 becomes 10.
    if (m_device.capabilities(FID, caps) && caps.periodMax >= caps.periodMin)
        value = qBound(caps.periodMin, value, caps.periodMax);
    FInterval = value;
    // An inactive component must not start polling a device it has not opened.
    if (FActive)
        startTimer();
}

void TNLDJoystick::setThresholdFactor(double value)
{
    if (value == FThreshold)
        return;
    // The factor is a fraction of the positive X range. For example, 0.1 with XUp 32767 sets a raw
    // threshold of 3277 (rounded), and FThreshold then reads back as 3277 / 32767.
    value = qBound(0.0, value, 1.0);
    FThreshold = value;
    m_device.setThreshold(FID, static_cast<quint32>(std::nearbyint(FRanges.XUp * value)));
    quint32 readBack = 0;
    // Reading back keeps FThreshold at what the device actually uses. With XUp 0, or no opened
    // device, the clamped factor stays.
    if (FRanges.XUp > 0 && m_device.threshold(FID, readBack))
        FThreshold = static_cast<double>(readBack) / FRanges.XUp;
}

// Below-centre readings are scaled by down and above-centre readings by up, so each side reaches
// -1 or 1 at its own limit. For example, with centre 32768, reading 0 gives -1 and 65535 gives 1.
// A zero range gives 0 instead of dividing by zero.
double TNLDJoystick::relativePosition(quint16 p, quint16 c, quint16 down, quint16 up)
{
    const double offset = static_cast<double>(p) - static_cast<double>(c);
    if (p < c)
        return down == 0 ? 0.0 : offset / down;
    return up == 0 ? 0.0 : offset / up;
}

// Any earlier capture and timer are stopped first, so no event from the previous mode arrives
// while the device is reopened.
bool TNLDJoystick::openDevice(bool wantPolled)
{
    m_device.releaseCapture(FID);
    m_timer.stop();

    JoyDeviceReading centred;
    if (FID >= m_device.deviceCount() || !m_device.open(FID) || !m_device.readPosition(FID, centred, true))
        return false;
    JoyDeviceCaps caps;
    if (!m_device.capabilities(FID, caps))
        return false;
    FAxisCount = qMin(caps.numAxes, caps.maxAxes);
    FButtonCount = qMin(caps.numButtons, caps.maxButtons);

    // Axes, limits and ranges are reset, so reopening a different device leaves no stale axis
    // behind.
    FAxises = {axX, axY};
    FCenter = TJoyAbsPos();
    FMin = TJoyAbsPos();
    FMax = TJoyAbsPos();
    FRanges = TJoyRanges();
    if (!setupAxis(centred.x, caps.xMin, caps.xMax, FCenter.X, FMin.X, FMax.X, FRanges.XDown, FRanges.XUp) ||
        !setupAxis(centred.y, caps.yMin, caps.yMax, FCenter.Y, FMin.Y, FMax.Y, FRanges.YDown, FRanges.YUp))
        return false;
    if (caps.hasZ) {
        if (!setupAxis(centred.z, caps.zMin, caps.zMax, FCenter.Z, FMin.Z, FMax.Z, FRanges.ZDown, FRanges.ZUp))
            return false;
        FAxises.insert(axZ);
    }

    // Fresh repeat state for the newly opened device.
    FProcessedButtonOnce = false;
    FProcessedMoveOnce = false;
    FPrevPos = TJoyRelPos();

    // Capture mode is used when polled mode is not wanted, or when capture can report everything
    // the device has (4 buttons, 3 axes). FAdvanced records the mode actually chosen.
    if (!wantPolled || (FButtonCount <= 4 && FAxisCount <= 3)) {
        FAdvanced = false;
        FHasPOV = false;
        m_device.setCapture(FID);
        // In capture mode the timer only pumps queued changes, at the fixed CapturePumpMs rather
        // than FInterval.
        m_timer.start(static_cast<int>(CapturePumpMs));
        return true;
    }

    FAdvanced = true;
    // R, U and V are set up only in polled mode, because capture reports just X, Y and Z.
    if (caps.hasR) {
        if (!setupAxis(centred.r, caps.rMin, caps.rMax, FCenter.R, FMin.R, FMax.R, FRanges.RDown, FRanges.RUp))
            return false;
        FAxises.insert(axR);
    }
    if (caps.hasU) {
        if (!setupAxis(centred.u, caps.uMin, caps.uMax, FCenter.U, FMin.U, FMax.U, FRanges.UDown, FRanges.UUp))
            return false;
        FAxises.insert(axU);
    }
    if (caps.hasV) {
        if (!setupAxis(centred.v, caps.vMin, caps.vMax, FCenter.V, FMin.V, FMax.V, FRanges.VDown, FRanges.VUp))
            return false;
        FAxises.insert(axV);
    }
    FHasPOV = caps.hasPOV;
    // A hat at rest when the device opens is no change to report.
    FPrevPOV = JoyDeviceReading::PovCentred;
    startTimer();
    return true;
}

void TNLDJoystick::stopDevice()
{
    m_device.releaseCapture(FID);
    m_timer.stop();
}

void TNLDJoystick::startTimer()
{
    m_timer.stop();
    // A zero period would spin; the platform timer never fired faster than this either.
    m_timer.start(static_cast<int>(qMax(FInterval, MinTimerMs)));
    if (!m_timer.isActive())
        throw ENLDJoystickError(QStringLiteral("Not enough timers available for joystick support"));
}

void TNLDJoystick::HandleWindowMessage()
{
    if (!FActive)
        return;
    if (FAdvanced) {
        PollDevice();
        return;
    }
    const QVector<JoyChangeEvent> events = m_device.pumpEvents(FID);
    for (const JoyChangeEvent& event : events) {
        HandleCaptureMessage(event);
        if (!FActive) // a handler switched the component off
            return;
    }
    // In capture mode an unplugged device is noticed only here, after the queued events have been
    // passed on.
    if (!m_device.attached(FID))
        deviceLost();
}

void TNLDJoystick::HandleCaptureMessage(const JoyChangeEvent& event)
{
    switch (event.kind) {
    case JoyChangeEvent::Move: {
        // Starting from FPrevPos keeps the axes missing from this event (Z for a stick move, X and
        // Y for a Z move) at their last values.
        TJoyRelPos pos = FPrevPos;
        pos.X = relativePosition(event.x, FCenter.X, FRanges.XDown, FRanges.XUp);
        pos.Y = relativePosition(event.y, FCenter.Y, FRanges.YDown, FRanges.YUp);
        FPrevPos = pos;
        RaiseMove(pos, MaskToButtons(event.buttons));
        break;
    }
    case JoyChangeEvent::ZMove: {
        TJoyRelPos pos = FPrevPos;
        pos.Z = relativePosition(event.z, FCenter.Z, FRanges.ZDown, FRanges.ZUp);
        FPrevPos = pos;
        RaiseMove(pos, MaskToButtons(event.buttons));
        break;
    }
    case JoyChangeEvent::ButtonDown:
        RaiseButtonDown(MaskToButtons(event.buttons));
        break;
    case JoyChangeEvent::ButtonUp:
        RaiseButtonUp(MaskToButtons(event.buttons));
        break;
    }
}

TJoyRelPos TNLDJoystick::relativePositions(const JoyDeviceReading& reading) const
{
    TJoyRelPos pos;
    pos.X = relativePosition(reading.x, FCenter.X, FRanges.XDown, FRanges.XUp);
    pos.Y = relativePosition(reading.y, FCenter.Y, FRanges.YDown, FRanges.YUp);
    if (FAxises.contains(axZ))
        pos.Z = relativePosition(reading.z, FCenter.Z, FRanges.ZDown, FRanges.ZUp);
    if (FAxises.contains(axR))
        pos.R = relativePosition(reading.r, FCenter.R, FRanges.RDown, FRanges.RUp);
    if (FAxises.contains(axU))
        pos.U = relativePosition(reading.u, FCenter.U, FRanges.UDown, FRanges.UUp);
    if (FAxises.contains(axV))
        pos.V = relativePosition(reading.v, FCenter.V, FRanges.VDown, FRanges.VUp);
    return pos;
}

// At rest: every axis within the threshold of its centre (exactly centred with no threshold set).
bool TNLDJoystick::insideThreshold(const TJoyRelPos& pos) const
{
    for (double v : {pos.X, pos.Y, pos.Z, pos.R, pos.U, pos.V}) {
        if (std::fabs(v) > FThreshold)
            return false;
    }
    return true;
}

void TNLDJoystick::PollDevice()
{
    JoyDeviceReading reading;
    // A failed read ends the component only when the device is gone; otherwise the next tick tries
    // again.
    if (!m_device.readPosition(FID, reading, false)) {
        if (!m_device.attached(FID))
            deviceLost();
        return;
    }
    const TJoyButtons buttons = MaskToButtons(reading.buttons);
    const TJoyRelPos pos = relativePositions(reading);

    const quint32 now = m_ticks.tickMs();
    // Both ticks advance only while their control is at rest, so a held button or deflection is
    // reported at once and then on every poll after its delay. For example, with 350 ms delays and
    // 40 ms polls, reports come at 0 ms and then from about 360 ms on every tick.
    const bool buttonDue = due(now, FPrevButtonTick, FRepeatButtonDelay);
    const bool moveDue = due(now, FPrevMoveTick, FRepeatMoveDelay);

    if (reading.buttons == 0) {
        FPrevButtonTick = now;
        FProcessedButtonOnce = false;
    } else if (buttonDue || !FProcessedButtonOnce) {
        RaiseButtonDown(buttons);
        FProcessedButtonOnce = true;
        if (!FActive)
            return;
    }

    if (insideThreshold(pos)) {
        FPrevMoveTick = now;
        // The stick has come back to rest after a reported deflection: say so once, so that
        // whatever it drives stops instead of keeping the last deflection.
        if (FProcessedMoveOnce) {
            FProcessedMoveOnce = false;
            RaiseMove(TJoyRelPos(), buttons);
            if (!FActive)
                return;
        }
    } else if (moveDue || !FProcessedMoveOnce) {
        RaiseMove(pos, buttons);
        FProcessedMoveOnce = true;
        if (!FActive)
            return;
    }

    // The hat is reported only when it changes, including its return to PovCentred; it is never
    // repeated.
    if (FHasPOV && reading.pov != FPrevPOV) {
        FPrevPOV = reading.pov;
        RaisePOVChanged(reading.pov);
    }
}

// The device is closed and the component switched off. A last move with every axis at 0 and no
// buttons tells receivers to stop whatever the stick drove.
void TNLDJoystick::deviceLost()
{
    stopDevice();
    m_device.close(FID);
    FActive = false;
    FProcessedMoveOnce = false;
    FPrevPos = TJoyRelPos();
    RaiseMove(TJoyRelPos(), TJoyButtons());
}

// Bit i-1 becomes button number i. Capture mode looks only at bits 0..3, polled mode at all 32;
// for example, mask 0x5 gives buttons {1, 3}.
TJoyButtons TNLDJoystick::MaskToButtons(quint32 mask) const
{
    const int count = FAdvanced ? 32 : 4;
    TJoyButtons buttons;
    for (int i = 1; i <= count; ++i) {
        if (mask & (quint32(1) << (i - 1)))
            buttons.insert(i);
    }
    return buttons;
}

void TNLDJoystick::RaiseButtonDown(TJoyButtons buttons)
{
    emit OnButtonDown(buttons);
}

void TNLDJoystick::RaiseButtonUp(TJoyButtons buttons)
{
    emit OnButtonUp(buttons);
    if (FSuspendScreensaver)
        m_device.resetScreenSaverIdle();
}

void TNLDJoystick::RaiseMove(const TJoyRelPos& joyPos, TJoyButtons buttons)
{
    emit OnMove(joyPos, buttons);
    if (FSuspendScreensaver)
        m_device.resetScreenSaverIdle();
}

void TNLDJoystick::RaisePOVChanged(quint32 pov)
{
    // Hundredths of a degree become degrees: 4500 raises 45.0, and PovCentred raises 655.35.
    emit OnPOVChanged(static_cast<float>(pov) / 100.0f);
    if (FSuspendScreensaver)
        m_device.resetScreenSaverIdle();
}
