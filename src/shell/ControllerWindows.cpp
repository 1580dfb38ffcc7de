/*
 * Creates the main window first and then each dialog in a fixed order, and hands each dialog to
 * the main window, its robot list or a hosted part through a setter. The destructor undoes that
 * wiring before it destroys the dialogs. Every dialog is built from the main window's sender, log,
 * settings file or widgets, so none can exist before FormCreate succeeds. The main window itself
 * is destroyed last, as the first member declared.
 */
#include "shell/ControllerWindows.h"

#include "ui_Unit2.h"

#include "dialogs/HelpPage.h"
#include "dialogs/SettingsReplies.h"
#include "dialogs/adminSetting.h"
#include "dialogs/avPlayer.h"
#include "dialogs/changePassword.h"
#include "dialogs/emailSetting.h"
#include "dialogs/securitySetting.h"
#include "dialogs/wifiList.h"
#include "files/addBot.h"
#include "link/LinkAccount.h"
#include "shell/Artwork.h"

#include <QGuiApplication>
#include <QScreen>

ControllerWindows::ControllerWindows(ControllerState& state, MessageBoxes& boxes, const Clock& clock, ProgramExit exit,
                                     TForm2::LinkFactory linkFactory, TForm2::Options options)
    : m_state(state), m_boxes(boxes), m_clock(clock), m_exit(std::move(exit)), m_linkFactory(std::move(linkFactory)),
      m_options(std::move(options))
{
}

ControllerWindows::~ControllerWindows()
{
    // The dialogs go before the main window, which the parts hosted there refer to.
    if (m_form2) {
        // These pointers are cleared before the dialogs they name are destroyed, so the form never
        // holds a freed dialog in between.
        m_form2->setSettingsReplies(nullptr);
        m_form2->setRemoteDialogs({});
        m_form2->setHelpDialog(nullptr);
    }
    // SettingsReplies holds references to the security and e-mail dialogs, so it goes before both
    // of them.
    m_settingsReplies.reset();
    m_securityDialog.reset();
    m_emailDialog.reset();
    m_playerDialog.reset();
    m_settingsDialog.reset();
    m_wifiDialog.reset();
    m_changePassword.reset();
    m_pagesDlg.reset();
    // The robot list's pointer to the add dialog is cleared before that dialog is destroyed. If
    // create stopped early, these resets act on null pointers and do nothing.
    if (m_form2)
        m_form2->robotList().setAddDialog(nullptr);
    m_addDialog.reset();
}

bool ControllerWindows::create()
{
    // 1. The main window; its start-up runs before any dialog exists.
    m_form2 = std::make_unique<TForm2>(m_state, m_boxes, m_clock, m_exit, m_linkFactory, m_options);
    // On false no dialog is made, and the caller gets false so it can end the run.
    if (!m_form2->FormCreate())
        return false;
    // This needs the main window's log and status bar, so it only runs after a successful
    // FormCreate.
    reportExposedLinkAccount();

    // 2. The add-robot dialog, used by the robot list.
    m_addDialog = std::make_unique<TOKHelpBottomDlg>(m_boxes);
    m_form2->robotList().setAddDialog(m_addDialog.get());

    // 3. The help pages, with the version the main window shows.
    m_pagesDlg = std::make_unique<TPagesDlg>(m_state, m_boxes);
    // The version text is copied once, at creation.
    m_pagesDlg->setVersionText(m_form2->widgets().revNo->text());
    m_form2->setHelpDialog(m_pagesDlg.get());

    // 4. Password change, 5. Wi-Fi selector, 6. settings, 7. video player.
    TForm2& form2 = *m_form2;
    Ui::TForm2& ui = form2.widgets();
    // The lambda reads UserName each time it is called, so it uses the name typed at that moment.
    // The ui it captures belongs to the main window, which outlives this dialog.
    m_changePassword = std::make_unique<TchangePasswordForm>(m_boxes, form2.sender(), form2.log(),
                                                             [&ui] { return ui.UserName->text(); }, Artwork::robot());
    m_wifiDialog =
        std::make_unique<TwifiDialog>(m_state, m_boxes, form2.sender(), form2.log(), form2.statusDisplay(), ui.wifipanel);
    m_settingsDialog = std::make_unique<TOKRightDlg>(m_state, m_boxes, form2.sender(), form2.settingsFile());
    m_playerDialog = std::make_unique<TOKRightDlg12>(m_state, form2.sender(), form2.settingsFile(), form2.log());
    form2.setRemoteDialogs({m_changePassword.get(), m_wifiDialog.get(), m_settingsDialog.get(), m_playerDialog.get()});

    // 8. E-mail settings, 9. security settings, and the robot's replies that open them.
    m_emailDialog = std::make_unique<TOKRightDlg2>(m_state, m_boxes, m_form2->sender(), m_form2->log());
    m_securityDialog = std::make_unique<TOKRightDlg1>(m_state, m_boxes, m_form2->sender(), m_form2->log());
    // The security and e-mail dialogs are created first because SettingsReplies takes them by
    // reference.
    m_settingsReplies = std::make_unique<SettingsReplies>(m_state, m_boxes, m_form2->sender(), *m_securityDialog,
                                                          *m_emailDialog, m_form2->statusDisplay());
    m_form2->setSettingsReplies(m_settingsReplies.get());
    return true;
}

void ControllerWindows::reportExposedLinkAccount()
{
    // Said once per run, where the operator looks first; the file stays usable.
    if (!LinkAccount::readableByOthers(QString::fromLatin1(LinkAccount::FileName)))
        return;
    // The log gets the full advice. The status bar gets a shorter form that is not transient
    // (false), so it stays on screen.
    m_form2->writelogfile(QStringLiteral("link.ini can be read by other users of this computer, and it holds the "
                                         "link account's password: make it readable by its owner only "
                                         "(chmod 600 link.ini)"));
    m_form2->statusBarDisplay(QStringLiteral("link.ini can be read by other users: chmod 600 link.ini"), false);
}

void ControllerWindows::showMainWindow()
{
    // With no primary screen the window is shown wherever it already is. For an 800x600 window on
    // a 1920x1040 available area at the origin, the centre is (959,519) and the top-left is
    // (560,220).
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), m_form2->size());
        frame.moveCenter(screen->availableGeometry().center());
        m_form2->move(frame.topLeft());
    }
    m_form2->show();
}
