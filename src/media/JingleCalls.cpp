/*
 * Routes the XMPP traffic of calls. handleStanza answers Jingle Message proposals with proceed or
 * reject from the judge, resolves replies to IQs sent from here through m_pending, leaves
 * session-initiate to the CallGate (which hands taken ones to onInitiate) and dispatches other
 * Jingle actions to the call keyed by sender and sid. Outgoing stanzas are built as DOM and sent
 * through client(); with no client they are dropped. m_calls holds each call from creation until
 * forget, which JingleCall::end calls.
 */
#include "media/JingleCalls.h"

#include "media/DomStanza.h"
#include "media/JingleSdp.h"

#include <QUuid>
#include <QXmppClient.h>
#include <QXmppUtils.h>

namespace {
const char* const MessageNs = "urn:xmpp:jingle-message:0";
const char* const StanzaErrorNs = "urn:ietf:params:xml:ns:xmpp-stanzas";
const char* const JingleErrorNs = "urn:xmpp:jingle:errors:1";

// The newline separates the two parts, so peer "a" with sid "bc" and peer "ab" with sid "c" give
// different keys.
QString key(const QString& peer, const QString& sid)
{
    return peer + QLatin1Char('\n') + sid;
}

// A 36-character UUID string, used as IQ and message id and as the sid of outgoing calls.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
} // namespace

// The gate gets the judge, the log and a callback into onInitiate for each session-initiate it
// takes.
JingleCalls::JingleCalls(Judge judge, Log log)
    : m_judge(std::move(judge)), m_log(std::move(log)),
      m_gate(new CallGate(
          m_judge, [this](const QDomElement& stanza) { onInitiate(stanza); }, m_log))
{
    // Parented here, so the gate is destroyed with this object.
    m_gate->setParent(this);
}

QStringList JingleCalls::discoveryFeatures() const
{
    return {
        QStringLiteral("urn:xmpp:jingle:1"),
        QStringLiteral("urn:xmpp:jingle:apps:rtp:1"),
        QStringLiteral("urn:xmpp:jingle:apps:rtp:audio"),
        QStringLiteral("urn:xmpp:jingle:apps:rtp:video"),
        QStringLiteral("urn:xmpp:jingle:transports:ice-udp:1"),
        QStringLiteral("urn:xmpp:jingle:apps:dtls:0"),
        QStringLiteral("urn:xmpp:jingle:apps:rtp:rtcp-fb:0"),
        QStringLiteral("urn:xmpp:jingle:apps:rtp:rtp-hdrext:0"),
        QStringLiteral("urn:xmpp:jingle-message:0"),
    };
}

// Returns true for a stanza consumed here; false leaves it to other handlers, which includes every
// session-initiate.
bool JingleCalls::handleStanza(const QDomElement& stanza)
{
    if (stanza.tagName() == QLatin1String("message")) {
        const QDomElement propose = stanza.firstChildElement(QStringLiteral("propose"));
        if (!propose.isNull() && propose.namespaceURI() == QLatin1String(MessageNs)) {
            // Decided one turn later, as calls are: an acceptance of the sign-in read just before
            // counts.
            QMetaObject::invokeMethod(
                this, [this, keep = stanza.ownerDocument(), stanza, propose] {
                    Q_UNUSED(keep)
                    onProposal(stanza, propose);
                },
                Qt::QueuedConnection);
            return true;
        }
        // A withdrawn proposal needs nothing: no session was started for it.
        const QDomElement retract = stanza.firstChildElement(QStringLiteral("retract"));
        return !retract.isNull() && retract.namespaceURI() == QLatin1String(MessageNs);
    }
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    const QString id = stanza.attribute(QStringLiteral("id"));
    const QString type = stanza.attribute(QStringLiteral("type"));
    // A reply is matched by id; take removes the entry, so a second reply with that id is not
    // resolved again. done gets true for result, false for error.
    if ((type == QLatin1String("result") || type == QLatin1String("error")) && m_pending.contains(id)) {
        const auto done = m_pending.take(id);
        if (done)
            done(type == QLatin1String("result"));
        return true;
    }
    const QDomElement jingle = stanza.firstChildElement(QStringLiteral("jingle"));
    // Only set IQs carrying a jingle element in the Jingle namespace are Jingle requests.
    if (type != QLatin1String("set") || jingle.isNull() || jingle.namespaceURI() != QLatin1String(JingleSdp::JingleNs))
        return false;
    return onJingle(stanza, jingle);
}

void JingleCalls::onProposal(const QDomElement& message, const QDomElement& propose)
{
    const QString from = message.attribute(QStringLiteral("from"));
    // The proposal id is cut to 128 characters before it is echoed back.
    const QString id = propose.attribute(QStringLiteral("id")).left(128);
    if (from.isEmpty() || id.isEmpty() || !client())
        return;
    // Only Take gives proceed; every other verdict gives reject.
    const CallGate::Verdict verdict = m_judge(from);
    QDomDocument doc;
    QDomElement reply = doc.createElement(QStringLiteral("message"));
    reply.setAttribute(QStringLiteral("to"), from);
    reply.setAttribute(QStringLiteral("type"), QStringLiteral("chat"));
    reply.setAttribute(QStringLiteral("id"), newId());
    QDomElement answer = doc.createElementNS(QString::fromLatin1(MessageNs),
                                             verdict == CallGate::Verdict::Take ? QStringLiteral("proceed")
                                                                                : QStringLiteral("reject"));
    answer.setAttribute(QStringLiteral("id"), id);
    reply.appendChild(answer);
    // A session-initiate follows a proceed, and the gate judges it again then.
    client()->sendPacket(DomStanza(reply));
}

bool JingleCalls::onJingle(const QDomElement& stanza, const QDomElement& jingle)
{
    const QString action = jingle.attribute(QStringLiteral("action"));
    if (action == QLatin1String("session-initiate"))
        return false; // the gate's, which hands a taken one to onInitiate
    const QString from = stanza.attribute(QStringLiteral("from"));
    // Calls are found by sender and sid, so another address cannot act on a session with the same
    // sid.
    const QPointer<JingleCall> call = m_calls.value(key(from, jingle.attribute(QStringLiteral("sid"))));
    // An unknown sid, or a call already ended, gets item-not-found with Jingle's unknown-session.
    if (!call || call->state() == JingleCall::State::Ended) {
        refuse(stanza, QStringLiteral("item-not-found"), QStringLiteral("unknown-session"));
        return true;
    }
    // The acknowledgement goes out before the call acts, so it precedes any stanza the call sends
    // in response, such as session-terminate.
    acknowledge(stanza);
    // A session-accept for an incoming call is acknowledged and ignored.
    if (action == QLatin1String("session-accept") && call->direction() == JingleCall::Direction::Outgoing)
        call->remoteAccept(jingle);
    else if (action == QLatin1String("transport-info"))
        call->remoteTransportInfo(jingle);
    else if (action == QLatin1String("session-terminate")) {
        // The reason is the first child's tag name: <reason><busy/></reason> gives "busy"; no
        // reason element gives "success".
        const QDomElement reason = jingle.firstChildElement(QStringLiteral("reason")).firstChildElement();
        call->remoteTerminate(reason.isNull() ? QStringLiteral("success") : reason.tagName());
    }
    // Anything else (session-info, ringing, mute…) needs no answer beyond the acknowledgement.
    return true;
}

void JingleCalls::onInitiate(const QDomElement& stanza)
{
    const QString from = stanza.attribute(QStringLiteral("from"));
    const QDomElement jingle = stanza.firstChildElement(QStringLiteral("jingle"));
    const QString sid = jingle.attribute(QStringLiteral("sid")).left(128);
    // An empty sid, a sid already in use with this peer, or MaxCalls calls already open get a
    // bad-request error instead of an acknowledgement, and no call is made.
    if (sid.isEmpty() || m_calls.contains(key(from, sid)) || m_calls.size() >= MaxCalls) {
        refuse(stanza, QStringLiteral("bad-request"));
        return;
    }
    // From here the session exists for the peer, so a refusal is a session-terminate with a
    // reason.
    acknowledge(stanza);
    const JingleSdp::Description offer = JingleSdp::toSdp(jingle, true);
    if (!offer.error.isEmpty()) {
        if (m_log)
            m_log(QStringLiteral("Declined a call that cannot be understood: %1").arg(offer.error));
        terminate(from, sid, QStringLiteral("failed-application"));
        return;
    }
    // A plain offer while plain calls are off ends with security-error; m_refusedUnencrypted, if
    // set, learns who called.
    if (!offer.encrypted && !m_takesUnencrypted) {
        terminate(from, sid, QStringLiteral("security-error"));
        if (m_refusedUnencrypted)
            m_refusedUnencrypted(from);
        return;
    }
    auto* call = new JingleCall(*this, JingleCall::Direction::Incoming, sid, from);
    // The call is in the map before remoteInitiate and callReceived, so a handler can accept or
    // hang it up at once.
    m_calls.insert(key(from, sid), call);
    call->remoteInitiate(jingle);
    emit callReceived(call);
}

JingleCall* JingleCalls::call(const QString& to, const MediaSession::Options& options, JingleCall::Prepare prepare)
{
    auto* call = new JingleCall(*this, JingleCall::Direction::Outgoing, newId(), to);
    // Registered before place, so the far end's replies and transport-info find the call.
    m_calls.insert(key(to, call->sid()), call);
    call->place(options, std::move(prepare));
    // The caller gets the pointer before any offer without media, which place sends one event-loop
    // turn later.
    return call;
}

void JingleCalls::sendJingle(JingleCall& call, const QString& action,
                             std::function<void(QDomDocument&, QDomElement&)> fill, std::function<void(bool)> done)
{
    // Without a client nothing is sent and done is never called.
    if (!client())
        return;
    QDomDocument doc;
    QDomElement iq = doc.createElement(QStringLiteral("iq"));
    const QString id = newId();
    iq.setAttribute(QStringLiteral("id"), id);
    iq.setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq.setAttribute(QStringLiteral("to"), call.peer());
    QDomElement jingle = doc.createElementNS(QString::fromLatin1(JingleSdp::JingleNs), QStringLiteral("jingle"));
    jingle.setAttribute(QStringLiteral("action"), action);
    jingle.setAttribute(QStringLiteral("sid"), call.sid());
    // The client's configured JID names this end as initiator on session-initiate and responder on
    // session-accept.
    const QString self = client()->configuration().jid();
    if (action == QLatin1String("session-initiate"))
        jingle.setAttribute(QStringLiteral("initiator"), self);
    else if (action == QLatin1String("session-accept"))
        jingle.setAttribute(QStringLiteral("responder"), self);
    if (fill)
        fill(doc, jingle);
    // m_rewrite sees the complete jingle element, after fill, just before it goes into the iq.
    if (m_rewrite)
        m_rewrite(jingle);
    iq.appendChild(jingle);
    // The id is remembered only with a done callback; handleStanza resolves it when the reply
    // comes.
    if (done)
        m_pending.insert(id, std::move(done));
    client()->sendPacket(DomStanza(iq));
}

void JingleCalls::acknowledge(const QDomElement& iq)
{
    QDomDocument doc;
    QDomElement result = doc.createElement(QStringLiteral("iq"));
    // The result echoes the request's id and goes back to its sender.
    result.setAttribute(QStringLiteral("id"), iq.attribute(QStringLiteral("id")));
    result.setAttribute(QStringLiteral("to"), iq.attribute(QStringLiteral("from")));
    result.setAttribute(QStringLiteral("type"), QStringLiteral("result"));
    if (client())
        client()->sendPacket(DomStanza(result));
}

void JingleCalls::refuse(const QDomElement& iq, const QString& condition, const QString& jingleCondition)
{
    QDomDocument doc;
    QDomElement reply = doc.createElement(QStringLiteral("iq"));
    reply.setAttribute(QStringLiteral("id"), iq.attribute(QStringLiteral("id")));
    reply.setAttribute(QStringLiteral("to"), iq.attribute(QStringLiteral("from")));
    reply.setAttribute(QStringLiteral("type"), QStringLiteral("error"));
    QDomElement error = doc.createElement(QStringLiteral("error"));
    // A cancel-type error carrying the stanza condition and, when given, a Jingle-specific one.
    error.setAttribute(QStringLiteral("type"), QStringLiteral("cancel"));
    error.appendChild(doc.createElementNS(QString::fromLatin1(StanzaErrorNs), condition));
    if (!jingleCondition.isEmpty())
        error.appendChild(doc.createElementNS(QString::fromLatin1(JingleErrorNs), jingleCondition));
    reply.appendChild(error);
    if (client())
        client()->sendPacket(DomStanza(reply));
}

void JingleCalls::terminate(const QString& to, const QString& sid, const QString& reason)
{
    QDomDocument doc;
    QDomElement iq = doc.createElement(QStringLiteral("iq"));
    iq.setAttribute(QStringLiteral("id"), newId());
    iq.setAttribute(QStringLiteral("type"), QStringLiteral("set"));
    iq.setAttribute(QStringLiteral("to"), to);
    QDomElement jingle = doc.createElementNS(QString::fromLatin1(JingleSdp::JingleNs), QStringLiteral("jingle"));
    jingle.setAttribute(QStringLiteral("action"), QStringLiteral("session-terminate"));
    jingle.setAttribute(QStringLiteral("sid"), sid);
    QDomElement why = doc.createElement(QStringLiteral("reason"));
    // The reason travels as an element name; no callback is kept, so the reply matches no pending
    // entry.
    why.appendChild(doc.createElement(reason));
    jingle.appendChild(why);
    iq.appendChild(jingle);
    if (client())
        client()->sendPacket(DomStanza(iq));
}

void JingleCalls::forget(JingleCall* call)
{
    // Only the map entry goes; the call object stays a child of this.
    m_calls.remove(key(call->peer(), call->sid()));
}
