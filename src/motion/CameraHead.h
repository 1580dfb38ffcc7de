#pragma once

#include <QObject>
#include <QString>

#include <functional>

class LogFile;
class MessageBoxes;
class QAbstractButton;
class QAction;
class QSlider;
class QTimer;
class RobotLink;
class RobotSender;
struct ControllerState;

// The camera's pan-and-tilt head. The two sliders are the single source of the head's target:
// whatever moves them (buttons, keys, stored positions, the sweep, the laser's range switch),
// their change handlers send one command each. While the laser is on, both sliders span 0..180
// (fine aiming) instead of 0..60.
class CameraHead : public QObject
{
    Q_OBJECT

public:
    // The main window's widgets this object drives. The sliders are required; a button, timer or
    // the menu item may be null (nothing to connect or switch).
    struct Widgets
    {
        QSlider* panBar = nullptr;
        QSlider* tiltBar = nullptr;
        QAbstractButton* PanLeft = nullptr;
        QAbstractButton* PanRight = nullptr;
        QAbstractButton* TiltUp = nullptr;
        QAbstractButton* TiltDown = nullptr;
        QAbstractButton* Center = nullptr;
        QAbstractButton* M1 = nullptr;
        QAbstractButton* M2 = nullptr;
        QAbstractButton* M3 = nullptr;
        QTimer* mTimer = nullptr;         // 2500 ms, hold time of a memory button
        QTimer* sweepModeTimer = nullptr; // 750 ms, one sweep step
        QTimer* cameraTimer = nullptr;    // 5000 ms, video watchdog
        QAction* sweepModeButton = nullptr;
    };

    using StatusDisplay = std::function<void(const QString& text, bool transient)>;
    using ReloadBotFile = std::function<void(int index)>;

    CameraHead(const Widgets& widgets, ControllerState& state, RobotSender& sender, MessageBoxes& boxes,
               const LogFile& log, StatusDisplay statusBarDisplay, ReloadBotFile reloadBotFile,
               QObject* parent = nullptr);

    // Connects the widgets' signals to the handlers below (sliders, buttons, timers, menu item).
    // Call once; the handlers must not be connected a second time by hand.
    void connectWidgets();

    // Command values for a slider position; fine = the 0..180 range of fine aiming.
    static int panValue(int position, bool fine);
    static int tiltValue(int position, bool fine);

    void panBarChange();
    void tiltBarChange();

    void PanLeftClick();
    void PanRightClick();
    void TiltUpClick();
    void TiltDownClick();
    void CenterClick();

    // Memory buttons 1..3: a quick click recalls, holding past mTimer stores.
    void MemoryDown(int n);
    void MemoryUp(int n);
    void M1Down() { MemoryDown(1); }
    void M2Down() { MemoryDown(2); }
    void M3Down() { MemoryDown(3); }
    void M1Up() { MemoryUp(1); }
    void M2Up() { MemoryUp(2); }
    void M3Up() { MemoryUp(3); }
    void mTimerTimer();

    void sweepModeButtonClick();
    void sweepModeTimerTimer();
    // Stops the sweep without a status text (entering and leaving the drive view).
    void stopSweep();

    // The video watchdog of a call: started when the call becomes active, stopped at its end.
    void startWatchdog();
    void stopWatchdog();
    void cameraTimerTimer();
    void forceCameraClick();
    // Moves the head to stored position n (1..3), scaled for fine aiming.
    void recall(int n);

private:
    void setSweep(bool on);
    void store(int n);
    // Video status of the robot's call; throws ELinkError when there is no link or no such call.
    int videoStatusOfRobotCall() const;
    RobotLink& link() const;
    void guarded(const char* failureText, const std::function<void()>& step);

    Widgets m_w;
    ControllerState& m_state;
    RobotSender& m_sender;
    MessageBoxes& m_boxes;
    const LogFile& m_log;
    StatusDisplay m_status;
    ReloadBotFile m_reloadBotFile;
    int m_heldSlot = 0; // the memory button last pressed
};
