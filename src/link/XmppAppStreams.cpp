/*
 * Carries the streams of named applications between XMPP accounts as <app/> children of message
 * stanzas. A stream goes from connect to accept (or refuse or timeout), then data and datagrams,
 * then disconnect. Streams live in m_streams keyed by app and id, and m_order keeps the open ones
 * in the order they opened. Each open stream's peer is watched with a repeating ping and a reply
 * deadline, so a failed ping, an unavailable presence or the client going offline closes its
 * streams. Received data waits in the stream's inbox with a lateness figure; messages still unread
 * at close move to a bounded m_leftovers list, which read empties before a new stream under the
 * same key.
 */
#include "link/XmppAppStreams.h"

#include "link/AppStanza.h"

#include <QDomElement>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>
#include <QXmppClient.h>
#include <QXmppPingIq.h>
#include <QXmppPresence.h>
#include <QXmppUtils.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// The values of the type attribute of <app/>, which both ends must spell the same way.
const QString TypeConnect = QStringLiteral("connect");
const QString TypeAccept = QStringLiteral("accept");
const QString TypeRefuse = QStringLiteral("refuse");
const QString TypeData = QStringLiteral("data");
const QString TypeDatagram = QStringLiteral("datagram");
const QString TypeDisconnect = QStringLiteral("disconnect");
const QString EncBase64 = QStringLiteral("base64");
const QString PingNamespace = QStringLiteral("urn:xmpp:ping");
const QString StampAttribute = QStringLiteral("t");
// Closed streams whose unread messages are kept for their reader.
constexpr int MaxLeftovers = 16;
// No monotonic clock in milliseconds gets anywhere near this; larger stamps are nonsense.
constexpr qint64 MaxStamp = qint64(1) << 53;

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString bareLower(const QString& jid)
{
    return QXmppUtils::jidToBareJid(jid).toLower();
}

// A connect to a bare JID may be accepted by any of its resources; one to a full JID by that one.
bool answersTarget(const QString& from, const QString& target)
{
    // Bare JIDs are compared lower-cased, resources exactly. Example: target Bob@X accepts from
    // bob@x/phone, but target bob@x/phone does not accept from bob@x/laptop.
    if (QXmppUtils::jidToResource(target).isEmpty())
        return bareLower(from) == bareLower(target);
    return bareLower(from) == bareLower(target) && QXmppUtils::jidToResource(from) == QXmppUtils::jidToResource(target);
}

const QString ClientNamespace = QStringLiteral("jabber:client");

// The <app/> child in our namespace; null when there is none. QDom keeps xmlns out of the
// attributes: the namespace is only in namespaceURI().
QDomElement appChild(const QDomElement& message)
{
    for (QDomElement child = message.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.localName() == QLatin1String("app") && child.namespaceURI() == QLatin1String(XmppAppStreams::Namespace))
            return child;
    }
    return QDomElement();
}
} // namespace

XmppAppStreams::XmppAppStreams(QObject* parent)
{
    setParent(parent);
    // For queued connections and signal spies.
    qRegisterMetaType<CloseReason>("XmppAppStreams::CloseReason");
    qRegisterMetaType<ConnectFailure>("XmppAppStreams::ConnectFailure");
}

XmppAppStreams::~XmppAppStreams() = default;

// Also applies to peers already watched. setInterval restarts a running timer, so a pending ping
// deadline begins again at the new timeout.
void XmppAppStreams::setPingTiming(int intervalMs, int timeoutMs)
{
    m_pingInterval = intervalMs;
    m_pingTimeout = timeoutMs;
    for (Peer& peer : m_peers) {
        peer.interval->setInterval(intervalMs);
        peer.deadline->setInterval(timeoutMs);
    }
}

void XmppAppStreams::setConnectTimeout(int timeoutMs)
{
    // Only connects started after this call use the new timeout.
    m_connectTimeout = timeoutMs;
}

void XmppAppStreams::registerApplication(const QString& app)
{
    m_apps.insert(app);
}

void XmppAppStreams::acceptConnectsOnlyFrom(const QString& app, const QString& account)
{
    // An empty account lower-cases to empty, which handleApp treats as accepting no one.
    m_acceptOnly.insert(app, bareLower(account));
}

void XmppAppStreams::unregisterApplication(const QString& app)
{
    m_acceptOnly.remove(app);
    // The restriction is dropped even for an app that was never registered; streams are touched
    // only if it was.
    if (!m_apps.remove(app))
        return;
    // Keys are collected first, because closeStream and failConnect erase from m_streams and emit
    // signals whose receivers may change it further.
    QStringList keys;
    for (auto it = m_streams.cbegin(); it != m_streams.cend(); ++it)
        if (it->app == app)
            keys << it.key();
    for (const QString& k : keys) {
        const auto it = m_streams.constFind(k);
        if (it == m_streams.cend())
            continue; // a receiver closed it meanwhile
        const QString id = it->id;
        if (it->open)
            closeStream(app, id, CloseReason::Local, true);
        else
            failConnect(app, id, ConnectFailure::Cancelled);
    }
    // Nobody reads an application that is gone.
    const QString prefix = key(app, QString());
    // Drops every leftover whose key starts with key(app, empty), the same prefix unreadStreams
    // uses.
    m_leftovers.erase(std::remove_if(m_leftovers.begin(), m_leftovers.end(),
                                     [&](const auto& left) { return left.first.startsWith(prefix); }),
                      m_leftovers.end());
}

bool XmppAppStreams::hasApplication(const QString& app) const
{
    return m_apps.contains(app);
}

QString XmppAppStreams::connectTo(const QString& app, const QString& jid)
{
    // The stream is stored before any check, so each failure path has a stream for failConnect to
    // find. Failures are queued with a 0 ms timer, so the caller already holds the id when
    // connectFailed arrives.
    const QString id = newId();
    Stream s;
    s.app = app;
    s.id = id;
    s.peer = jid;
    s.connectTimer = new QTimer(this);
    s.connectTimer->setSingleShot(true);
    connect(s.connectTimer, &QTimer::timeout, this, [this, app, id] { failConnect(app, id, ConnectFailure::Timeout); });
    m_streams.insert(key(app, id), s);

    if (!m_apps.contains(app)) {
        QTimer::singleShot(0, this, [this, app, id] { failConnect(app, id, ConnectFailure::Cancelled); });
    } else if (!client() || !client()->isConnected() || !send(jid, app, id, TypeConnect)) {
        QTimer::singleShot(0, this, [this, app, id] { failConnect(app, id, ConnectFailure::NotConnected); });
    } else {
        // The timer runs only once the connect was sent; openStream deletes it when the accept
        // arrives.
        s.connectTimer->start(m_connectTimeout);
    }
    return id;
}

QStringList XmppAppStreams::streams(const QString& app) const
{
    // Only open streams are in m_order, so pending connects are not listed.
    QStringList ids;
    for (const QString& k : m_order) {
        const Stream& s = m_streams[k];
        if (s.app == app)
            ids << s.id;
    }
    return ids;
}

bool XmppAppStreams::isOpen(const QString& app, const QString& stream) const
{
    const Stream* s = find(app, stream);
    return s && s->open;
}

QString XmppAppStreams::peerJid(const QString& app, const QString& stream) const
{
    const Stream* s = find(app, stream);
    // Empty while the stream is still connecting, although s->peer already holds the target.
    return s && s->open ? s->peer : QString();
}

bool XmppAppStreams::write(const QString& app, const QString& stream, const QString& text)
{
    const Stream* s = find(app, stream);
    // False for an unknown, pending or closed stream, and whenever send fails, for example while
    // the client is offline.
    return s && s->open && send(s->peer, app, stream, TypeData, text);
}

bool XmppAppStreams::sendDatagram(const QString& app, const QString& stream, const QString& text)
{
    const Stream* s = find(app, stream);
    return s && s->open && send(s->peer, app, stream, TypeDatagram, text);
}

int XmppAppStreams::pendingCount(const QString& app, const QString& stream) const
{
    // Counts the leftovers of closed streams under this key plus the inbox of the live stream.
    const QString k = key(app, stream);
    int count = 0;
    for (const auto& left : m_leftovers)
        if (left.first == k)
            count += left.second.size();
    const Stream* s = find(app, stream);
    return count + (s ? s->inbox.size() : 0);
}

bool XmppAppStreams::read(const QString& app, const QString& stream, QString* text, qint64* lateMs)
{
    // A closed stream's messages are older than those of a new one under the same id.
    QPair<QString, qint64> message;
    const QString k = key(app, stream);
    // m_leftovers is appended at close, so the stream that closed earliest is read first, and a
    // queue that becomes empty is removed. lateMs gets -1 for a message whose stamp could not be
    // read.
    const auto left = std::find_if(m_leftovers.begin(), m_leftovers.end(), [&](const auto& l) { return l.first == k; });
    if (left != m_leftovers.end()) {
        message = left->second.dequeue();
        if (left->second.isEmpty())
            m_leftovers.erase(left);
    } else {
        Stream* s = find(app, stream);
        if (!s || s->inbox.isEmpty())
            return false;
        message = s->inbox.dequeue();
    }
    *text = message.first;
    if (lateMs)
        *lateMs = message.second;
    return true;
}

QStringList XmppAppStreams::unreadStreams(const QString& app) const
{
    QStringList ids;
    // Leftover ids come first, then open streams with unread messages; each id appears once.
    const QString prefix = key(app, QString());
    for (const auto& left : m_leftovers) {
        const QString id = left.first.mid(prefix.size());
        if (left.first.startsWith(prefix) && !ids.contains(id))
            ids << id;
    }
    for (const QString& id : streams(app))
        if (!ids.contains(id) && !find(app, id)->inbox.isEmpty())
            ids << id;
    return ids;
}

void XmppAppStreams::discardUnread(const QString& app, const QString& stream)
{
    const QString k = key(app, stream);
    // Only leftovers are dropped; a live stream's inbox stays for read.
    m_leftovers.erase(
        std::remove_if(m_leftovers.begin(), m_leftovers.end(), [&](const auto& l) { return l.first == k; }),
        m_leftovers.end());
}

void XmppAppStreams::disconnectStream(const QString& app, const QString& stream)
{
    const Stream* s = find(app, stream);
    if (!s)
        return;
    // A pending connect is cancelled locally and reported as Cancelled; no message goes to the
    // target.
    if (s->open)
        closeStream(app, stream, CloseReason::Local, true);
    else
        failConnect(app, stream, ConnectFailure::Cancelled);
}

bool XmppAppStreams::needsEncoding(const QString& text)
{
    // Decides whether text must travel as base64. Example: "go" goes plain; "\x01go" or a carriage
    // return needs encoding; "  " alone needs it because a parser may drop it; an empty string
    // goes plain.
    bool onlyBlanks = !text.isEmpty();
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Printable, below the surrogates: the usual case, and never a blank.
        if (c.unicode() > 0x20 && c.unicode() < 0xD800) {
            onlyBlanks = false;
            continue;
        }
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF)
            return true;
        // A lone surrogate is not a character XML can hold.
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            // Skips the low half of a valid pair, which is never a blank.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
        if (u != ' ' && u != '\t' && u != '\n')
            onlyBlanks = false;
    }
    // A parser may drop a text node of blanks alone as ignorable white space.
    return onlyBlanks;
}

qint64 XmppAppStreams::monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Estimates how much later than usual a message arrived. The two clocks differ by an unknown
// offset, which is taken as the smallest arrival minus stamp seen so far, allowed to rise by
// DriftAllowance per elapsed ms. Example: a first sample of 5000 sets the offset and gives 0; a
// sample of 5030 soon after gives about 30; a sample of 4990 lowers the offset and gives 0.
qint64 XmppAppStreams::Lateness::measure(const QString& stamp, qint64 arrivalMs)
{
    bool ok = false;
    const qint64 sent = stamp.toLongLong(&ok);
    // A missing or unreadable stamp gives -1 and leaves the offset untouched.
    if (!ok || sent < 0 || sent > MaxStamp)
        return -1;
    const double sample = double(arrivalMs) - double(sent);
    if (!m_known) {
        m_known = true;
        m_offset = sample;
    } else {
        const qint64 elapsed = std::max<qint64>(0, arrivalMs - m_lastArrival);
        m_offset = std::min(sample, m_offset + double(elapsed) * DriftAllowance);
    }
    m_lastArrival = arrivalMs;
    return std::llround(sample - m_offset);
}

XmppAppStreams::Stream* XmppAppStreams::find(const QString& app, const QString& stream)
{
    const auto it = m_streams.find(key(app, stream));
    return it == m_streams.end() ? nullptr : &it.value();
}

const XmppAppStreams::Stream* XmppAppStreams::find(const QString& app, const QString& stream) const
{
    const auto it = m_streams.constFind(key(app, stream));
    return it == m_streams.cend() ? nullptr : &it.value();
}

bool XmppAppStreams::send(const QString& to, const QString& app, const QString& stream, const QString& type,
                          const QString& text)
{
    if (!client() || !client()->isConnected())
        return false;
    AppStanza::App element;
    element.name = app;
    element.stream = stream;
    element.type = type;
    // Data and datagrams carry the sender's monotonic ms for the receiver's lateness measure;
    // control types carry no stamp.
    if (type == TypeData || type == TypeDatagram)
        element.stamp = QString::number(monotonicMs());
    if (needsEncoding(text)) {
        element.enc = EncBase64;
        // Base64 of the UTF-8 bytes; handleApp reverses this when enc is base64.
        element.text = QString::fromLatin1(text.toUtf8().toBase64());
    } else {
        element.text = text;
    }
    return client()->sendPacket(AppStanza(to, element));
}

bool XmppAppStreams::handleStanza(const QDomElement& stanza)
{
    // Every top-level element comes here first (log-in included): only our messages are taken,
    // straight from the DOM, before QXmpp builds a QXmppMessage of them.
    const QString tag = stanza.tagName();
    if (tag == QLatin1String("message")) {
        if (stanza.namespaceURI() != ClientNamespace)
            return false;
        const QDomElement app = appChild(stanza);
        if (app.isNull())
            return false;
        // An <app/> message of type error is consumed but ignored, so it neither reaches QXmpp's
        // message handling nor changes any stream.
        if (stanza.attribute(QStringLiteral("type")) != QLatin1String("error"))
            handleApp(stanza.attribute(QStringLiteral("from")), app);
        return true;
    }
    const QString from = stanza.attribute(QStringLiteral("from"));
    if (tag == QLatin1String("iq")) {
        const QString type = stanza.attribute(QStringLiteral("type"));
        const QString id = stanza.attribute(QStringLiteral("id"));
        // Only ids this object sent as pings are taken; every other iq is passed on.
        if ((type == QLatin1String("result") || type == QLatin1String("error")) && m_pingIds.contains(id)) {
            const QString peer = m_pingIds.take(id);
            auto it = m_peers.find(peer);
            // A reply is swallowed without effect when its peer is no longer watched or its id is
            // not the peer's pending one.
            if (it == m_peers.end() || it->pendingPingId != id)
                return true;
            // An error reply closes the peer's streams at once. A result clears the wait, so the
            // next tick can ping again.
            if (type == QLatin1String("error")) {
                closePeer(peer, CloseReason::PingFailed);
            } else {
                it->pendingPingId.clear();
                it->deadline->stop();
            }
            return true;
        }
        return false;
    }
    if (tag == QLatin1String("presence") && stanza.attribute(QStringLiteral("type")) == QLatin1String("unavailable")) {
        // From a full JID: that resource left. From a bare JID: the whole account did.
        const bool bare = QXmppUtils::jidToResource(from).isEmpty();
        QStringList gone;
        // Matches are collected first, because closePeer erases from m_peers.
        for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it)
            if (it.key() == from || (bare && bareLower(it.key()) == bareLower(from)))
                gone << it.key();
        for (const QString& peer : gone)
            closePeer(peer, CloseReason::PeerUnavailable);
    }
    return false; // others (roster, calls) watch presence too
}

void XmppAppStreams::handleApp(const QString& from, const QDomElement& element)
{
    const QString app = element.attribute(QStringLiteral("name"));
    const QString id = element.attribute(QStringLiteral("stream"));
    const QString type = element.attribute(QStringLiteral("type"));
    // A message that lacks the app, the stream or a sender is dropped without an answer.
    if (app.isEmpty() || id.isEmpty() || from.isEmpty())
        return;

    if (type == TypeConnect) {
        if (!m_apps.contains(app)) {
            if (m_refuseUnknown)
                send(from, app, id, TypeRefuse);
            return;
        }
        // Silence for everyone but the one account: a refusal would carry our full JID.
        const auto only = m_acceptOnly.constFind(app);
        // With a restriction, the sender's bare JID must match it; an empty restriction matches
        // nobody.
        if (only != m_acceptOnly.cend() && (only->isEmpty() || *only != bareLower(from)))
            return;
        Stream* s = find(app, id);
        // The id is already in use. Only a repeated connect from the peer of an open stream is
        // answered; a clash with a pending outgoing connect, or with another peer, is ignored.
        if (s) {
            if (s->open && s->peer == from)
                send(from, app, id, TypeAccept); // a repeated connect: our accept got lost
            return;
        }
        Stream fresh;
        fresh.app = app;
        fresh.id = id;
        auto it = m_streams.insert(key(app, id), fresh);
        // The accept goes out before streamOpened is emitted, so data written by a receiver of
        // that signal follows the accept.
        send(from, app, id, TypeAccept);
        openStream(it.value(), from, true);
        return;
    }
    if (type == TypeAccept) {
        handleAccept(from, app, id);
        return;
    }

    Stream* s = find(app, id);
    if (type == TypeRefuse) {
        // A refusal counts only for a pending connect, and only from the target (from any resource
        // when the target was bare).
        if (s && !s->open && answersTarget(from, s->peer))
            failConnect(app, id, ConnectFailure::Refused);
        return;
    }
    // Everything else only from the peer of an open stream.
    if (!s || !s->open || s->peer != from)
        return;

    QString text = element.text();
    // Decoding goes back through UTF-8, matching send.
    if (element.attribute(QStringLiteral("enc")) == EncBase64)
        text = QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));

    if (type == TypeData) {
        const qint64 late = s->lateness.measure(element.attribute(StampAttribute), monotonicMs());
        // Data waits in the inbox for read. Datagrams are not queued, only emitted with their
        // text.
        s->inbox.enqueue({text, late});
        emit dataReceived(app, id);
    } else if (type == TypeDatagram) {
        const qint64 late = s->lateness.measure(element.attribute(StampAttribute), monotonicMs());
        emit datagramReceived(app, id, text, late);
    } else if (type == TypeDisconnect) {
        closeStream(app, id, CloseReason::PeerDisconnect, false);
    }
}

void XmppAppStreams::handleAccept(const QString& from, const QString& app, const QString& id)
{
    Stream* s = find(app, id);
    if (s && !s->open) {
        // For a bare target, the first resource to accept becomes the peer, and later messages
        // must come from that full JID.
        if (answersTarget(from, s->peer))
            openStream(*s, from, false);
        return;
    }
    // Only the first accept counts: another resource of the same account that accepted too,
    // or one that answered after we gave up, is told the stream is closed.
    if (s && s->open) {
        if (from != s->peer && bareLower(from) == bareLower(s->peer))
            send(from, app, id, TypeDisconnect);
        return;
    }
    const auto expired = m_expired.constFind(key(app, id));
    // m_expired remembers connects that failed or were cancelled, so a late accept gets a
    // disconnect instead of silence.
    if (expired != m_expired.cend() && answersTarget(from, expired.value()))
        send(from, app, id, TypeDisconnect);
}

void XmppAppStreams::openStream(Stream& s, const QString& peer, bool incoming)
{
    s.open = true;
    s.peer = peer;
    if (s.connectTimer) {
        s.connectTimer->deleteLater();
        s.connectTimer = nullptr;
    }
    const QString app = s.app;
    const QString id = s.id;
    // Appended only here, so m_order lists open streams in the order they opened.
    m_order.append(key(app, id));

    // Presence is sent only while connected; the peer is watched either way.
    if (client() && client()->isConnected()) {
        QXmppPresence presence(QXmppPresence::Available);
        presence.setTo(peer);
        client()->sendPacket(presence);
    }
    watchPeer(peer);
    emit streamOpened(app, id, peer, incoming);
}

void XmppAppStreams::closeStream(const QString& app, const QString& stream, CloseReason reason, bool sendDisconnect)
{
    const QString k = key(app, stream);
    const auto it = m_streams.find(k);
    if (it == m_streams.end() || !it->open)
        return;
    const QString peer = it->peer;
    // Unread messages outlive the close in m_leftovers. Beyond MaxLeftovers entries, the queue of
    // the earliest closed stream is dropped.
    if (!it->inbox.isEmpty()) {
        m_leftovers.append({k, it->inbox});
        // A reader that never reads must not make us keep every stream that ever closed.
        if (m_leftovers.size() > MaxLeftovers)
            m_leftovers.removeFirst();
    }
    // The stream is erased before the disconnect and the signal, so a receiver of streamClosed
    // finds it gone.
    m_streams.erase(it);
    m_order.removeAll(k);
    if (sendDisconnect)
        send(peer, app, stream, TypeDisconnect);
    // The peer's ping timers go once no open stream uses that peer.
    forgetPeerIfUnused(peer);
    emit streamClosed(app, stream, reason);
}

void XmppAppStreams::failConnect(const QString& app, const QString& stream, ConnectFailure failure)
{
    const QString k = key(app, stream);
    const auto it = m_streams.find(k);
    if (it == m_streams.end() || it->open)
        return;
    if (it->connectTimer)
        it->connectTimer->deleteLater();
    // Beyond 256 entries the whole map is cleared, not trimmed, so a very late accept to an older
    // connect then goes unanswered.
    if (m_expired.size() > 256)
        m_expired.clear(); // only late answers to recent connects matter
    // Only pending outgoing connects reach here, so it->peer is the target as given to connectTo,
    // bare or full, for answersTarget to match.
    m_expired.insert(k, it->peer);
    m_streams.erase(it);
    emit connectFailed(app, stream, failure);
}

void XmppAppStreams::closePeer(const QString& peer, CloseReason reason)
{
    QList<QPair<QString, QString>> gone;
    for (const Stream& s : qAsConst(m_streams))
        if (s.open && s.peer == peer)
            gone.append({s.app, s.id});
    // A peer that stopped answering pings may still be there: tell it.
    const bool tell = reason == CloseReason::PingFailed;
    for (const auto& s : gone)
        closeStream(s.first, s.second, reason, tell);
    // Also runs when gone is empty, so a watched peer with no open stream still loses its timers.
    forgetPeerIfUnused(peer);
}

void XmppAppStreams::watchPeer(const QString& peer)
{
    // One Peer per JID, however many streams share it.
    if (m_peers.contains(peer))
        return;
    Peer p;
    // Precise: Qt moves coarse timers onto whole seconds of the system's clock, so every link in
    // one process (and every robot on one machine) would ping in the same instant.
    p.interval = new QTimer(this);
    p.interval->setTimerType(Qt::PreciseTimer);
    p.interval->setInterval(m_pingInterval);
    // The interval repeats, and each tick pings unless a ping is still unanswered.
    connect(p.interval, &QTimer::timeout, this, [this, peer] { pingPeer(peer); });
    p.deadline = new QTimer(this);
    p.deadline->setSingleShot(true);
    p.deadline->setTimerType(Qt::PreciseTimer);
    p.deadline->setInterval(m_pingTimeout);
    // The deadline starts only when a ping is sent. If it fires before the reply, every stream to
    // the peer closes as PingFailed and the peer is sent a disconnect.
    connect(p.deadline, &QTimer::timeout, this, [this, peer] { closePeer(peer, CloseReason::PingFailed); });
    p.interval->start();
    m_peers.insert(peer, p);
}

void XmppAppStreams::forgetPeerIfUnused(const QString& peer)
{
    for (const Stream& s : qAsConst(m_streams))
        if (s.open && s.peer == peer)
            return;
    const auto it = m_peers.find(peer);
    if (it == m_peers.end())
        return;
    // deleteLater waits for the event loop, so the timers can still be stopped right after;
    // stopping them keeps them from firing before deletion.
    it->interval->deleteLater();
    it->deadline->deleteLater();
    it->interval->stop();
    it->deadline->stop();
    // The pending ping's id is forgotten, so a late reply to it is passed on to other handlers.
    m_pingIds.remove(it->pendingPingId);
    m_peers.erase(it);
}

void XmppAppStreams::pingPeer(const QString& peer)
{
    const auto it = m_peers.find(peer);
    // At most one ping is outstanding per peer; a tick while one is waiting, or while offline,
    // does nothing.
    if (it == m_peers.end() || !it->pendingPingId.isEmpty() || !client() || !client()->isConnected())
        return;
    QXmppPingIq ping;
    ping.setId(newId());
    ping.setTo(peer);
    // When sending fails, nothing is recorded and no deadline starts, so the next tick tries
    // again.
    if (!client()->sendPacket(ping))
        return;
    it->pendingPingId = ping.id();
    m_pingIds.insert(ping.id(), peer);
    it->deadline->start();
}

void XmppAppStreams::setClient(QXmppClient* client)
{
    QXmppClientExtension::setClient(client);
    // The client's connected and disconnected signals drive the socket option and the closing of
    // every stream.
    connect(client, &QXmppClient::connected, this, &XmppAppStreams::clientConnected);
    connect(client, &QXmppClient::disconnected, this, &XmppAppStreams::clientDisconnected);
}

// The link's messages are small and each one is wanted at once: a wheel command, a probe. QXmpp
// leaves Nagle's algorithm on for its connection, which holds a message back while an earlier one
// waits for its acknowledgement. The connection is the client's one TCP socket.
void XmppAppStreams::clientConnected()
{
    // Every QSslSocket under the client gets the option, again on each connect.
    for (QSslSocket* socket : client()->findChildren<QSslSocket*>())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void XmppAppStreams::clientDisconnected()
{
    // Keys are copied first, since closeStream and failConnect erase from m_streams and their
    // signals' receivers may change it; each key is looked up again before use.
    QList<QPair<QString, QString>> all;
    for (const Stream& s : qAsConst(m_streams))
        all.append({s.app, s.id});
    for (const auto& s : all) {
        const Stream* stream = find(s.first, s.second);
        if (!stream)
            continue;
        // Open streams close as ClientOffline without a disconnect, since the connection is gone;
        // pending connects fail as Cancelled.
        if (stream->open)
            closeStream(s.first, s.second, CloseReason::ClientOffline, false);
        else
            failConnect(s.first, s.second, ConnectFailure::Cancelled);
    }
}
