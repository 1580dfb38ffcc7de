#include "shell/SignIn.h"

#include "core/Clock.h"
#include "core/ControllerState.h"
#include "core/ELinkError.h"
#include "core/LogFile.h"
#include "core/MessageBoxes.h"
#include "core/RobotSender.h"
#include "files/UpdateCheck.h"
#include "link/OperatorWords.h"
#include "protocol/Messages.h"
#include "protocol/Recognizer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
const QString signInCaption = QStringLiteral("Sign In");
} // namespace

SignInControl::SignInControl(const Widgets& widgets, ControllerState& state, MessageBoxes& boxes, const Clock& clock,
                             RobotSender& sender, const LogFile& log, LinkFactory linkFactory, HookEvents hookEvents,
                             Hooks hooks, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_boxes(boxes), m_clock(clock), m_sender(sender), m_log(log),
      m_linkFactory(std::move(linkFactory)), m_hookEvents(std::move(hookEvents)), m_hooks(std::move(hooks))
{
}

void SignInControl::connectWidgets()
{
    connect(m_w.SignIn, &QAbstractButton::clicked, this, &SignInControl::SignInClick);
    connect(m_w.Disconnect, &QAbstractButton::clicked, this, &SignInControl::DisconnectClick);
    connect(m_w.Timer3, &QTimer::timeout, this, &SignInControl::Timer3Timer);
    connect(m_w.startTimer, &QTimer::timeout, this, &SignInControl::CallTimer);
}

void SignInControl::log(const QString& text) const
{
    m_log.writelogfile(text);
}

void SignInControl::status(const QString& text, bool transient)
{
    if (m_hooks.statusBarDisplay)
        m_hooks.statusBarDisplay(text, transient);
}

void SignInControl::caption(const QString& text)
{
    if (m_hooks.setCaption)
        m_hooks.setCaption(text);
}

void SignInControl::restart()
{
    if (m_hooks.restart)
        m_hooks.restart();
}

void SignInControl::robotLost(const QString& reason)
{
    if (m_hooks.robotLost)
        m_hooks.robotLost(reason);
}

void SignInControl::releaseLink()
{
    if (!m_state.skypeLink)
        return;
    RobotLink* link = m_state.skypeLink.release();
    // Nothing it still has queued may reach the handlers, which work on the link of the moment.
    disconnect(link, &RobotLink::attachmentStatusChanged, nullptr, nullptr);
    disconnect(link, &RobotLink::callStatusChanged, nullptr, nullptr);
    disconnect(link, &RobotLink::callNotice, nullptr, nullptr);
    disconnect(link, &RobotLink::applicationConnecting, nullptr, nullptr);
    disconnect(link, &RobotLink::applicationStreams, nullptr, nullptr);
    disconnect(link, &RobotLink::applicationReceiving, nullptr, nullptr);
    disconnect(link, &RobotLink::applicationDatagram, nullptr, nullptr);
    link->deleteLater();
}

void SignInControl::SignInClick()
{
    if (m_w.ListBox1->count() == 0) {
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("Add a VelmoraBot to the VelmoraBot contact list before signing in"),
                     MessageBoxes::Icon::Error);
        return;
    }
    const QString user = m_w.UserName->text();
    const QString password = m_w.PassWord->text();
    if (user.isEmpty() || password.isEmpty()) {
        m_boxes.show(QStringLiteral("Error"), QStringLiteral("Enter a Username and Password before continuing"),
                     MessageBoxes::Icon::Error);
        return;
    }
    // The sign-in message separates its fields with ":" and the robot has no escape for it.
    if (user.contains(QLatin1Char(':')) || password.contains(QLatin1Char(':'))) {
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("A Username or Password cannot contain \":\".\r\nCorrect it and try again."),
                     MessageBoxes::Icon::Error);
        return;
    }

    m_w.SignIn->setEnabled(false);
    m_state.switchingCamera = false;
    m_state.accessDenied = false;
    m_state.skypeAttached = false;

    const int i = m_w.ListBox1->currentRow();
    const bool selected = i >= 0 && i < ControllerState::maxBots && m_w.ListBox1->item(i)->isSelected();
    if (!selected) {
        m_boxes.show(QStringLiteral("Error"), QStringLiteral("No VelmoraBot selected"), MessageBoxes::Icon::Error);
        m_w.SignIn->setEnabled(true);
        return;
    }

    m_state.lastSelected = i + 1;
    m_state.botList[i].userName = user;
    m_state.botList[i].password = password;
    if (m_hooks.reloadBotFile)
        m_hooks.reloadBotFile(-1);
    // The re-read may have changed the table; the entry itself stays at i.
    const BotEntry bot = m_state.botList[i];

    if (!m_state.robotConnected) {
        m_state.activeAppName = bot.appName;
        ConnectToSkype(i);
    }
    m_w.window->update();

    if (m_state.skypeAttached && m_state.skypeLink) {
        // The robot's call is shown under the name the operator knows it by.
        m_state.skypeLink->setRobotDescription(bot.description);
        status(QStringLiteral("Connecting"), false);
        if (!m_w.Timer3->isActive())
            m_w.Timer3->start();
        try {
            m_state.skypeLink->connectApplication(m_state.activeAppName, bot.skypeName);
        } catch (const ELinkError&) {
            // Timer3 ends the attempt if the robot never answers.
            log(QStringLiteral("Connection to application stream error"));
        }
    } else {
        status(QStringLiteral("Error. Try again."), false);
        m_w.SignIn->setEnabled(true);
    }
}

void SignInControl::ConnectToSkype(int botIndex)
{
    Q_UNUSED(botIndex)
    status(QLatin1String(OperatorWords::connectingToServer), false);

    // A new link replaces the previous one at every sign-in outside a call.
    releaseLink();
    std::unique_ptr<RobotLink> created;
    try {
        if (m_linkFactory)
            created = m_linkFactory();
    } catch (const ELinkError&) {
        created.reset(); // told below, as a link that could not be made
    }
    if (!created) {
        log(QLatin1String(OperatorWords::linkNotCreatedLog));
        m_boxes.show(QLatin1String(OperatorWords::linkErrorTitle), QLatin1String(OperatorWords::linkNotCreated),
                     MessageBoxes::Icon::Error);
        return;
    }
    m_state.skypeLink = std::move(created);
    RobotLink& link = *m_state.skypeLink;

    if (!link.clientRunning()) {
        m_boxes.show(QStringLiteral("Error"), QLatin1String(OperatorWords::noAccount), MessageBoxes::Icon::Warning);
        releaseLink();
        return;
    }

    caption(QLatin1String(OperatorWords::waitingForServer));
    connect(&link, &RobotLink::attachmentStatusChanged, this, &SignInControl::SkypeAttachmentStatus);
    connect(&link, &RobotLink::applicationStreams, this, &SignInControl::SkypeApplicationStreams);
    connect(&link, &RobotLink::applicationConnecting, this, &SignInControl::SkypeApplicationConnecting);
    connect(&link, &RobotLink::applicationDatagram, this, &SignInControl::SkypeApplicationDatagram);
    if (m_hookEvents)
        m_hookEvents(link);

    attemptAttach();
    m_w.window->update();
}

void SignInControl::attemptAttach()
{
    QPointer<RobotLink> link = m_state.skypeLink.get();
    for (int attempt = 1; link && link == m_state.skypeLink.get(); ++attempt) {
        m_state.FStartTime = m_clock.now();
        m_w.window->update();
        try {
            link->attach(5);
            return;
        } catch (const ELinkAccountError& e) {
            // Neither a missing sign-in nor a time-out: say what to correct and try no more.
            const QString problem = QString::fromStdString(e.what());
            log(problem);
            m_boxes.show(
                QStringLiteral("Error"),
                QStringLiteral("The link account cannot be used:\r\n%1\r\nCorrect it and try again.").arg(problem),
                MessageBoxes::Icon::Warning);
            releaseLink();
            return;
        } catch (const ELinkError& e) {
            // A failed attach: how long it took tells a missing sign-in from a time-out. The box
            // says that much; the log keeps the link's own reason (an untrusted certificate and
            // the link.ini key that would trust it, a refused password, a closed port).
            log(QString::fromStdString(e.what()));
        }
        const int s = static_cast<int>((m_state.FStartTime.msecsTo(m_clock.now()) / 1000) % 60);
        if (s < 2 && !m_state.accessDenied) {
            m_boxes.show(QLatin1String(OperatorWords::linkErrorTitle), QLatin1String(OperatorWords::notLoggedIn),
                         MessageBoxes::Icon::Warning);
            return;
        }
        if (attempt == 1 && !m_state.accessDenied) {
            m_boxes.show(QStringLiteral("Application Timeout"), QLatin1String(OperatorWords::serverTimeout),
                         MessageBoxes::Icon::Warning);
            m_w.window->update();
            continue;
        }
        if (!m_state.accessDenied) {
            m_boxes.show(QStringLiteral("Application Error"), QLatin1String(OperatorWords::serverUnreachableExit),
                         MessageBoxes::Icon::Warning);
            releaseLink();
            if (m_hooks.endProgram)
                m_hooks.endProgram();
        }
        return;
    }
}

void SignInControl::SkypeAttachmentStatus(int Status)
{
    m_state.accessDenied = false;
    try {
        switch (Status) {
        case RobotLink::AttachAvailable:
            if (m_state.skypeLink)
                m_state.skypeLink->attach(8);
            break;
        case RobotLink::AttachSuccess:
            try {
                if (!m_state.skypeLink)
                    throw ELinkError(QStringLiteral("No link"));
                m_state.skypeLink->createApplication(m_state.activeAppName);
                m_state.skypeAttached = true;
            } catch (const ELinkError&) {
                m_boxes.show(QLatin1String(OperatorWords::linkErrorTitle),
                             QLatin1String(OperatorWords::streamNotCreated), MessageBoxes::Icon::Warning);
                log(QLatin1String(OperatorWords::streamNotCreatedLog));
                try {
                    if (m_state.skypeLink)
                        m_state.skypeLink->deleteApplication(m_state.activeAppName);
                } catch (const ELinkError&) {
                    // The link is released next: whatever is left of the application goes with it.
                    log(QStringLiteral("Error in deleting the VelmoraBot application"));
                }
                releaseLink();
                restart();
            }
            break;
        case RobotLink::AttachRefused:
            m_boxes.show(QStringLiteral("Error"), QLatin1String(OperatorWords::accessRefused),
                         MessageBoxes::Icon::Warning);
            m_state.accessDenied = true;
            releaseLink();
            break;
        case RobotLink::AttachUnknown: {
            // The link is gone (the server stopped or dropped us): a session in progress ends
            // with it, as no call end or robot answer can come any more.
            const bool inDriveView = m_hooks.inDriveView && m_hooks.inDriveView();
            const bool inSession = m_state.robotConnected || m_state.sessionAuthorized || inDriveView ||
                                   m_w.Timer3->isActive() || m_w.startTimer->isActive();
            m_boxes.show(QStringLiteral("Error"), QLatin1String(OperatorWords::serverLost),
                         MessageBoxes::Icon::Warning);
            releaseLink();
            if (inSession)
                robotLost(QString());
            break;
        }
        default:
            break;
        }
    } catch (const ELinkError&) {
        log(QLatin1String(OperatorWords::streamCreateErrorLog));
    }
}

int SignInControl::driveTimeOutToSend() const
{
    // A robot may read 0 or a negative time-out as "never stop": only the range the settings tab
    // offers goes out, whatever Settings.ini holds.
    const int wanted = m_state.driveTimeOut;
    const int sent = std::clamp(wanted, ControllerState::minDriveTimeOut, ControllerState::maxDriveTimeOut);
    if (sent != wanted)
        log(QStringLiteral("Drive time-out %1 ms is outside %2..%3 ms: sending %4 ms")
                .arg(wanted)
                .arg(ControllerState::minDriveTimeOut)
                .arg(ControllerState::maxDriveTimeOut)
                .arg(sent));
    return sent;
}

void SignInControl::SkypeApplicationConnecting(const QString& pApp, const QStringList& pUsers)
{
    Q_UNUSED(pUsers)
    try {
        if (!m_state.skypeLink)
            return;
        const int n = m_state.skypeLink->streams(pApp).size();
        if (n == 0) {
            m_w.SignIn->setText(QStringLiteral("Connecting.."));
        } else if (n == 1) {
            m_sender.send(Messages::signIn(m_w.UserName->text(), m_w.PassWord->text(), m_w.revNo->text(),
                                           m_state.speedToMute * 10, driveTimeOutToSend()));
        }
    } catch (const ELinkError&) {
        log(QLatin1String(OperatorWords::streamConnectingErrorLog));
    }
}

void SignInControl::SkypeApplicationStreams(const QString& pApp, const QList<RobotLink::StreamId>& pStreams)
{
    const int n = pStreams.size();
    if (m_state.wifiSwitching && n == 0) {
        // The robot dropped the stream while joining another network; the next probe finds it.
        m_state.pingAnswered = true;
        m_state.wifiSwitching = false;
        return;
    }
    if (n == 0 && m_state.robotConnected && m_state.callActive) {
        // The robot's stream closed during the call (the robot went offline or dropped it):
        // nothing reaches the robot any more, so driving cannot go on.
        log(QStringLiteral("VelmoraBot stream lost"));
        robotLost(QStringLiteral("Call Failed - No Response"));
        return;
    }
    if (n == 0 && !m_state.robotConnected && (m_w.Timer3->isActive() || m_w.startTimer->isActive())) {
        // The robot went away while the sign-in waited for its answer or its call: that attempt
        // is over now, not after the rest of its 20 seconds.
        log(QStringLiteral("VelmoraBot stream lost"));
        robotLost(QStringLiteral("VelmoraBot connection lost. Try again."));
        return;
    }
    if (n > 1 && m_state.skypeLink) {
        // A second party is turned away; the robot's stream stays.
        try {
            m_state.skypeLink->writeStream(pApp, pStreams.at(1), Messages::busy());
        } catch (const ELinkError&) {
            log(QStringLiteral("Error in busy answer"));
        }
        try {
            if (m_state.skypeLink)
                m_state.skypeLink->disconnectStream(pApp, pStreams.at(1));
        } catch (const ELinkError&) {
            log(QStringLiteral("Error in busy answer"));
        }
    }
}

void SignInControl::SkypeApplicationDatagram(const QString& pApp, const RobotLink::StreamId& pStream,
                                             const QString& Text)
{
    Q_UNUSED(pApp)
    Q_UNUSED(pStream)
    if (!isBusyDatagram(Text))
        return;
    m_w.Timer3->stop();
    restart();
    m_w.SignIn->setEnabled(true);
    // Kept: the operator may look back only later and must still see why nothing happened.
    status(QStringLiteral("Busy - Try Again"), false);
}

void SignInControl::Timer3Timer()
{
    restart();
    caption(QStringLiteral("VelmoraBot did not respond, check VelmoraBot"));
    m_w.SignIn->setText(signInCaption);
    m_w.Timer3->stop();
    m_w.SignIn->setEnabled(true);
}

void SignInControl::CallTimer()
{
    endCallAttempt(QStringLiteral("Call Failed - the call was not answered"));
}

void SignInControl::declineCall()
{
    endCallAttempt(QStringLiteral("Call declined"));
}

void SignInControl::endCallAttempt(const QString& ringingReason)
{
    m_w.startTimer->stop();
    m_w.SignIn->setEnabled(true);
    if (m_state.robotConnected)
        return; // the call came after all
    // The attempt ends here in every case, so that the next Sign In starts afresh.
    // Only the robot's own call counts: another caller's call is none of this attempt's business.
    bool ringing = false;
    try {
        const BotEntry* bot = m_state.selectedBot();
        if (m_state.skypeLink && bot)
            for (const RobotLink::CallId call : m_state.skypeLink->activeCalls())
                ringing = ringing || CompareText(m_state.skypeLink->callPartnerHandle(call), bot->skypeName) == 0;
    } catch (const ELinkError&) {
        log(QStringLiteral("Error in call time-out"));
    }
    if (ringing) {
        // Its call is hung up and the main view comes back with the reason.
        robotLost(ringingReason);
    } else {
        restart();
        status(QStringLiteral("VelmoraBot did not call, check VelmoraBot"), false);
    }
}

void SignInControl::DisconnectClick()
{
    try {
        if (!m_state.skypeLink)
            throw ELinkError(QStringLiteral("No link"));
        const RobotLink::CallId call = m_sender.robotCall();
        if (m_hooks.hangUpRequested)
            m_hooks.hangUpRequested(true);
        m_state.skypeLink->finishCall(call);
    } catch (const ELinkError&) {
        if (m_hooks.hangUpRequested)
            m_hooks.hangUpRequested(false);
        log(QStringLiteral("Error in Disconnect"));
    }
}
