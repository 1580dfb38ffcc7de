#pragma once

#include "joystick/VAZJoystick.h"

#include <QObject>

class CameraHead;
class Laser;
class QSlider;
class QWidget;
struct ControllerState;

// Driving with a game controller: the stick sets the wheel values through the drive pad's wheel
// mix (the next drive tick sends them), the buttons work the laser and the camera head. When the
// stick comes back to its centre, or the device goes away, the wheels stop: the robot must never
// keep driving on a deflection that is no longer there.
class JoystickDrive : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget* window = nullptr;  // repainted after the knob moves; may be null
        QWidget* Image4 = nullptr;  // the pad's knob, a child of window; may be null
        QSlider* panBar = nullptr;  // required
        QSlider* tiltBar = nullptr; // required
    };

    JoystickDrive(const Widgets& widgets, ControllerState& state, CameraHead& camera, Laser& laser,
                  QObject* parent = nullptr);

    // Connects the component's button-down and move events to the handlers below. Call once.
    void connectJoystick(TNLDJoystick& joystick);

    void JoyStickButtonDown(TJoyButtons buttons);
    void JoyStickMove(const TJoyRelPos& joyPos, TJoyButtons buttons);

    // The stick position last acted on; (0, 0) at start.
    double lastStickX() const { return m_lastX; }
    double lastStickY() const { return m_lastY; }

private:
    void placeKnob(int px, int py);

    Widgets m_w;
    ControllerState& m_state;
    CameraHead& m_camera;
    Laser& m_laser;
    double m_lastX = 0;
    double m_lastY = 0;
};
