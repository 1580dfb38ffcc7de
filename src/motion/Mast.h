#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAbstractButton;
class QSlider;
class QTabWidget;
class QTimer;
class QWidget;
class RobotSender;
struct ControllerState;

// The motorised mast: one slider whose every change sends the mast height, except the change
// that only takes over the position the robot reports after a (re)connection (mastBarSync),
// and three stored positions recalled with a click and stored by a 3-second hold.
class Mast : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QSlider* mastControlBar = nullptr;
        QAbstractButton* mast1 = nullptr;
        QAbstractButton* mast2 = nullptr;
        QAbstractButton* Button4 = nullptr; // "M3"
        QTimer* mastTimer = nullptr;        // 3000 ms, hold time of a memory button
        QTabWidget* PageControl1 = nullptr;
        QWidget* TabSheet2 = nullptr; // the "Mast Control" page of PageControl1
    };

    using StatusDisplay = std::function<void(const QString& text, bool transient)>;
    using ReloadBotFile = std::function<void(int index)>;

    Mast(const Widgets& widgets, ControllerState& state, RobotSender& sender, StatusDisplay statusBarDisplay,
         ReloadBotFile reloadBotFile, QObject* parent = nullptr);

    // Connects the slider, the three buttons and mastTimer to the handlers below. Call once.
    void connectWidgets();

    // Link failures are not caught: they reach the general error handler.
    void mastControlBarChange();

    void MastMemoryDown(int n);
    void MastMemoryUp(int n);
    void Mast1Down() { MastMemoryDown(1); }
    void Mast2Down() { MastMemoryDown(2); }
    void Mast3Down() { MastMemoryDown(3); }
    void Mast1Up() { MastMemoryUp(1); }
    void Mast2Up() { MastMemoryUp(2); }
    void Mast3Up() { MastMemoryUp(3); }
    void mastTimerTimer();
    // Moves the mast to stored position n (1..3).
    void recall(int n);

    // The robot's mast position report: taken over only while mastBarSync is set, without
    // sending it back. Returns whether the slider was synchronised.
    bool mastPositionReport(int position);

    // Shows or hides the "Mast Control" tab (from the robot's capabilities).
    void setMastTabVisible(bool visible);

private:
    Widgets m_w;
    ControllerState& m_state;
    RobotSender& m_sender;
    StatusDisplay m_status;
    ReloadBotFile m_reloadBotFile;
    int m_heldSlot = 0; // the memory button last pressed
};
