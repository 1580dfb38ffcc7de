#pragma once

#include <QObject>
#include <QString>

#include <functional>

class LogFile;
class QAbstractButton;
class QSlider;
class RobotSender;
struct ControllerState;

// The laser pointer. While it is on the controller is in fine aiming: the pan and tilt sliders
// span 0..180 instead of 0..60, and switching rescales them so the head stays where it is.
class Laser : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QAbstractButton* laserButton = nullptr;
        QSlider* panBar = nullptr;
        QSlider* tiltBar = nullptr;
    };

    using StatusDisplay = std::function<void(const QString& text, bool transient)>;

    Laser(const Widgets& widgets, ControllerState& state, RobotSender& sender, const LogFile& log,
          StatusDisplay statusBarDisplay, QObject* parent = nullptr);

    // Connects laserButton's click to laserButtonClick. Call once.
    void connectWidgets();

    void laserButtonClick() { lasertoggle(); }
    // Switches the laser over; does nothing for a robot without a laser.
    void lasertoggle();

    // Slider rescaling only; laserOn must already hold the new state, so the commands the
    // slider changes send use the new range.
    void fineAimingOn();
    void fineAimingOff();

    // The button's look: red and bold while the laser is on, black and regular otherwise.
    void showLaserState(bool on);

private:
    Widgets m_w;
    ControllerState& m_state;
    RobotSender& m_sender;
    const LogFile& m_log;
    StatusDisplay m_status;
};
