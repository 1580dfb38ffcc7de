/*
 * Drives one call from signalling to media. JingleCalls creates each JingleCall and feeds it the
 * far end's Jingle requests; the call turns them into SDP for its MediaSession and turns the
 * session's local description and candidates back into Jingle actions sent through JingleCalls.
 * Candidates are queued on both sides until their description is out or in: ours until our
 * description is sent, theirs until the session holds the far end's. A call without media skips
 * the session. end is the single exit and reaches Ended once.
 */
#include "media/JingleCall.h"

#include "media/JingleCalls.h"
#include "media/JingleSdp.h"
#include "media/PlainRtpSession.h"
#include "media/WebRtcSession.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

namespace {
// The codecs this end decodes, in no order of its own: the offerer's order decides.
const QStringList Decodable{QStringLiteral("VP8"), QStringLiteral("H264"), QStringLiteral("opus")};

// A description for a call without media: the far end's own (or an audio section) with
// credentials and a fingerprint of its own, and no candidates, so no connection is ever made.
QString signallingOnly(QString sdp, bool offer)
{
    // With no far-end description, as for an outgoing call without media, a minimal
    // one-audio-section template is used; its credentials and fingerprint are overwritten below
    // like any other.
    if (sdp.isEmpty())
        sdp = QStringLiteral("v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
                             "c=IN IP4 0.0.0.0\r\na=mid:audio0\r\na=ice-ufrag:x\r\na=ice-pwd:x\r\n"
                             "a=fingerprint:sha-256 x\r\na=setup:actpass\r\na=sendrecv\r\na=rtcp-mux\r\n"
                             "a=rtpmap:111 OPUS/48000/2\r\n");
    // Id128 gives 32 hex digits without braces or dashes: the first 8 become the ufrag and the
    // remaining 24 the password, fresh for each call.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    // The fingerprint is a SHA-256 of the same token, printed below as colon-separated upper-case
    // hex so it has the form of a certificate fingerprint.
    const QByteArray digest = QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256);
    sdp.replace(QRegularExpression(QStringLiteral("a=ice-ufrag:[^\r\n]*")), QStringLiteral("a=ice-ufrag:") + token.left(8));
    sdp.replace(QRegularExpression(QStringLiteral("a=ice-pwd:[^\r\n]*")), QStringLiteral("a=ice-pwd:") + token.mid(8));
    sdp.replace(QRegularExpression(QStringLiteral("a=fingerprint:[^\r\n]*")),
                QStringLiteral("a=fingerprint:sha-256 ") + QString::fromLatin1(digest.toHex(':')).toUpper());
    // An offer leaves the DTLS role open with actpass; an answer must pick one, and takes active.
    sdp.replace(QRegularExpression(QStringLiteral("a=setup:[^\r\n]*")),
                offer ? QStringLiteral("a=setup:actpass") : QStringLiteral("a=setup:active"));
    // With every candidate line gone, the description carries no address to connect to.
    sdp.remove(QRegularExpression(QStringLiteral("a=candidate:[^\r\n]*\r?\n")));
    return sdp;
}

// One entry per content in document order; a content without a description or media attribute
// gives an empty string, so indexes stay aligned with the contents.
QStringList mediaOf(const QDomElement& jingle)
{
    QStringList media;
    for (QDomElement c = jingle.firstChildElement(QStringLiteral("content")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("content")))
        media << c.firstChildElement(QStringLiteral("description")).attribute(QStringLiteral("media"));
    return media;
}
} // namespace

// JingleCalls is the QObject parent, so a call lives as long as it does unless deleted earlier.
JingleCall::JingleCall(JingleCalls& calls, Direction direction, const QString& sid, const QString& peer)
    : QObject(&calls), m_calls(calls), m_direction(direction), m_sid(sid), m_peer(peer)
{
}

void JingleCall::remoteInitiate(const QDomElement& jingle)
{
    // A copy of its own: the stanza's document goes with the stanza.
    m_offer = m_offerDoc.importNode(jingle, true).toElement();
    m_offerDoc.appendChild(m_offer);
    // Recorded at once so the controller can see media() and encrypted() while the call rings.
    m_media = mediaOf(m_offer);
    m_encrypted = JingleSdp::toSdp(m_offer, true).encrypted;
}

void JingleCall::accept(const MediaSession::Options& options, Prepare prepare)
{
    // Accepting twice, or accepting an outgoing call, does nothing.
    if (m_direction != Direction::Incoming || m_state != State::Ringing)
        return;
    QDomElement offer = m_offer;
    // The robot's first choice of what this end decodes, and nothing else: the answer then
    // names exactly one codec per content.
    if (!JingleSdp::keepFirstPayload(offer, Decodable)) {
        // When keepFirstPayload reports failure the call ends and the peer is told
        // unsupported-applications.
        end(QStringLiteral("unsupported-applications"), true);
        return;
    }
    for (QDomElement c = offer.firstChildElement(QStringLiteral("content")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("content"))) {
        const QDomElement d = c.firstChildElement(QStringLiteral("description"));
        // Each content keeps one payload-type, whose id is stored per medium: a video content left
        // with VP8 as 96 gives payloadId("video") = 96; two contents of one medium leave the last
        // one's id.
        m_payloads.insert(d.attribute(QStringLiteral("media")),
                          d.firstChildElement(QStringLiteral("payload-type")).attribute(QStringLiteral("id")).toInt());
    }
    const JingleSdp::Description description = JingleSdp::toSdp(offer, true);
    // Content names in the pruned offer's order: index i is m-line i for candidates in both
    // directions.
    m_contents = description.contents;
    m_encrypted = description.encrypted;
    // Without media no session is made: the answer is the offer's own SDP with fresh credentials
    // and no candidates, and onLocalDescription then sends session-accept and makes the call
    // Active.
    if (!options.media) {
        setState(State::Connecting);
        onLocalDescription(signallingOnly(description.sdp, false));
        return;
    }
    // JingleCalls lets an offer without fingerprints this far only where plain calls are allowed.
    makeSession(options, m_encrypted);
    // Only the DTLS session checks the offer's fingerprints; a plain session has none.
    if (auto* web = qobject_cast<WebRtcSession*>(m_session))
        web->expectFingerprints(description.fingerprintHashes, description.fingerprints);
    setState(State::Connecting);
    m_session->start();
    m_session->setRemoteOffer(description.sdp);
    // webrtcbin makes the offer's transceivers on its own thread: the senders join them once
    // they exist, and the answer follows.
    connect(m_session, &MediaSession::remoteDescriptionSet, this, [this, prepare = std::move(prepare)] {
        // The handler can run after end deleted the session (m_session then reads null) or fire
        // again; the first run sets m_takesCandidates, so the answer is made once.
        if (!m_session || m_state == State::Ended || m_takesCandidates)
            return;
        if (prepare)
            prepare(*m_session);
        m_session->createAnswer();
        // Candidates that arrived while ringing go into the session only now.
        takeRemoteCandidates();
    });
}

void JingleCall::place(const MediaSession::Options& options, Prepare prepare)
{
    // Without media nothing is started: the offer is the built-in template with fresh credentials.
    if (!options.media) {
        // Once the caller has its object.
        QMetaObject::invokeMethod(this, [this] { onLocalDescription(signallingOnly(QString(), true)); },
                                  Qt::QueuedConnection);
        return;
    }
    // The caller's options choose the encryption here, whereas an incoming call follows the offer.
    makeSession(options, options.encrypted);
    // prepare runs before createOffer, so what it adds is part of the offer.
    if (prepare)
        prepare(*m_session);
    m_session->start();
    // The offer comes back asynchronously through localDescription, handled by onLocalDescription.
    m_session->createOffer();
}

void JingleCall::makeSession(const MediaSession::Options& options, bool encrypted)
{
    m_encrypted = encrypted;
    if (encrypted)
        m_session = new WebRtcSession(options, m_calls.m_log, this);
    else
        m_session = new PlainRtpSession(options, m_calls.m_log, this);
    connect(m_session, &MediaSession::localDescription, this, &JingleCall::onLocalDescription);
    connect(m_session, &MediaSession::localCandidate, this, &JingleCall::onLocalCandidate);
    // A failure tells the peer: security-error when the session flags it as a security failure,
    // failed-transport otherwise. The peer address is cut to 200 characters in the log.
    connect(m_session, &MediaSession::failed, this, [this](const QString& why, bool security) {
        if (m_calls.m_log)
            m_calls.m_log(QStringLiteral("The call with %1 ended: %2").arg(m_peer.left(200), why));
        end(security ? QStringLiteral("security-error") : QStringLiteral("failed-transport"), true);
    });
}

void JingleCall::onLocalDescription(const QString& sdp)
{
    // A description that arrives after end, such as a queued offer without media, is ignored.
    if (m_state == State::Ended)
        return;
    const bool offer = m_direction == Direction::Outgoing;
    QString error;
    QDomDocument scratch;
    QDomElement probe = scratch.createElement(QStringLiteral("jingle"));
    // The SDP is first rendered into a throwaway document: one that cannot be expressed as Jingle
    // ends the call with failed-application before anything is sent, and the rendered contents
    // supply the values read below.
    if (!JingleSdp::appendContents(sdp, offer, scratch, probe, &error)) {
        end(QStringLiteral("failed-application"), true);
        return;
    }
    // Our ufrag and pwd per content in content order, so a transport-info for m-line i repeats
    // content i's credentials.
    m_credentials.clear();
    for (QDomElement c = probe.firstChildElement(QStringLiteral("content")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("content"))) {
        const QDomElement t = c.firstChildElement(QStringLiteral("transport"));
        m_credentials << qMakePair(t.attribute(QStringLiteral("ufrag")), t.attribute(QStringLiteral("pwd")));
    }
    // An outgoing call's own offer defines the content names and media; an incoming call took them
    // from the far end's offer in accept.
    if (offer) {
        m_contents.clear();
        for (QDomElement c = probe.firstChildElement(QStringLiteral("content")); !c.isNull();
             c = c.nextSiblingElement(QStringLiteral("content")))
            m_contents << c.attribute(QStringLiteral("name"));
        m_media = mediaOf(probe);
    }
    const QPointer<JingleCall> self(this);
    // The SDP is rendered again inside sendJingle, as the stanza needs its own document; the
    // lambda holds its own copy of sdp.
    m_calls.sendJingle(
        *this, offer ? QStringLiteral("session-initiate") : QStringLiteral("session-accept"),
        [sdp, offer](QDomDocument& doc, QDomElement& jingle) {
            JingleSdp::appendContents(sdp, offer, doc, jingle, nullptr);
        },
        [self](bool ok) {
            if (self && !ok)
                self->end(QStringLiteral("connectivity-error"), false);
        });
    // Set only after the description is handed to sendJingle, so queued candidates follow it in
    // transport-info stanzas, in the order they were gathered.
    m_described = true;
    for (const auto& c : qAsConst(m_localCandidates))
        onLocalCandidate(c.first, c.second);
    m_localCandidates.clear();
    // An outgoing call stays Ringing until remoteAccept brings the answer.
    if (!offer)
        setState(State::Active);
}

void JingleCall::onLocalCandidate(int mline, const QString& candidate)
{
    if (m_state == State::Ended)
        return;
    // Candidates gathered before our description is sent wait here; onLocalDescription sends them.
    if (!m_described) {
        m_localCandidates << qMakePair(mline, candidate);
        return;
    }
    // An m-line index past the known contents yields an empty name, and the candidate is dropped.
    const QString name = m_contents.value(mline);
    if (name.isEmpty())
        return;
    const auto credentials = m_credentials.value(mline);
    m_calls.sendJingle(*this, QStringLiteral("transport-info"), [name, candidate, credentials](QDomDocument& doc, QDomElement& jingle) {
        QDomElement content = doc.createElement(QStringLiteral("content"));
        content.setAttribute(QStringLiteral("creator"), QStringLiteral("initiator"));
        content.setAttribute(QStringLiteral("name"), name);
        QDomElement transport = doc.createElementNS(QString::fromLatin1(JingleSdp::IceNs), QStringLiteral("transport"));
        // The credentials name the ICE session the candidate belongs to.
        transport.setAttribute(QStringLiteral("ufrag"), credentials.first);
        transport.setAttribute(QStringLiteral("pwd"), credentials.second);
        const QDomElement c = JingleSdp::candidateFromSdp(candidate, doc);
        // When the SDP line cannot become a candidate element, the transport-info still goes out
        // with the credentials alone.
        if (!c.isNull())
            transport.appendChild(c);
        content.appendChild(transport);
        jingle.appendChild(content);
    });
}

void JingleCall::remoteAccept(const QDomElement& jingle)
{
    // Only a call still Ringing takes an answer, so a second session-accept is ignored.
    if (m_state != State::Ringing)
        return;
    const JingleSdp::Description answer = JingleSdp::toSdp(jingle, false);
    // An encrypted offer takes an encrypted answer alone; a plain one, a plain answer.
    if (!answer.error.isEmpty() || answer.encrypted != m_encrypted) {
        end(answer.error.isEmpty() && m_encrypted ? QStringLiteral("security-error")
                                                  : QStringLiteral("failed-application"),
            true);
        return;
    }
    // A call without media has no session: the answer only makes it Active.
    if (m_session) {
        if (auto* web = qobject_cast<WebRtcSession*>(m_session))
            web->expectFingerprints(answer.fingerprintHashes, answer.fingerprints);
        m_session->setRemoteAnswer(answer.sdp);
        takeRemoteCandidates();
    }
    setState(State::Active);
}

void JingleCall::remoteTransportInfo(const QDomElement& jingle)
{
    addRemoteCandidates(jingle);
}

void JingleCall::addRemoteCandidates(const QDomElement& jingle)
{
    // Before accept an incoming call has no m_contents, so names come from the stored offer;
    // either way a content's position is its m-line.
    const QStringList names = m_contents.isEmpty() ? JingleSdp::toSdp(m_offer, true).contents : m_contents;
    for (QDomElement content = jingle.firstChildElement(QStringLiteral("content")); !content.isNull();
         content = content.nextSiblingElement(QStringLiteral("content"))) {
        // A content whose name is not in the description is skipped with its candidates.
        const int mline = names.indexOf(content.attribute(QStringLiteral("name")));
        if (mline < 0)
            continue;
        const QDomElement transport = content.firstChildElement(QStringLiteral("transport"));
        int count = 0;
        // At most MaxCandidates are read per transport element, counting unusable ones too.
        for (QDomElement c = transport.firstChildElement(QStringLiteral("candidate"));
             !c.isNull() && count < JingleSdp::MaxCandidates; c = c.nextSiblingElement(QStringLiteral("candidate")), ++count) {
            // An empty line is skipped before the count, so only convertible candidates use up the
            // 128 allowed per call: the 129th and later are dropped.
            const QString line = JingleSdp::candidateToSdp(c);
            // A peer sending candidates without end gets no more than a call can use.
            if (line.isEmpty() || ++m_remoteCandidateCount > MaxRemoteCandidates)
                continue;
            // Until the session holds the far end's description, candidates are buffered up to
            // MaxCandidates × MaxContents; beyond that they are dropped.
            if (m_session && m_takesCandidates)
                m_session->addRemoteCandidate(mline, line);
            else if (m_remoteCandidates.size() < JingleSdp::MaxCandidates * JingleSdp::MaxContents)
                m_remoteCandidates << qMakePair(mline, line);
        }
    }
}

void JingleCall::takeRemoteCandidates()
{
    // The flag is set even without a session, as after remoteAccept of a call without media;
    // addRemoteCandidates then keeps buffering, since it needs a session too.
    m_takesCandidates = true;
    if (!m_session)
        return;
    // Buffered candidates go in arrival order.
    for (const auto& c : qAsConst(m_remoteCandidates))
        m_session->addRemoteCandidate(c.first, c.second);
    m_remoteCandidates.clear();
}

void JingleCall::remoteTerminate(const QString& reason)
{
    // The far end already ended the session, so no session-terminate goes back.
    end(reason, false);
}

void JingleCall::hangup(const QString& reason)
{
    end(reason, true);
}

void JingleCall::end(const QString& reason, bool tellPeer)
{
    // end runs once: later calls, from a session failure or a late IQ reply, do nothing.
    if (m_state == State::Ended)
        return;
    if (tellPeer)
        m_calls.terminate(m_peer, m_sid, reason);
    m_endReason = reason;
    // Once removed from JingleCalls' map, later stanzas for this sid get an unknown-session error;
    // the JingleCall object itself stays, a child of JingleCalls.
    m_calls.forget(this);
    // The media stop at once; the session object goes with the call.
    delete m_session;
    // m_session, a QPointer, now reads null, so pending handlers return early; Ended is emitted
    // last, with endReason already set.
    setState(State::Ended);
}

void JingleCall::setState(State state)
{
    // A repeated state is not emitted again.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
