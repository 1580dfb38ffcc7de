#pragma once

#include <QObject>
#include <QString>

#include <functional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// One call's media, whatever carries it: it speaks SDP, and the Jingle signalling around it
// translates. Made by the call for an encrypted session (WebRtcSession) or, where link.ini allows
// it, a plain one (PlainRtpSession).
class MediaSession : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;
    // Called on a streaming thread with the decoded stream's source pad of each stream from the
    // far end and its media ("audio" or "video"); it links what plays or shows it.
    using ReceivePad = std::function<void(GstPad* pad, const QString& media)>;

    struct Options
    {
        QString stunServer;  // stun://host:port, or empty
        QString turnServer;  // turn://user:password@host:port, or empty
        int latencyMs = 250; // the jitter buffers' wait for a late or repaired packet
        // Off: the call is signalling only, with no session at all (many headless ends in one
        // process: a fleet's benchmark).
        bool media = true;
        // Off: an offer this end places is plain RTP (a robot of the old kind, and the
        // benchmark's reference figures).
        bool encrypted = true;
    };

    using QObject::QObject;

    virtual GstElement* pipeline() const = 0;
    // Without one, nothing the far end sends is decoded.
    virtual void setReceivePad(ReceivePad receive) = 0;

    // A chain (gst-launch syntax, ending in an RTP payloader) sending a new media section of
    // `media`; `codecPreferences` (RTP caps, ';'-separated) are what the section offers. The
    // chain's elements are added to the pipeline; returns the chain's bin or null.
    virtual GstElement* addSender(const QString& chain, const QString& media, const QString& codecPreferences,
                                  QString* error) = 0;
    // The same, into section `mline` of the far end's offer (an answerer's microphone), once
    // remoteDescriptionSet.
    virtual GstElement* addSenderTo(int mline, const QString& chain, QString* error) = 0;

    // Starts the pipeline; the offerer then describes its offer (localDescription).
    virtual void start() = 0;
    virtual void createOffer() = 0;
    // The answerer: the far end's offer, then our answer (localDescription).
    virtual void setRemoteOffer(const QString& sdp) = 0;
    virtual void createAnswer() = 0;
    virtual void setRemoteAnswer(const QString& sdp) = 0;
    // "candidate:…" for media section `mline`.
    virtual void addRemoteCandidate(int mline, const QString& candidate) = 0;
    // The media sections the session has, and the medium of one.
    virtual int mediaSections() const = 0;
    virtual QString mediaOf(int mline) const = 0;

    // Asks the far end for a key frame (a picture loss report) on the received video.
    virtual bool requestKeyFrame() = 0;
    virtual bool connected() const = 0;
    // The media are encrypted and the far end proved who it is.
    virtual bool verified() const = 0;

signals:
    void localDescription(const QString& sdp);
    void localCandidate(int mline, const QString& candidate);
    // The far end's description is in: its sections exist.
    void remoteDescriptionSet();
    // The session cannot go on (ICE or DTLS failed, a description was refused); `security`: a
    // certificate did not match its fingerprint.
    void failed(const QString& why, bool security);
};
