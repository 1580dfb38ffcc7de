/*
 * Opens the settings dialog in two ways. The first opens it directly for the controller settings.
 * The second, for an administrator, asks the robot for its user list and lets a timer poll until
 * the reply arrives. The shared state's userListReply is the hand-off between the robot's reply
 * and the timer tick. The dialog's change flags decide what is written back after it closes.
 */
#include "dialogs/AdminOpeners.h"

#include "dialogs/adminSetting.h"
#include "core/ELinkError.h"
#include "core/RobotSender.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/LogFile.h"

#include <QTimer>

AdminOpeners::AdminOpeners(ControllerState& state, RobotSender& sender, LogFile& log, TOKRightDlg& dialog,
                           QTimer& userTimer, StatusBarDisplay statusBarDisplay, QObject* parent)
    : QObject(parent), m_state(state), m_sender(sender), m_log(log), m_dialog(dialog), m_userTimer(userTimer),
      m_statusBarDisplay(std::move(statusBarDisplay))
{
    connect(&m_userTimer, &QTimer::timeout, this, &AdminOpeners::userTimerTrigger);
}

void AdminOpeners::Settings1Click()
{
    m_dialog.setAdmin(false);
    m_dialog.callDialog();
}

void AdminOpeners::Settings2Click()
{
    if (!m_state.isAdmin) {
        Settings1Click();
        return;
    }
    // Cleared before the request so an earlier reply cannot end the wait.
    m_state.userListReply.clear();
    m_dialog.showFirstTab();
    // A failed request throws before the wait begins.
    m_sender.send(Messages::userListRequest());
    if (!m_userTimer.isActive())
        m_userTimer.start();
    m_statusBarDisplay(QStringLiteral("Waiting for user list."), true);
    m_dialog.setAdmin(true);
}

void AdminOpeners::userTimerTrigger()
{
    // Fewer than two characters means the reply has not come in yet, so the timer keeps ticking.
    if (m_state.userListReply.size() < 2)
        return;
    m_dialog.setSpeedVal(m_state.maxSpeed);
    m_userTimer.stop();
    m_statusBarDisplay(QStringLiteral("Opening Admin Setting"), false);
    const bool ok = m_dialog.callDialog();
    // A call that ended while the dialog was open closed it and left its own status.
    if (!m_state.robotConnected)
        return;
    m_statusBarDisplay(QStringLiteral("Connected"), false);
    if (!ok)
        return;
    m_dialog.setAdmin(false);

    if (m_dialog.usersChanged()) {
        m_statusBarDisplay(QStringLiteral("Waiting for remote acknowledgement..."), false);
        try {
            const QString text = Messages::userList(strtoint_man(m_dialog.speedValText()), m_dialog.userEntries());
            // Without a stream, the new list is not sent and nothing is logged.
            if (m_sender.streamCount() >= 1)
                m_sender.send(text);
        } catch (const ELinkError&) {
            // The robot keeps its users; the operator can open the dialog again.
            m_log.writelogfile(QStringLiteral("Error sending settings string to Bot"));
        }
    }
    // maxSpeed is updated locally whether or not the send above went out.
    if (m_dialog.speedChanged())
        m_state.maxSpeed = strtoint_man(m_dialog.speedValText());
}
