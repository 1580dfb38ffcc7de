#pragma once

#include "media/MediaSession.h"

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
class WebRtcSession : public MediaSession
{
    Q_OBJECT

public:
    struct Shared; // with the streaming threads

    // How often each end reports on what it receives.
    static constexpr int ReportIntervalMs = 50;
    // The RTCP bandwidth each end's reports may use, as rtpsession counts it (the report's bits
    // over this give its interval): a ~100-byte report every 50 ms.
    static constexpr int ReportBandwidth = 16000;

    WebRtcSession(const Options& options, Log log, QObject* parent = nullptr);
    ~WebRtcSession() override;

    GstElement* pipeline() const override { return m_pipeline; }
    GstElement* webrtc() const { return m_webrtc; }
    void setReceivePad(ReceivePad receive) override;
    // The sender goes into a new transceiver; codecPreferences are the transceiver's.
    GstElement* addSender(const QString& chain, const QString& media, const QString& codecPreferences,
                          QString* error) override;
    GstElement* addSenderTo(int mline, const QString& chain, QString* error) override;
    void start() override;
    void createOffer() override;
    void setRemoteOffer(const QString& sdp) override;
    void createAnswer() override;
    void setRemoteAnswer(const QString& sdp) override;
    // An empty text says the far end has no more.
    void addRemoteCandidate(int mline, const QString& candidate) override;
    // The fingerprints (hash function, value) the far end described, one per media section.
    void expectFingerprints(const QStringList& hashes, const QStringList& values);
    int mediaSections() const override;
    QString mediaOf(int mline) const override;
    bool requestKeyFrame() override;
    bool connected() const override { return m_connected; }
    bool verified() const override { return m_verified; }

    // The session's statistics (webrtcbin's get-stats), handed to `use` on this object's thread.
    void readStats(std::function<void(const GstStructure* reply)> use);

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
