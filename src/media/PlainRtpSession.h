#pragma once

#include "media/MediaSession.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

#include <memory>

class QXmppIceConnection;

// One call's media as plain RTP (RTP/AVPF with picture loss reports, no encryption) on GStreamer's
// rtpbin, with QXmpp's ICE carrying each media section (component 1, and 2 for RTCP where the far
// end does not multiplex): how robots of the old kind call. Taken only where link.ini says
// media_encryption = optional, for such a robot on a private network; anyone on the path can
// watch and listen, and the call window says so.
class PlainRtpSession : public MediaSession
{
    Q_OBJECT

public:
    struct Shared; // with the streaming threads

    // The largest datagram taken from the network and the most each section holds unplayed.
    static constexpr int MaxDatagram = 2048;
    static constexpr int MaxQueuedBytes = 2 * 1024 * 1024;

    PlainRtpSession(const Options& options, Log log, QObject* parent = nullptr);
    ~PlainRtpSession() override;

    GstElement* pipeline() const override { return m_pipeline; }
    void setReceivePad(ReceivePad receive) override;
    // The section offers the codecs of `codecPreferences`, or else the chain's own caps.
    GstElement* addSender(const QString& chain, const QString& media, const QString& codecPreferences,
                          QString* error) override;
    GstElement* addSenderTo(int mline, const QString& chain, QString* error) override;
    void start() override;
    void createOffer() override;
    void setRemoteOffer(const QString& sdp) override;
    void createAnswer() override;
    void setRemoteAnswer(const QString& sdp) override;
    void addRemoteCandidate(int mline, const QString& candidate) override;
    int mediaSections() const override { return m_sections.size(); }
    QString mediaOf(int mline) const override;
    bool requestKeyFrame() override;
    bool connected() const override { return m_connected; }
    bool verified() const override { return false; }

private:
    struct Payload
    {
        int id = -1;
        QString name; // encoding name, upper case
        int clockRate = 0;
        int channels = 0; // 0: not given
    };
    struct Section
    {
        QString media;
        QString mid;
        QList<Payload> payloads;
        QPointer<QXmppIceConnection> ice;
        bool rtcpMux = true;
        bool sends = false;
        bool receives = true;
        int candidatesSent = 0;
        GstElement* rtpIn = nullptr; // what comes in, into rtpbin (owned by the pipeline)
        GstElement* rtcpIn = nullptr;
    };

    int addSection(const QString& media, const QString& mid);
    bool linkSender(int index, const QString& chain, GstElement** bin, QString* error);
    bool readRemote(const QString& sdp, bool offer);
    QString describe(bool offer) const;
    void onLocalCandidates(int index);
    void onDatagram(int index, int component, const QByteArray& datagram);
    void sendOut(int index, bool rtcp, const QByteArray& packet);
    void connectIce();
    void fail(const QString& why);

    Log m_log;
    Options m_options;
    GstElement* m_pipeline = nullptr;
    GstElement* m_rtpbin = nullptr;
    std::shared_ptr<Shared> m_shared;
    QVector<Section> m_sections;
    bool m_offerer = false;
    bool m_remoteSet = false;
    bool m_connected = false;
    bool m_failed = false;
};
