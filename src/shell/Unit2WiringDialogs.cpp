// The remote administration dialogs and the main window's ways into them: the settings dialog
// and its openers, the Wi-Fi selector, the password change and the video player.
#include "shell/Unit2.h"

#include "ui_Unit2.h"

#include "dialogs/AdminOpeners.h"
#include "dialogs/adminSetting.h"
#include "dialogs/avPlayer.h"
#include "dialogs/changePassword.h"
#include "dialogs/wifiList.h"
#include "protocol/Dispatcher.h"
#include "shell/CallStatus.h"

#include <QAction>
#include <QPointer>

#include <optional>
#include <utility>

void TForm2::setRemoteDialogs(const RemoteDialogs& dialogs)
{
    // Unwire whatever was wired before: the connections end with their context object.
    delete m_remoteDialogLinks;
    m_remoteDialogLinks = nullptr;
    delete m_adminOpeners;
    m_adminOpeners = nullptr;
    m_wifiPanelClick = nullptr;
    for (const QMetaObject::Connection& c : std::exchange(m_remoteDialogReplies, {}))
        disconnect(c);
    m_dispatcher->setChangedPassword(nullptr);
    m_callStatus->setCloseRemoteSettings(nullptr);
    m_callStatus->setCloseVideoPlayer(nullptr);

    m_remoteDialogLinks = new QObject(this);
    QObject* links = m_remoteDialogLinks;

    if (TOKRightDlg* settings = dialogs.settings) {
        settings->setSignedInUser([this] { return ui->UserName->text(); });
        settings->setMainStayOnTop([this](bool on) { m_callStatus->setStayOnTop(on); });
        settings->setProgramExit(m_exit);
        // The helpButton and adminOptionButton menus are popped up by wireMenus; only the
        // items are connected here.
        m_adminOpeners =
            new AdminOpeners(m_state, m_sender, m_log, *settings, m_timers.userTimer, statusDisplay(), this);
        connect(m_menus.Settings1, &QAction::triggered, m_adminOpeners, &AdminOpeners::Settings1Click);
        connect(m_menus.Settings2, &QAction::triggered, m_adminOpeners, &AdminOpeners::Settings2Click);
        m_remoteDialogReplies << connect(m_dispatcher.get(), &Dispatcher::mastCapabilityReported, settings,
                                         &TOKRightDlg::setMastControls);
        m_callStatus->setCloseRemoteSettings([this, settings] {
            // A user list still awaited must not open the dialog after the call.
            m_timers.userTimer.stop();
            if (settings->isVisible())
                settings->reject();
            settings->setMastControls(false);
        });
    }

    if (TwifiDialog* wifi = dialogs.wifi) {
        m_wifiPanelClick = [wifi] { wifi->wifipanelClick(); };
        m_remoteDialogReplies << connect(m_dispatcher.get(), &Dispatcher::wifiDialogRequested, wifi,
                                         &TwifiDialog::wifiListShow);
    }

    if (TchangePasswordForm* password = dialogs.changePassword) {
        connect(m_menus.ChangePassword1, &QAction::triggered, links, [password] { password->ChangePassword1Click(); });
        m_dispatcher->setChangedPassword([password = QPointer<TchangePasswordForm>(password)](bool accepted) {
            return password ? password->robotAnswered(accepted) : std::nullopt;
        });
    }

    if (TOKRightDlg12* player = dialogs.player) {
        player->setProgramExit(m_exit);
        connect(m_menus.VideoPlayer1, &QAction::triggered, links, [player] { player->VideoPlayer1Click(); });
        m_remoteDialogReplies << connect(m_dispatcher.get(), &Dispatcher::playerReport, player,
                                         &TOKRightDlg12::playerReport);
        m_callStatus->setCloseVideoPlayer([player] { player->close(); });
    }
}
