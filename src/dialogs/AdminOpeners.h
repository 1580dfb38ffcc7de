#pragma once

#include <QObject>
#include <QString>

#include <functional>

class LogFile;
class QTimer;
class RobotSender;
class TOKRightDlg;
struct ControllerState;

// The main window's ways into the settings dialog: the controller-only opening, and the
// administrator opening that asks the robot for its users first and opens the dialog once they
// have arrived.
class AdminOpeners : public QObject
{
    Q_OBJECT

public:
    // The main window's status line: text, transient.
    using StatusBarDisplay = std::function<void(const QString& text, bool transient)>;

    // Runs userTimerTrigger on every tick of userTimer (500 ms, stopped at start).
    AdminOpeners(ControllerState& state, RobotSender& sender, LogFile& log, TOKRightDlg& dialog, QTimer& userTimer,
                 StatusBarDisplay statusBarDisplay, QObject* parent = nullptr);

    // "Settings" in the main view's menu: the controller settings alone.
    void Settings1Click();
    // "Settings" in the drive view's menu: administrators get the robot's users too.
    void Settings2Click();
    // One userTimer tick: opens the dialog once the user list has arrived, then writes back.
    void userTimerTrigger();

private:
    ControllerState& m_state;
    RobotSender& m_sender;
    LogFile& m_log;
    TOKRightDlg& m_dialog;
    QTimer& m_userTimer;
    StatusBarDisplay m_statusBarDisplay;
};
