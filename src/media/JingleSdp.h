#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

// Jingle RTP sessions and WebRTC session descriptions carry the same facts: one <content> is one
// SDP media section. This translates between the two, both ways, keeping what a DTLS-SRTP call
// needs (payload types with their parameters and feedback, header extensions, the sender's
// sources, rtcp-mux, ICE credentials and candidates, the DTLS fingerprint and role) and dropping the rest (SDES keys
// above all: a call is keyed by DTLS alone).
namespace JingleSdp {

constexpr const char* JingleNs = "urn:xmpp:jingle:1";
constexpr const char* RtpNs = "urn:xmpp:jingle:apps:rtp:1";
constexpr const char* IceNs = "urn:xmpp:jingle:transports:ice-udp:1";
constexpr const char* DtlsNs = "urn:xmpp:jingle:apps:dtls:0";
constexpr const char* FeedbackNs = "urn:xmpp:jingle:apps:rtp:rtcp-fb:0";
constexpr const char* HeaderExtNs = "urn:xmpp:jingle:apps:rtp:rtp-hdrext:0";
constexpr const char* SourceNs = "urn:xmpp:jingle:apps:rtp:ssma:0";

// Hostile input is bounded: more than this is refused, not truncated.
constexpr int MaxContents = 4;
constexpr int MaxPayloadTypes = 32;
constexpr int MaxCandidates = 32;
constexpr int MaxSources = 16; // ssrc attributes and groups per content

struct Description
{
    QString sdp;
    QStringList contents; // the contents' names, in media section order
    // Every content carries a DTLS fingerprint (an unencrypted offer has none).
    bool encrypted = false;
    // The contents' fingerprints (hash function and value), in order; empty where there is none.
    QStringList fingerprintHashes;
    QStringList fingerprints;
    QString error; // set when the element cannot be a session description
};

// The <jingle> element of a session-initiate or session-accept as an SDP. `writtenByInitiator`:
// the initiator's own view (an offer) or the responder's (an answer); the contents' `senders`
// turn into directions from that side.
Description toSdp(const QDomElement& jingle, bool writtenByInitiator);

// The media sections of an SDP as <content> elements appended to `jingle` (of `doc`), named by
// their mid. Candidates in the SDP go inline.
bool appendContents(const QString& sdp, bool writtenByInitiator, QDomDocument& doc, QDomElement& jingle,
                    QString* error);

// One ICE candidate: the SDP attribute value ("candidate:…") from a Jingle <candidate> and back.
QString candidateToSdp(const QDomElement& candidate);
QDomElement candidateFromSdp(const QString& attribute, QDomDocument& doc);

// Keeps, in each content of `jingle`, only the first payload type whose name is in `accepted`
// (compared without case) and the retransmission types that repair it: the offerer's choice taken.
// False when a content has none left.
bool keepFirstPayload(QDomElement& jingle, const QStringList& accepted);

} // namespace JingleSdp
