#pragma once

#include "motion/DriveHold.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class Clock;
class LogFile;
class QAbstractButton;
class QLabel;
class QSlider;
class QTimer;
class QWidget;
class RobotSender;
struct ControllerState;

// The on-screen drive pad and the 250 ms drive tick. The mouse only sets the two wheel values;
// the tick sends them (with the link-delay probe) four times a second while the drive view is up.
// A drag ends when the operator lets go, and also when the window loses activation or the pad
// loses the mouse grab: the robot must not keep driving on a hand that is no longer there. Nor
// on a link that stalls: see DriveHold.
class DrivePad : public QObject
{
    Q_OBJECT

public:
    // The main window's widgets this object drives. window, Image1 and Image4 are required;
    // Image4 must be a child of window (its position is in the window's client area).
    struct Widgets
    {
        QWidget* window = nullptr;
        QLabel* Image1 = nullptr;          // the pad
        QLabel* Image4 = nullptr;          // the knob, 20 x 20
        QSlider* panBar = nullptr;         // moved by the auto-centre option; may be null
        QTimer* Timer1 = nullptr;          // 250 ms drive tick; may be null
        QAbstractButton* SignIn = nullptr; // enabled again when the link fails; may be null
        QLabel* connectionDelayLabel = nullptr; // shows a stalled link; may be null
    };

    using StatusDisplay = std::function<void(const QString& text, bool transient)>;
    using ViewAction = std::function<void()>;
    using CursorMover = std::function<void(const QPoint& global)>;

    DrivePad(const Widgets& widgets, ControllerState& state, RobotSender& sender, const LogFile& log,
             const Clock& clock, StatusDisplay statusBarDisplay, ViewAction disableDriveView,
             QObject* parent = nullptr);

    // Connects Timer1 and installs the event filters on the pad and the window. Call once.
    void connectWidgets();
    // Moves the system pointer; QCursor::setPos unless replaced (tests).
    void setCursorMover(CursorMover mover) { m_moveCursor = std::move(mover); }

    // Pad mouse events, X and Y in pad pixels.
    void PadMouseDown(Qt::MouseButton button, int X, int Y);
    void PadMouseMove(int X, int Y);
    void PadMouseUp(Qt::MouseButton button, int X, int Y);
    void Timer1Timer();

    // For entering the drive view: the knob at its rest position.
    void placeKnobAtRest();
    // Ends a drag without sending (the pad went away): grab released, knob hidden, wheels 0.
    void cancelDrag();
    // Leaving the drive view: the drag ends and a hold of a stalled link is forgotten.
    void leaveDriveView();
    // Around a wait that blocks the event loop: see DriveHold::blockingBegins.
    void blockingWaitBegins() { m_hold.blockingBegins(); }
    void blockingWaitEnds() { m_hold.blockingEnds(); }

    QPoint padCentrePoint() const { return m_padCentrePoint; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The operator's hand is gone mid-drag: stop as a release does.
    void dragLost();
    // A drag from before the robot answered again ends: it may not release the hold.
    void endHeldDrag();
    void linkFailed();
    // Status line and delay label for a change of the hold; true when the tick must stop here.
    bool showHoldChange(DriveHold::Change change);
    int scaled(double value) const;

    Widgets m_w;
    ControllerState& m_state;
    RobotSender& m_sender;
    const LogFile& m_log;
    const Clock& m_clock;
    StatusDisplay m_status;
    ViewAction m_disableDriveView;
    CursorMover m_moveCursor;
    QPoint m_padCentrePoint;
    DriveHold m_hold;
};
