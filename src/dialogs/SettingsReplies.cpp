#include "dialogs/SettingsReplies.h"

#include "dialogs/emailSetting.h"
#include "dialogs/securitySetting.h"
#include "core/RobotSender.h"
#include "protocol/Messages.h"
#include "core/TextClip.h"
#include "core/ControllerState.h"
#include "core/MessageBoxes.h"

#include <utility>

namespace {
// What a box shows of a robot text: enough to read, never enough to freeze the window.
constexpr int boxTextChars = 400;
constexpr int boxTextLines = 12;

// Non-modal, so the robot can still be driven while the settings are edited.
void showNonModal(QDialog& dialog)
{
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}
} // namespace

SettingsReplies::SettingsReplies(ControllerState& state, MessageBoxes& boxes, RobotSender& sender,
                                 TOKRightDlg1& securityDialog, TOKRightDlg2& emailDialog,
                                 StatusBarDisplay statusBarDisplay)
    : m_state(state), m_boxes(boxes), m_sender(sender), m_securityDialog(securityDialog), m_emailDialog(emailDialog),
      m_statusBarDisplay(std::move(statusBarDisplay))
{
}

void SettingsReplies::securitySettingsReply(const QString& text)
{
    m_state.securitySettingsReply = text;
    // Announced once per opening: replies repeated while it is open would pile up boxes. A reply
    // that comes while the announcement is still open is stored only: the dialog is shown with
    // the newest reply once that box is closed.
    if (m_boxes.isOpen(securityBox))
        return;
    if (!m_securityDialog.isVisible())
        m_boxes.showOnce(securityBox, MessageBoxes::applicationTitle, QStringLiteral("Opening Security Setting"),
                         MessageBoxes::Icon::None);
    showNonModal(m_securityDialog);
}

void SettingsReplies::mailSettingReply(const QString& text)
{
    m_state.emailSettingsReply = text;
    if (m_boxes.isOpen(mailBox))
        return;
    if (!m_emailDialog.isVisible())
        m_boxes.showOnce(mailBox, MessageBoxes::applicationTitle,
                         QStringLiteral("Opening emailSetting") +
                             clipText(TOKRightDlg2::withPasswordMasked(text), boxTextChars, boxTextLines),
                         MessageBoxes::Icon::None);
    showNonModal(m_emailDialog);
}

void SettingsReplies::SecuitySettings1Click()
{
    if (!m_state.isAdmin)
        return;
    m_state.securitySettingsReply.clear();
    m_sender.send(Messages::securityRequest());
    if (m_statusBarDisplay)
        m_statusBarDisplay(QStringLiteral("Waiting for setting from velmorabot"), true);
}
