#pragma once

#include <QString>

#include <functional>

class MessageBoxes;
class RobotSender;
class TOKRightDlg1;
class TOKRightDlg2;
struct ControllerState;

// Where the robot's security and e-mail settings come in and where the operator asks for them:
// the dispatcher hands the replies here, the main window's menu item asks through here.
class SettingsReplies
{
public:
    // The main window's status line: text, transient.
    using StatusBarDisplay = std::function<void(const QString& text, bool transient)>;

    SettingsReplies(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, TOKRightDlg1& securityDialog,
                    TOKRightDlg2& emailDialog, StatusBarDisplay statusBarDisplay);

    // A robot text beginning with "%".
    void securitySettingsReply(const QString& text);
    // A robot text beginning with "MAILSETTING".
    void mailSettingReply(const QString& text);
    // The "SecuitySettings" menu item: asks the robot for its security settings.
    void SecuitySettings1Click();

private:
    static inline const QString securityBox = QStringLiteral("security settings");
    static inline const QString mailBox = QStringLiteral("e-mail settings");

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    TOKRightDlg1& m_securityDialog;
    TOKRightDlg2& m_emailDialog;
    StatusBarDisplay m_statusBarDisplay;
};
