#pragma once

#include "media/MediaSession.h"

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <functional>

class JingleCalls;

// One Jingle RTP session (XEP-0166/0167) with its media on a WebRtcSession (DTLS-SRTP), or on a
// PlainRtpSession where this end allows a plain call: the calls the robot places and the
// controller answers. Made and fed by JingleCalls; ends once, with the name of
// the reason (XEP-0166: success, decline, busy, security-error…).
class JingleCall : public QObject
{
    Q_OBJECT

public:
    enum class Direction
    {
        Incoming,
        Outgoing,
    };
    enum class State
    {
        Ringing,    // incoming: waiting for our answer; outgoing: for theirs
        Connecting, // incoming: answered, our description on its way
        Active,     // both descriptions exchanged
        Ended,
    };
    // Adds the senders and receivers to a new session before its description is made.
    using Prepare = std::function<void(MediaSession& session)>;

    QString sid() const { return m_sid; }
    QString peer() const { return m_peer; } // full address
    Direction direction() const { return m_direction; }
    State state() const { return m_state; }
    QString endReason() const { return m_endReason; }
    // The media of each content, in order ("audio", "video").
    QStringList media() const { return m_media; }
    bool hasVideo() const { return m_media.contains(QStringLiteral("video")); }
    MediaSession* session() const { return m_session; }
    // The media are (to be) encrypted: false for a plain call taken or placed.
    bool encrypted() const { return m_encrypted; }
    // Incoming, once accepted: the payload type taken for a medium, or -1.
    int payloadId(const QString& media) const { return m_payloads.value(media, -1); }

    // Incoming: takes the call. `prepare` runs once the far end's offer is in the session.
    void accept(const MediaSession::Options& options, Prepare prepare);
    // Ends the call with a reason (its element name); nothing happens once it has ended.
    void hangup(const QString& reason = QStringLiteral("success"));

signals:
    void stateChanged(JingleCall::State state);

private:
    friend class JingleCalls;
    JingleCall(JingleCalls& calls, Direction direction, const QString& sid, const QString& peer);

    // From JingleCalls: the far end's Jingle requests of this session.
    void remoteInitiate(const QDomElement& jingle);
    void remoteAccept(const QDomElement& jingle);
    void remoteTransportInfo(const QDomElement& jingle);
    void remoteTerminate(const QString& reason);
    // Outgoing: builds the session and sends the offer.
    void place(const MediaSession::Options& options, Prepare prepare);

    void makeSession(const MediaSession::Options& options, bool encrypted);
    void onLocalDescription(const QString& sdp);
    void onLocalCandidate(int mline, const QString& candidate);
    void addRemoteCandidates(const QDomElement& jingle);
    // The far end's description is in the session: its candidates go straight in from now on.
    void takeRemoteCandidates();
    void setState(State state);
    void end(const QString& reason, bool tellPeer);

    JingleCalls& m_calls;
    Direction m_direction;
    QString m_sid;
    QString m_peer;
    State m_state = State::Ringing;
    QString m_endReason;
    QStringList m_contents; // content names, in media section order
    QStringList m_media;
    QHash<QString, int> m_payloads;
    QList<QPair<QString, QString>> m_credentials; // our ICE ufrag and pwd per content
    QDomDocument m_offerDoc; // the far end's offer, kept until answered
    QDomElement m_offer;
    QPointer<MediaSession> m_session;
    bool m_encrypted = true;
    bool m_described = false; // our description has been sent: candidates may follow it
    QList<QPair<int, QString>> m_localCandidates; // waiting for our description
    QList<QPair<int, QString>> m_remoteCandidates; // waiting for the session
    bool m_takesCandidates = false;
    static constexpr int MaxRemoteCandidates = 128;
    int m_remoteCandidateCount = 0;
};
