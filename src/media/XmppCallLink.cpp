/*
 * Receives Jingle calls through JingleCalls, keeps one CallRecord per call under a rising CallId,
 * and reports each call's status to listeners through posted callStatusChanged signals. The gate
 * verdict lets a call through only from the account set by acceptCallsFrom, and answers Busy while
 * that account already has a call that has not ended. A call's state changes move its record from
 * ringing to in progress and then to one ended status; once that ended status has been emitted,
 * the record is removed. Answering attaches a CallView to the media session before the answer is
 * sent, and the account's STUN and TURN servers go into the options of every call answered
 * afterwards.
 */
#include "media/XmppCallLink.h"

#include "link/OperatorWords.h"
#include "media/CallView.h"
#include "media/CallWindow.h"
#include "media/GstMedia.h"
#include "media/JingleCalls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QXmppClient.h>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>

namespace {
// Maps a Jingle end reason to a call status: "decline" is refused, "busy" is busy, the listed
// error reasons are failed, and any other reason, an empty one included, is a plain finish.
int statusForReason(const QString& reason)
{
    if (reason == QLatin1String("decline"))
        return RobotLink::CallRefused;
    if (reason == QLatin1String("busy"))
        return RobotLink::CallBusy;
    static const QStringList failures{
        "connectivity-error",       "failed-application",
        "failed-transport",         "general-error",
        "incompatible-parameters",  "media-error",
        "security-error",           "timeout",
        "unsupported-applications", "unsupported-transports",
    };
    if (failures.contains(reason))
        return RobotLink::CallFailed;
    return RobotLink::CallFinished;
}

// These five statuses end a call; once a record holds one, setCallStatus ignores every later
// change.
bool isEnded(int status)
{
    return status == RobotLink::CallFinished || status == RobotLink::CallFailed || status == RobotLink::CallRefused ||
           status == RobotLink::CallBusy || status == RobotLink::CallMissed;
}

QString hostPort(const QString& host, quint16 port)
{
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}
} // namespace

XmppCallLink::XmppCallLink(QObject* parent) : XmppLink(parent)
{
    // The codecs load now rather than on the first call's streaming thread.
    GstMedia::init();
    // The verdict reads m_caller and m_callRecords when each call arrives, so a later
    // acceptCallsFrom takes effect from the next call on.
    m_jingle = new JingleCalls([this](const QString& from) { return callVerdict(from); },
                               [this](const QString& line) { log(line); });
    client().addExtension(m_jingle);
    // Ahead of everything that reads IQs (but after the streams and the guard, which come first):
    // a call that is not taken leaves nothing behind.
    client().insertExtension(2, m_jingle->gate());
    m_jingle->setRefusedUnencrypted([this](const QString& from) {
        // The caller's bare JID is cut to 200 characters before it is logged; the operator's
        // notice goes out through post rather than being emitted here.
        log(QStringLiteral("%1 (from %2)").arg(QLatin1String(OperatorWords::callNotEncrypted),
                                              QXmppUtils::jidToBareJid(from).left(200)));
        post([this] { emit callNotice(QLatin1String(OperatorWords::callNotEncrypted)); });
    });
    connect(m_jingle, &JingleCalls::callReceived, this, &XmppCallLink::onCallReceived);
}

XmppCallLink::~XmppCallLink()
{
    // Disconnecting first keeps JingleCalls, which the client owns, and any remaining calls from
    // reaching this link's slots while it is being destroyed.
    disconnect(m_jingle, nullptr, this, nullptr);
    for (const CallRecord& r : qAsConst(m_callRecords))
        if (r.call)
            disconnect(r.call, nullptr, this, nullptr);
}

void XmppCallLink::log(const QString& line) const
{
    if (m_mediaLog)
        m_mediaLog(line);
}

void XmppCallLink::accountLoaded(const LinkAccount& account)
{
    // Only the calls taken from now on use them.
    m_jingle->setTakesUnencrypted(account.plainCallsTaken);
    const IceServers& ice = account.ice;
    m_media.stunServer = ice.stunHost.isEmpty() ? QString() : QStringLiteral("stun://") + hostPort(ice.stunHost, ice.stunPort);
    // Cleared first, so an account without a TURN host does not keep the server of the account
    // loaded before it.
    m_media.turnServer.clear();
    if (!ice.turnHost.isEmpty())
        m_media.turnServer = QStringLiteral("turn://%1:%2@%3")
                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(ice.turnUser)),
                                      QString::fromLatin1(QUrl::toPercentEncoding(ice.turnPassword)),
                                      hostPort(ice.turnHost, ice.turnPort));
}

CallGate::Verdict XmppCallLink::callVerdict(const QString& from) const
{
    // The comparison uses bare JIDs and ignores case, so any resource of the accepted account
    // passes, while an empty m_caller declines everyone.
    const QString caller = QXmppUtils::jidToBareJid(from);
    if (m_caller.isEmpty() || caller.compare(m_caller, Qt::CaseInsensitive) != 0)
        return CallGate::Verdict::Decline;
    // Only a record that has not ended makes the account busy; an ended record still waiting for
    // its report does not.
    for (const CallRecord& r : qAsConst(m_callRecords))
        if (!isEnded(r.status) && r.partner.compare(m_caller, Qt::CaseInsensitive) == 0)
            return CallGate::Verdict::Busy;
    return CallGate::Verdict::Take;
}

void XmppCallLink::acceptCallsFrom(const QString& account)
{
    m_caller = QXmppUtils::jidToBareJid(account.trimmed());
}

int XmppCallLink::declinedCalls() const
{
    return m_jingle->declinedCount();
}

void XmppCallLink::onCallReceived(JingleCall* call)
{
    // IDs start at 1 and only rise, so no ID is reused within this link, even after its record has
    // been removed.
    const CallId id = m_nextCall++;
    CallRecord r;
    r.call = call;
    r.partner = QXmppUtils::jidToBareJid(call->peer());
    const auto* roster = client().findExtension<QXmppRosterManager>();
    // The name comes from the roster entry when a roster exists and names the partner; otherwise
    // it is the user part of the JID.
    r.displayName = roster ? roster->getRosterEntry(r.partner).name() : QString();
    if (r.displayName.isEmpty())
        r.displayName = QXmppUtils::jidToUser(r.partner);
    m_callRecords.insert(id, r);

    // The call is the sender of this connection, so the connection goes away when the call is
    // deleted.
    connect(call, &JingleCall::stateChanged, this, [this, id, call](JingleCall::State state) {
        if (state == JingleCall::State::Active)
            setCallStatus(id, CallInProgress);
        else if (state == JingleCall::State::Ended)
            setCallStatus(id, statusForReason(call->endReason()));
    });
    // Every call is reported as ringing first, and only after its record exists, so handlers can
    // already query its partner and name.
    post([this, id] { emit callStatusChanged(id, CallRinging); });
}

void XmppCallLink::addView(CallRecord& r, CallId id)
{
    // Each time the view asks, the callback picks an anchor: the window that was set, else the
    // active window, else the widest visible top-level window that is not a CallWindow. frame is
    // left untouched when the anchor is missing or hidden, and available is left untouched when
    // there is no screen.
    r.view = new CallView(
        [given = m_anchor](QRect* frame, QRect* available) {
            // Without a window named for it, the one the operator works in.
            QWidget* anchor = given ? given.data() : QApplication::activeWindow();
            if (!anchor)
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && !qobject_cast<CallWindow*>(w) && (!anchor || w->width() > anchor->width()))
                        anchor = w;
            const QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
            if (screen)
                *available = screen->availableGeometry();
            if (anchor && anchor->isVisible())
                *frame = anchor->frameGeometry();
        },
        m_mediaLog, this);
    r.view->setTitle(callTitle(r));
    // The new window takes the mute setting shared by all calls, and a change made in it becomes
    // the setting for later calls.
    if (CallWindow* window = r.view->window()) {
        window->setMicMuted(m_micMuted);
        connect(window, &CallWindow::micMuteChanged, this, [this](bool muted) { m_micMuted = muted; });
    }
    connect(r.view, &CallView::framePainted, this,
            [this, id](const QImage& frame, qint64 firstFrameMs) { emit framePainted(id, frame, firstFrameMs); });
}

void XmppCallLink::setCallStatus(CallId id, int status)
{
    const auto it = m_callRecords.find(id);
    // Unknown IDs, repeated statuses and any change after an end are ignored, so each call ends
    // once and its record is removed once.
    if (it == m_callRecords.end() || it->status == status || isEnded(it->status))
        return;
    it->status = status;
    if (isEnded(status)) {
        // The picture goes with the call.
        delete it->view;
        if (it->call)
            it->call->deleteLater();
    } else if (status == CallInProgress && it->view) {
        it->view->callActive();
    }
    // The record stays until its end has been emitted, so handlers can still read the partner and
    // the name; self checks whether the link still exists after the emit.
    post([this, id, status] {
        const QPointer<XmppCallLink> self(this);
        emit callStatusChanged(id, status);
        // Once its end has been told, nothing of the call stays (a handler may have released
        // the link itself).
        if (self && isEnded(status))
            m_callRecords.remove(id);
    });
    // After the handlers: they place the main window the picture opens above.
    if (status == CallInProgress)
        post([this, id] {
            // The record is looked up again because the call may have ended between the status
            // change and this posted step.
            const auto it = m_callRecords.constFind(id);
            if (it != m_callRecords.cend() && it->view && !isEnded(it->status))
                it->view->present();
        });
}

QList<RobotLink::CallId> XmppCallLink::activeCalls() const
{
    QList<CallId> ids;
    for (auto it = m_callRecords.cbegin(); it != m_callRecords.cend(); ++it)
        if (!isEnded(it->status))
            ids << it.key();
    return ids;
}

const XmppCallLink::CallRecord& XmppCallLink::record(CallId call) const
{
    // Throws ELinkError for an ID that was never handed out or has already been removed; an ended
    // record that has not yet been reported is still returned.
    const auto it = m_callRecords.constFind(call);
    if (it == m_callRecords.cend())
        throw ELinkError(QStringLiteral("No call %1").arg(call));
    return it.value();
}

JingleCall* XmppCallLink::liveCall(CallId call) const
{
    const CallRecord& r = record(call);
    // Also throws once the call object is gone or the status has ended, so finishCall, answerCall
    // and startVideo act only on live calls.
    if (!r.call || isEnded(r.status))
        throw ELinkError(QStringLiteral("Call %1 has ended").arg(call));
    return r.call;
}

QString XmppCallLink::callPartnerHandle(CallId call) const
{
    return record(call).partner;
}

QString XmppCallLink::callPartnerDisplayName(CallId call) const
{
    return record(call).displayName;
}

void XmppCallLink::finishCall(CallId call)
{
    liveCall(call)->hangup();
}

void XmppCallLink::answerCall(CallId call)
{
    JingleCall* c = liveCall(call);
    // Only an incoming call that is still ringing can be answered, so a second answer throws.
    if (c->direction() != JingleCall::Direction::Incoming || c->state() != JingleCall::State::Ringing)
        throw ELinkError(QStringLiteral("Call %1 is not ringing").arg(call));
    // The media join before the answer is made, so nothing the far end sends goes unheard.
    CallRecord& r = m_callRecords[call];
    // With call media off no view is made, and the call is accepted without a picture.
    if (m_callMedia && !r.view)
        addView(r, call);
    // A QPointer, so that if the view is deleted before the session is ready, attach is skipped.
    const QPointer<CallView> view = r.view;
    MediaSession::Options options = m_media;
    options.media = m_callMedia;
    if (!c->encrypted())
        log(QStringLiteral("Taking a call that is not encrypted from %1 (media_encryption = optional)").arg(r.partner.left(200)));
    c->accept(options, [view, c](MediaSession& session) {
        if (view)
            view->attach(session, c->payloadId(QStringLiteral("audio")));
    });
}

void XmppCallLink::startVideo(CallId call)
{
    JingleCall* c = liveCall(call);
    if (c->state() == JingleCall::State::Ringing)
        throw ELinkError(QStringLiteral("Call %1 is not in progress").arg(call));
    // The robot's offer carries its camera from the start: this asks it for a key frame and
    // shows the window.
    const CallRecord& r = record(call);
    // The view is null when call media is off, and then nothing happens.
    if (r.view)
        r.view->startVideo();
}

int XmppCallLink::videoStatus(CallId call) const
{
    // Running only while decoded frames arrive, not merely because the call has a video content.
    const CallRecord& r = record(call);
    // All three must hold: the view reports running video, the call object still exists, and the
    // call is Active.
    return r.view && r.view->videoRunning() && r.call && r.call->state() == JingleCall::State::Active ? VideoRunning
                                                                                                       : 0;
}

void XmppCallLink::setRobotDescription(const QString& description)
{
    m_robotDescription = description;
    // Only calls that have not ended get the new title.
    for (const CallRecord& r : qAsConst(m_callRecords))
        if (r.view && !isEnded(r.status))
            r.view->setTitle(callTitle(r));
}

QString XmppCallLink::callTitle(const CallRecord& r) const
{
    // Only the robot's own call goes by its listed name; anyone else's by their own.
    const bool robot =
        !m_robotDescription.isEmpty() && r.partner.compare(robotAccount(), Qt::CaseInsensitive) == 0;
    const QString title = robot ? m_robotDescription : r.displayName;
    // A plain call says so wherever its picture shows.
    return !r.call || r.call->encrypted() ? title : title + QLatin1Char(' ') + QLatin1String(OperatorWords::callTitleNotEncrypted);
}

CallView* XmppCallLink::callView(CallId call) const
{
    const auto it = m_callRecords.constFind(call);
    return it == m_callRecords.cend() ? nullptr : it->view.data();
}

MediaSession* XmppCallLink::callSession(CallId call) const
{
    const auto it = m_callRecords.constFind(call);
    // Returns null for an unknown ID or a deleted call object.
    return it == m_callRecords.cend() || !it->call ? nullptr : it->call->session();
}
