#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class LogFile;
class MessageBoxes;
class QPixmap;
class RobotSender;
struct ControllerState;

namespace Ui {
class changePasswordForm;
}

// Lets the signed-in operator change their own robot password: current password and the new
// one twice, sent as one message once the dialog has closed with matching entries.
class TchangePasswordForm : public QDialog
{
    Q_OBJECT

public:
    // userName: the name the operator signed in with (the main window's UserName field);
    // picture: the robot shown beside the entries.
    TchangePasswordForm(MessageBoxes& boxes, RobotSender& sender, LogFile& log, std::function<QString()> userName,
                        const QPixmap& picture, QWidget* parent = nullptr);
    ~TchangePasswordForm() override;

    // Runs the dialog modally; exec() unless replaced (tests drive the dialog from here).
    void setModalRunner(std::function<void(TchangePasswordForm&)> run) { m_runModal = std::move(run); }

    // Menu item "Change Password": opens the dialog and, after a confirmed change, sends it.
    // A link failure is logged and thrown on (ELinkError) to the general error handler.
    void ChangePassword1Click();

    void formLoad();
    void oKBtnClick();
    void cancelButtonClick();

    // The confirmed "current:new" of this opening, empty when nothing is to be sent.
    QString passWord() const;
    // The robot answered the last change sent: accepted, its new password is handed out;
    // refused, it is forgotten. Either way the change is over, so a later answer (a stray
    // repeat) finds nothing: nullopt, as when no change was waiting for an answer.
    std::optional<QString> robotAnswered(bool accepted);

protected:
    void reject() override;

private:
    // False, after a box naming the character, when the message cannot carry an entry.
    bool carried();

    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    LogFile& m_log;
    std::function<QString()> m_userName;
    std::function<void(TchangePasswordForm&)> m_runModal;
    const std::unique_ptr<Ui::changePasswordForm> ui;
    bool m_confirmed = false;
    QString m_oldPassword;
    QString m_newPassword;
    std::optional<QString> m_sentPassword;
};
