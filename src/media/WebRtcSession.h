#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstStructure GstStructure;

// One call's media on GStreamer's webrtcbin: ICE through libnice, DTLS-SRTP, NACK/RTX and
// RTCP feedback. It speaks SDP; the Jingle signalling around it translates. Everything the
// pipeline reports reaches this object through the event loop. Media from the far end passes a
// closed gate until the far end's DTLS certificate has been checked against the fingerprint its
// description gave (webrtcbin does not check it), so nothing of an impostor is ever played.
class WebRtcSession : public QObject
{
    Q_OBJECT

public:
    struct Shared; // with the streaming threads
    using Log = std::function<void(const QString&)>;
    // Called on a streaming thread with the gate's source pad of each stream from the far end
    // and its media ("audio" or "video"); it links what plays or shows it.
    using ReceivePad = std::function<void(GstPad* pad, const QString& media)>;

    // How often each end reports on what it receives.
    static constexpr int ReportIntervalMs = 50;

    struct Options
    {
        QString stunServer;  // stun://host:port, or empty
        QString turnServer;  // turn://user:password@host:port, or empty
        int latencyMs = 150; // the jitter buffers' wait for a late or repaired packet
        // Off: the call is signalling only, with no session at all (many headless ends in one
        // process: a fleet's benchmark).
        bool media = true;
    };

    WebRtcSession(const Options& options, Log log, QObject* parent = nullptr);
    ~WebRtcSession() override;

    GstElement* pipeline() const { return m_pipeline; }
    GstElement* webrtc() const { return m_webrtc; }
    // Without one, nothing the far end sends is decoded.
    void setReceivePad(ReceivePad receive);

    // A chain (gst-launch syntax, ending in an RTP payloader) sending into a new transceiver of
    // `media`; `codecPreferences` (RTP caps, ';'-separated) are what the transceiver offers.
    // The chain's elements are added to the pipeline; returns the chain's bin or null.
    GstElement* addSender(const QString& chain, const QString& media, const QString& codecPreferences, QString* error);
    // The same, into the transceiver the far end's offer made for section `mline` (an answerer's
    // microphone), after setRemoteOffer.
    GstElement* addSenderTo(int mline, const QString& chain, QString* error);

    // Starts the pipeline; the offerer then describes its offer (localDescription).
    void start();
    void createOffer();
    // The answerer: the far end's offer, then our answer (localDescription).
    void setRemoteOffer(const QString& sdp);
    void createAnswer();
    void setRemoteAnswer(const QString& sdp);
    // "candidate:…" for media section `mline`; an empty text says the far end has no more.
    void addRemoteCandidate(int mline, const QString& candidate);
    // The fingerprints (hash function, value) the far end described, one per media section.
    void expectFingerprints(const QStringList& hashes, const QStringList& values);
    // The media sections (transceivers) the session has, and the medium of one.
    int mediaSections() const;
    QString mediaOf(int mline) const;

    // Asks the far end for a key frame (a picture loss report) on the received video.
    bool requestKeyFrame();
    bool connected() const { return m_connected; }
    bool verified() const { return m_verified; }

    // The session's statistics (webrtcbin's get-stats), handed to `use` on this object's thread.
    void readStats(std::function<void(const GstStructure* reply)> use);

signals:
    void localDescription(const QString& sdp);
    void localCandidate(int mline, const QString& candidate);
    // The far end's description is in: its transceivers exist.
    void remoteDescriptionSet();
    // The session cannot go on (ICE or DTLS failed, a description was refused); `security`: a
    // certificate did not match its fingerprint.
    void failed(const QString& why, bool security);

private:
    Q_INVOKABLE void onConnectionState(int state);
    void shortenReports();
    GstElement* linkSender(const QString& padName, const QString& chain, GstPad** sinkPad, QString* error);
    void verifyCertificates();
    void fail(const QString& why, bool security);
    void openGates();

    Log m_log;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    std::shared_ptr<Shared> m_shared;
    QStringList m_expectedHashes;
    QStringList m_expectedFingerprints;
    bool m_connected = false;
    bool m_verified = false;
    bool m_failed = false;
};
