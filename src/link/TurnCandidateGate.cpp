/*
 * Intercepts incoming Jingle set requests before the call manager handles them. It strips the
 * remote transport candidates from contents whose local ICE connection is new or still gathering,
 * and hands the rest of the request on at once. The stripped candidates are rebuilt into a
 * separate transport-info request, which release delivers later through the same call manager once
 * those connections finish gathering, or after MaxHoldMs. Streams are found by session id and
 * content name among the call manager's QXmppCall children.
 */
#include "link/TurnCandidateGate.h"

#include <QDomDocument>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QXmppCall.h>
#include <QXmppCallManager.h>
#include <QXmppCallStream.h>
#include <QXmppJingleIq.h>
#include <QXmppStun.h>
#include <QXmppUtils.h>

#include <memory>

namespace {

QXmppIceConnection* iceOf(QXmppCallManager* calls, const QString& sid, const QString& content)
{
    // Matches the call by Jingle session id, then the audio or video stream by content name, and
    // takes the first ICE connection under that stream. The result is null when the call or stream
    // does not exist yet.
    for (QXmppCall* call : calls->findChildren<QXmppCall*>()) {
        if (call->sid() != sid)
            continue;
        for (QXmppCallStream* stream : {call->audioStream(), call->videoStream()})
            if (stream && stream->name() == content)
                return stream->findChildren<QXmppIceConnection*>().value(0);
    }
    return nullptr;
}

bool gathering(QXmppIceConnection* ice)
{
    // A null connection counts as not gathering, so the contents of a stream with no ICE
    // connection pass through.
    return ice && ice->gatheringState() != QXmppIceConnection::CompleteGatheringState;
}

} // namespace

TurnCandidateGate::TurnCandidateGate(QXmppCallManager* calls) : m_calls(calls) {}

bool TurnCandidateGate::handleStanza(const QDomElement& stanza)
{
    // Returning false leaves the stanza to the other extensions and QXmpp. Returning true below
    // consumes it, which is why the trimmed request must be delivered again.
    if (!m_enabled || stanza.tagName() != QLatin1String("iq") || !QXmppJingleIq::isJingleIq(stanza))
        return false;
    QXmppJingleIq iq;
    iq.parse(stanza);
    const auto action = iq.action();
    // Requests that make the stream they describe hold back always; the others only while the
    // stream they are for is still gathering.
    const bool newStream = action == QXmppJingleIq::SessionInitiate || action == QXmppJingleIq::ContentAdd;
    // Results, errors and other actions, such as session-terminate, pass through unchanged.
    if (iq.type() != QXmppIq::Set ||
        !(newStream || action == QXmppJingleIq::SessionAccept || action == QXmppJingleIq::ContentAccept ||
          action == QXmppJingleIq::TransportInfo))
        return false;

    QList<QXmppJingleIq::Content> passed;
    QXmppJingleIq held;
    held.setType(QXmppIq::Set);
    held.setFrom(iq.from());
    held.setTo(iq.to());
    held.setAction(QXmppJingleIq::TransportInfo);
    held.setSid(iq.sid());
    // content is a copy, so clearing its candidates changes iq only through setContents below.
    for (QXmppJingleIq::Content content : iq.contents()) {
        if (!content.transportCandidates().isEmpty() &&
            (newStream || gathering(iceOf(m_calls, iq.sid(), content.name())))) {
            // Only the creator, name, ICE credentials and candidates are carried over;
            // descriptions and payload types stay in the passed request.
            QXmppJingleIq::Content later;
            later.setCreator(content.creator());
            later.setName(content.name());
            later.setTransportUser(content.transportUser());
            later.setTransportPassword(content.transportPassword());
            later.setTransportCandidates(content.transportCandidates());
            held.addContent(later);
            content.setTransportCandidates({});
        }
        passed << content;
    }
    // With nothing held, the stanza is left to the usual handling and is not rebuilt.
    if (held.contents().isEmpty())
        return false;
    iq.setContents(passed);
    // The trimmed request goes first, so the stream exists before its candidates arrive through
    // release.
    deliver(iq);
    release(held);
    return true;
}

// Hands a request to the call manager as if it had come from the server.
void TurnCandidateGate::deliver(const QXmppJingleIq& iq)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    iq.toXml(&writer);
    // Parsed with namespace processing, so the call manager sees the Jingle namespace. XML that
    // fails to parse is dropped without notice.
    QDomDocument document;
    if (document.setContent(xml, true))
        m_calls->handleStanza(document.documentElement());
}

// Delivers the held candidates once every stream they are for has its own candidates (the TURN
// allocation done or failed), or after MaxHoldMs.
void TurnCandidateGate::release(const QXmppJingleIq& held)
{
    struct Wait
    {
        QList<QPointer<QXmppIceConnection>> streams;
        bool done = false;
    };
    // Shared by the callbacks below; the first one to release sets done, and the others then do
    // nothing.
    auto wait = std::make_shared<Wait>();
    for (const auto& content : held.contents())
        if (QXmppIceConnection* ice = iceOf(m_calls, held.sid(), content.name()))
            wait->streams << ice;
    // The QPointer lets a late timer or signal find the gate destroyed and give up.
    QPointer<TurnCandidateGate> self(this);
    const auto tryRelease = [self, wait, held](bool late) {
        if (!self || wait->done)
            return;
        // Any connection still gathering delays the release unless late is true. A connection
        // destroyed meanwhile is a null QPointer and does not delay it.
        for (const auto& ice : wait->streams)
            if (!late && gathering(ice))
                return;
        wait->done = true;
        QXmppJingleIq info = held;
        // A fresh id, so the injected transport-info does not reuse the id of the original
        // request.
        info.setId(QXmppUtils::generateStanzaUuid());
        self->deliver(info);
    };
    // Each change in gathering state retries, and MaxHoldMs later the candidates are delivered
    // regardless.
    for (const auto& ice : wait->streams)
        connect(ice, &QXmppIceConnection::gatheringStateChanged, this, [tryRelease] { tryRelease(false); });
    QTimer::singleShot(MaxHoldMs, this, [tryRelease] { tryRelease(true); });
    // Through the event loop, after the request itself has been handled.
    QTimer::singleShot(0, this, [tryRelease] { tryRelease(false); });
}
