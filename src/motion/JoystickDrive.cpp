#include "motion/JoystickDrive.h"

#include "motion/CameraHead.h"
#include "motion/DriveHold.h"
#include "motion/Laser.h"
#include "motion/WheelMix.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"

#include <QSlider>
#include <QWidget>

JoystickDrive::JoystickDrive(const Widgets& widgets, ControllerState& state, CameraHead& camera, Laser& laser,
                             QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_camera(camera), m_laser(laser)
{
}

void JoystickDrive::connectJoystick(TNLDJoystick& joystick)
{
    connect(&joystick, &TNLDJoystick::OnButtonDown, this, &JoystickDrive::JoyStickButtonDown);
    connect(&joystick, &TNLDJoystick::OnMove, this, &JoystickDrive::JoyStickMove);
}

// Each button is tested on its own, so several held together all act, in this order. The tilt
// steps are single slider steps in fine aiming too.
void JoystickDrive::JoyStickButtonDown(TJoyButtons buttons)
{
    if (buttons.contains(1))
        m_laser.lasertoggle();
    if (buttons.contains(2))
        m_w.tiltBar->setValue(m_w.tiltBar->value() + 1);
    if (buttons.contains(3)) {
        if (buttons.contains(2))
            m_camera.CenterClick();
        else
            m_w.tiltBar->setValue(m_w.tiltBar->value() - 1);
    }
    if (buttons.contains(4))
        m_w.panBar->setValue(m_w.panBar->value() - 1);
    if (buttons.contains(5))
        m_w.panBar->setValue(m_w.panBar->value() + 1);
}

void JoystickDrive::JoyStickMove(const TJoyRelPos& joyPos, TJoyButtons)
{
    // The component reports the stick's return to rest, and a device that went away, as a
    // centred move. Stop whatever the session: the mix itself can leave a wheel at ±1 there at
    // display scales other than 1.
    const bool centred = joyPos.X == 0 && joyPos.Y == 0;
    if (centred) {
        m_state.leftWheel = 0;
        m_state.rightWheel = 0;
    }
    if (!m_state.robotConnected) {
        if (centred)
            m_lastX = m_lastY = 0;
        return;
    }
    if (joyPos.X == m_lastX && joyPos.Y == m_lastY)
        return;
    m_lastX = joyPos.X;
    m_lastY = joyPos.Y;
    freshDriveInput(m_state.linkStalled, m_state.driveHeld);

    // The stick spans the same scaled pad the mix centres on: X = -1 is the pad's left edge,
    // Y = -1 its top edge (forward), whatever the display scale.
    const int hw = roundEven(110 * m_state.scaleFactor);
    const int hh = roundEven(80 * m_state.scaleFactor);
    const int px = roundEven(hw * joyPos.X) + hw;
    const int py = roundEven(hh * joyPos.Y) + hh;
    placeKnob(px, py);
    // A stick that lands on the pad's centre stands still: at some scales the mix's own rounding
    // leaves a slow spin there.
    if (px == hw && py == hh) {
        m_state.leftWheel = 0;
        m_state.rightWheel = 0;
        return;
    }
    const WheelMix::Wheels wheels = WheelMix::mix(px, py, m_state.scaleFactor, m_state.padSensitivity,
                                                  WheelMix::Clamp::None, WheelMix::Offsets::Double);
    m_state.leftWheel = wheels.left;
    m_state.rightWheel = wheels.right;
}

// The knob stays shown afterwards; only a pad release or leaving the drive view hides it.
void JoystickDrive::placeKnob(int px, int py)
{
    if (!m_w.Image4)
        return;
    // px, py are scaled pad pixels; the knob's offsets from the point scale with the pad.
    const double s = m_state.scaleFactor;
    const int left = px < 0 ? 0 : (px > 220 * s ? roundEven(213 * s) : roundEven(px - 6 * s));
    const int top = py < 0 ? 0 : (py > 160 * s ? roundEven(154 * s) : roundEven(py - 2 * s));
    m_w.Image4->show();
    m_w.Image4->raise();
    m_w.Image4->move(left, top);
    if (m_w.window)
        m_w.window->update();
}
