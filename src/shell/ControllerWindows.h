#pragma once

#include "core/ProgramExit.h"
#include "shell/Unit2.h"

#include <memory>

struct ControllerState;
class Clock;
class MessageBoxes;
class SettingsReplies;
class TOKHelpBottomDlg;
class TOKRightDlg1;
class TOKRightDlg2;
class TPagesDlg;
class TchangePasswordForm;
class TOKRightDlg;
class TOKRightDlg12;
class TwifiDialog;

// Every window of the controller, each created once at start, in one fixed order, and kept for
// the whole run.
class ControllerWindows
{
public:
    ControllerWindows(ControllerState& state, MessageBoxes& boxes, const Clock& clock, ProgramExit exit,
                      TForm2::LinkFactory linkFactory, TForm2::Options options = {});
    ~ControllerWindows();

    // Creates the windows in order. False when the main window's start-up ends the program; the
    // later windows are then not created.
    bool create();
    // Shows the main window at the centre of the screen.
    void showMainWindow();

    TForm2* Form2() const { return m_form2.get(); }
    TOKHelpBottomDlg* OKHelpBottomDlg() const { return m_addDialog.get(); }
    TPagesDlg* PagesDlg() const { return m_pagesDlg.get(); }
    TOKRightDlg2* OKRightDlg2() const { return m_emailDialog.get(); }
    TOKRightDlg1* OKRightDlg1() const { return m_securityDialog.get(); }
    TchangePasswordForm* changePasswordForm() const { return m_changePassword.get(); }
    TwifiDialog* wifiDialog() const { return m_wifiDialog.get(); }
    TOKRightDlg* OKRightDlg() const { return m_settingsDialog.get(); }
    TOKRightDlg12* OKRightDlg12() const { return m_playerDialog.get(); }

private:
    // Logs and shows that link.ini, which holds the account's password, is open to other users.
    void reportExposedLinkAccount();

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    ProgramExit m_exit;
    TForm2::LinkFactory m_linkFactory;
    TForm2::Options m_options;

    // Declared in creation order; destroyed in reverse, the main window last.
    std::unique_ptr<TForm2> m_form2;
    std::unique_ptr<TOKHelpBottomDlg> m_addDialog;
    std::unique_ptr<TPagesDlg> m_pagesDlg;
    std::unique_ptr<TchangePasswordForm> m_changePassword;
    std::unique_ptr<TwifiDialog> m_wifiDialog;
    std::unique_ptr<TOKRightDlg> m_settingsDialog;
    std::unique_ptr<TOKRightDlg12> m_playerDialog;
    std::unique_ptr<TOKRightDlg2> m_emailDialog;
    std::unique_ptr<TOKRightDlg1> m_securityDialog;
    std::unique_ptr<SettingsReplies> m_settingsReplies;
};
