#include "media/WebRtcSession.h"

#include "media/GstMedia.h"
#include "media/StreamingShared.h"

#include <QCryptographicHash>
#include <QMetaObject>
#include <QSslCertificate>

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <mutex>
#include <vector>

// What the streaming threads share with the session object: the object may be gone when they
// call in.
struct WebRtcSession::Shared : StreamingShared<WebRtcSession>
{
    ReceivePad receive;
    std::vector<GstElement*> gates; // valves, with a reference
    std::vector<GstElement*> videoGates; // the gates of received video, with a reference
    bool open = false;

    ~Shared()
    {
        for (GstElement* e : gates)
            gst_object_unref(e);
        for (GstElement* e : videoGates)
            gst_object_unref(e);
    }
};

namespace {

using SharedPtr = std::shared_ptr<WebRtcSession::Shared>;

constexpr auto dropHolder = &dropShared<WebRtcSession::Shared>;

SharedPtr& sharedOf(gpointer data)
{
    return sharedIn<WebRtcSession::Shared>(data);
}

QString sdpText(GstWebRTCSessionDescription* description)
{
    gchar* text = gst_sdp_message_as_text(description->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    return sdp;
}

void onPadAdded(GstElement*, GstPad* pad, gpointer data)
{
    SharedPtr shared = sharedOf(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    WebRtcSession::ReceivePad receive;
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        receive = shared->receive;
    }
    // Nobody to show it to: nothing is decoded.
    if (!receive) {
        GstMedia::attachBin(pad, QStringLiteral("fakesink sync=false async=false"), true, nullptr);
        return;
    }
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    QString media;
    const QString decoder = caps && gst_caps_get_size(caps) > 0 ? GstMedia::decoderChain(gst_caps_get_structure(caps, 0), &media)
                                                                 : QString();
    if (caps)
        gst_caps_unref(caps);
    QString error;
    GstElement* bin = decoder.isEmpty()
                          ? nullptr
                          : GstMedia::attachBin(pad,
                                                QStringLiteral("valve name=gate drop=true ! queue max-size-buffers=0 "
                                                               "max-size-bytes=0 max-size-time=200000000 leaky=downstream ! %1")
                                                    .arg(decoder),
                                                false, &error);
    if (!bin) {
        // What cannot be decoded is dropped: an unlinked pad would stop the session.
        GstMedia::attachBin(pad, QStringLiteral("fakesink sync=false async=false"), true, nullptr);
        shared->post([error, media](WebRtcSession*) {
            qWarning("Cannot decode the far end's %s: %s", qPrintable(media), qPrintable(error));
        });
        return;
    }
    GstElement* gate = gst_bin_get_by_name(GST_BIN(bin), "gate");
    GstPad* out = gst_element_get_static_pad(bin, "src");
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->gates.push_back(gate);
        if (media == QLatin1String("video"))
            shared->videoGates.push_back(GST_ELEMENT(gst_object_ref(gate)));
        // The certificate already checked: this gate opens at once.
        if (shared->open)
            g_object_set(gate, "drop", FALSE, nullptr);
    }
    receive(out, media);
    gst_object_unref(out);
    GstMedia::start(bin);
}

// A packet given up for lost is told downstream at once, so the picture's depayloader asks for a
// key frame then instead of at the next one the robot happens to send.
void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer)
{
    // A gap is asked for again after 5 ms rather than the 20 ms or more the buffer waits by
    // itself for a packet merely out of order: the repair comes one path round trip later, and
    // the pictures behind the gap wait for it. The request is repeated every 25 ms until the
    // packet comes: on a lossy path the request or the repair is itself lost now and then, and
    // waiting a round trip to notice doubles the picture's stall (a repair comes twice at
    // worst; the second is dropped). Only a gap is asked for: by default the buffer also asks
    // for every packet that is late by the stream's spacing, which a picture sent a frame at a
    // time always is, and those requests took the early reports the real ones needed.
    g_object_set(jitterBuffer, "do-lost", TRUE, "rtx-delay", 5, "rtx-retry-timeout", 25, "rtx-next-seqnum", FALSE,
                 nullptr);
}

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data)
{
    const QString text = QString::fromUtf8(candidate);
    sharedOf(data)->post([mline, text](WebRtcSession* s) { emit s->localCandidate(int(mline), text); });
}

void onConnectionStateNotify(GstElement* webrtc, GParamSpec*, gpointer data)
{
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    sharedOf(data)->post([state](WebRtcSession* s) {
        QMetaObject::invokeMethod(s, "onConnectionState", Qt::DirectConnection, Q_ARG(int, int(state)));
    });
}

// A transceiver the far end's offer makes does not know its medium yet: it may carry video, so
// lost packets are asked for again (RTX) from the start.
void onNewTransceiver(GstElement*, GstWebRTCRTPTransceiver* transceiver, gpointer)
{
    g_object_set(transceiver, "do-nack", TRUE, nullptr);
}

// Once it knows: video repairs its losses, audio rides over them (Opus conceals a loss).
void setRepair(GstWebRTCRTPTransceiver* transceiver)
{
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    g_object_set(transceiver, "do-nack", gboolean(kind == GST_WEBRTC_KIND_VIDEO), nullptr);
}

// A description webrtcbin made (offer or answer): set it as ours and hand it on.
struct DescriptionReply
{
    SharedPtr shared;
    GstElement* webrtc;
    bool offer;
};

void onDescriptionCreated(GstPromise* promise, gpointer data)
{
    auto* reply = static_cast<DescriptionReply*>(data);
    const GstStructure* s = gst_promise_get_reply(promise);
    GstWebRTCSessionDescription* description = nullptr;
    if (s)
        gst_structure_get(s, reply->offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                          nullptr);
    if (!description) {
        GError* error = nullptr;
        if (s)
            gst_structure_get(s, "error", G_TYPE_ERROR, &error, nullptr);
        const QString why = QString::fromUtf8(error ? error->message : "no description");
        g_clear_error(&error);
        reply->shared->post([why](WebRtcSession* session) {
            emit session->failed(QStringLiteral("cannot describe the call's media: %1").arg(why), false);
        });
    } else {
        g_signal_emit_by_name(reply->webrtc, "set-local-description", description, nullptr);
        const QString sdp = sdpText(description);
        gst_webrtc_session_description_free(description);
        reply->shared->post([sdp](WebRtcSession* session) { emit session->localDescription(sdp); });
    }
    gst_promise_unref(promise);
}

void dropReply(gpointer data)
{
    delete static_cast<DescriptionReply*>(data);
}

QString fingerprintOf(const QString& pem, const QString& hash)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(pem.toLatin1(), QSsl::Pem);
    if (certs.isEmpty())
        return {};
    QCryptographicHash::Algorithm algorithm;
    const QString h = hash.toLower();
    if (h == QLatin1String("sha-256"))
        algorithm = QCryptographicHash::Sha256;
    else if (h == QLatin1String("sha-384"))
        algorithm = QCryptographicHash::Sha384;
    else if (h == QLatin1String("sha-512"))
        algorithm = QCryptographicHash::Sha512;
    else if (h == QLatin1String("sha-1"))
        algorithm = QCryptographicHash::Sha1;
    else
        return {};
    return QString::fromLatin1(certs.first().digest(algorithm).toHex(':')).toUpper();
}

} // namespace

WebRtcSession::WebRtcSession(const Options& options, Log log, QObject* parent)
    : MediaSession(parent), m_log(std::move(log)), m_shared(std::make_shared<Shared>())
{
    GstMedia::init();
    m_shared->owner = this;
    m_pipeline = gst_pipeline_new(nullptr);
    m_webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!m_webrtc) {
        qWarning("webrtcbin is missing (gstreamer1.0-plugins-bad and gstreamer1.0-nice)");
        return;
    }
    gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
    // A transport per content, as XMPP clients (which bundle nothing) describe them.
    g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_NONE, "latency", guint(options.latencyMs),
                 nullptr);
    if (!options.stunServer.isEmpty())
        g_object_set(m_webrtc, "stun-server", options.stunServer.toUtf8().constData(), nullptr);
    if (!options.turnServer.isEmpty()) {
        gboolean added = FALSE;
        g_signal_emit_by_name(m_webrtc, "add-turn-server", options.turnServer.toUtf8().constData(), &added);
    }
    g_signal_connect_data(m_webrtc, "pad-added", G_CALLBACK(onPadAdded), holdShared(m_shared), dropHolder, GConnectFlags(0));
    g_signal_connect_data(m_webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), holdShared(m_shared), dropHolder,
                          GConnectFlags(0));
    g_signal_connect(m_webrtc, "on-new-transceiver", G_CALLBACK(onNewTransceiver), nullptr);
    if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin")) {
        g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
        gst_object_unref(rtpbin);
    }
    g_signal_connect_data(m_webrtc, "notify::connection-state", G_CALLBACK(onConnectionStateNotify), holdShared(m_shared),
                          dropHolder, GConnectFlags(0));
    GstMedia::watchBus(m_pipeline, this, m_log);
}

WebRtcSession::~WebRtcSession()
{
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->owner = nullptr;
        m_shared->receive = nullptr;
    }
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    GstMedia::releaseMemory();
}

GstElement* WebRtcSession::addSender(const QString& chain, const QString& media, const QString& codecPreferences,
                                     QString* error)
{
    GstPad* sink = nullptr;
    GstElement* bin = linkSender(QStringLiteral("sink_%u"), chain, &sink, error);
    if (!bin)
        return nullptr;
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(sink, "transceiver", &transceiver, nullptr);
    gst_object_unref(sink);
    if (transceiver) {
        g_object_set(transceiver, "do-nack", gboolean(media == QLatin1String("video")), nullptr);
        if (!codecPreferences.isEmpty()) {
            GstCaps* caps = gst_caps_from_string(codecPreferences.toUtf8().constData());
            g_object_set(transceiver, "codec-preferences", caps, nullptr);
            if (caps)
                gst_caps_unref(caps);
        }
        gst_object_unref(transceiver);
    }
    gst_element_sync_state_with_parent(bin);
    return bin;
}

GstElement* WebRtcSession::addSenderTo(int mline, const QString& chain, QString* error)
{
    GstPad* sink = nullptr;
    GstElement* bin = linkSender(QStringLiteral("sink_%1").arg(mline), chain, &sink, error);
    if (!bin)
        return nullptr;
    gst_object_unref(sink);
    gst_element_sync_state_with_parent(bin);
    return bin;
}

GstElement* WebRtcSession::linkSender(const QString& padName, const QString& chain, GstPad** sinkPad, QString* error)
{
    if (!m_webrtc)
        return nullptr;
    GError* parseError = nullptr;
    GstElement* bin = gst_parse_bin_from_description(chain.toUtf8().constData(), TRUE, &parseError);
    if (!bin) {
        if (error)
            *error = QString::fromUtf8(parseError ? parseError->message : "cannot build the media chain");
        g_clear_error(&parseError);
        return nullptr;
    }
    g_clear_error(&parseError);
    gst_bin_add(GST_BIN(m_pipeline), bin);
    GstPad* sink = gst_element_request_pad_simple(m_webrtc, padName.toLatin1().constData());
    GstPad* src = gst_element_get_static_pad(bin, "src");
    const GstPadLinkReturn linked = sink && src ? gst_pad_link(src, sink) : GST_PAD_LINK_REFUSED;
    if (src)
        gst_object_unref(src);
    if (linked != GST_PAD_LINK_OK) {
        if (sink)
            gst_object_unref(sink);
        if (error)
            *error = QStringLiteral("cannot link the media chain to %1 (%2)").arg(padName).arg(int(linked));
        GstMedia::detach(bin);
        return nullptr;
    }
    *sinkPad = sink;
    return bin;
}

void WebRtcSession::setReceivePad(ReceivePad receive)
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->receive = std::move(receive);
}

void WebRtcSession::start()
{
    if (m_pipeline)
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

void WebRtcSession::createOffer()
{
    if (!m_webrtc)
        return;
    GstPromise* promise = gst_promise_new_with_change_func(onDescriptionCreated,
                                                           new DescriptionReply{m_shared, m_webrtc, true}, dropReply);
    g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
}

namespace {
void onRemoteSet(GstPromise* promise, gpointer data)
{
    const GstStructure* s = gst_promise_get_reply(promise);
    GError* error = nullptr;
    if (s)
        gst_structure_get(s, "error", G_TYPE_ERROR, &error, nullptr);
    const QString why = error ? QString::fromUtf8(error->message) : QString();
    g_clear_error(&error);
    sharedOf(data)->post([why](WebRtcSession* session) {
        if (why.isEmpty()) {
            // The far end's offer made the transceivers, and now they know their medium.
            for (int i = 0; i < session->mediaSections(); ++i) {
                GstWebRTCRTPTransceiver* transceiver = nullptr;
                g_signal_emit_by_name(session->webrtc(), "get-transceiver", i, &transceiver);
                if (transceiver) {
                    setRepair(transceiver);
                    gst_object_unref(transceiver);
                }
            }
            emit session->remoteDescriptionSet();
        }
        else
            emit session->failed(QStringLiteral("the far end's description was refused: %1").arg(why), false);
    });
    gst_promise_unref(promise);
}

bool setRemote(GstElement* webrtc, const SharedPtr& shared, const QString& sdp, GstWebRTCSDPType type, QString* error)
{
    GstSDPMessage* message = nullptr;
    if (gst_sdp_message_new_from_text(sdp.toUtf8().constData(), &message) != GST_SDP_OK || !message) {
        *error = QStringLiteral("the far end's session description cannot be read");
        return false;
    }
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, message);
    GstPromise* promise = gst_promise_new_with_change_func(onRemoteSet, holdShared(shared),
                                                           [](gpointer data) { delete static_cast<SharedPtr*>(data); });
    g_signal_emit_by_name(webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
    return true;
}
} // namespace

void WebRtcSession::setRemoteOffer(const QString& sdp)
{
    QString error;
    if (m_webrtc && !setRemote(m_webrtc, m_shared, sdp, GST_WEBRTC_SDP_TYPE_OFFER, &error))
        fail(error, false);
}

void WebRtcSession::createAnswer()
{
    if (!m_webrtc)
        return;
    GstPromise* promise = gst_promise_new_with_change_func(onDescriptionCreated,
                                                           new DescriptionReply{m_shared, m_webrtc, false}, dropReply);
    g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
}

void WebRtcSession::setRemoteAnswer(const QString& sdp)
{
    QString error;
    if (m_webrtc && !setRemote(m_webrtc, m_shared, sdp, GST_WEBRTC_SDP_TYPE_ANSWER, &error))
        fail(error, false);
}

void WebRtcSession::addRemoteCandidate(int mline, const QString& candidate)
{
    if (!m_webrtc || mline < 0)
        return;
    // An empty candidate is the end of the far end's candidates.
    g_signal_emit_by_name(m_webrtc, "add-ice-candidate", guint(mline),
                          candidate.isEmpty() ? nullptr : candidate.toUtf8().constData());
}

void WebRtcSession::expectFingerprints(const QStringList& hashes, const QStringList& values)
{
    m_expectedHashes = hashes;
    m_expectedFingerprints = values;
}

int WebRtcSession::mediaSections() const
{
    GArray* all = nullptr;
    if (m_webrtc)
        g_signal_emit_by_name(m_webrtc, "get-transceivers", &all);
    const int n = all ? int(all->len) : 0;
    if (all)
        g_array_unref(all);
    return n;
}

QString WebRtcSession::mediaOf(int mline) const
{
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    if (m_webrtc)
        g_signal_emit_by_name(m_webrtc, "get-transceiver", mline, &transceiver);
    if (!transceiver)
        return {};
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    g_object_get(transceiver, "kind", &kind, nullptr);
    gst_object_unref(transceiver);
    return kind == GST_WEBRTC_KIND_VIDEO ? QStringLiteral("video")
                                         : kind == GST_WEBRTC_KIND_AUDIO ? QStringLiteral("audio") : QString();
}

void WebRtcSession::onConnectionState(int state)
{
    if (m_failed)
        return;
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && !m_connected) {
        m_connected = true;
        shortenReports();
        verifyCertificates();
    } else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED) {
        fail(QStringLiteral("no network path to the far end (ICE or DTLS failed)"), false);
    }
}

void WebRtcSession::shortenReports()
{
    // RTCP reports every ~5 s by default: far too slow for the sender's rate to follow the path
    // or a lost key frame to be noticed.
    GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin");
    if (!rtpbin)
        return;
    for (int i = 0; i < mediaSections(); ++i) {
        GObject* session = nullptr;
        g_signal_emit_by_name(rtpbin, "get-internal-session", guint(i), &session);
        if (session) {
            // The interval also follows the RTCP bandwidth, by default 5 % of the session's: a
            // report every 200-330 ms, and most requests for lost packets (which wait for a
            // report once an early one has gone) expired before they were sent.
            g_object_set(session, "rtcp-min-interval", guint64(ReportIntervalMs) * GST_MSECOND, "rtcp-rr-bandwidth",
                         ReportBandwidth, "rtcp-rs-bandwidth", ReportBandwidth, nullptr);
            g_object_unref(session);
        }
    }
    gst_object_unref(rtpbin);
}

void WebRtcSession::verifyCertificates()
{
    const int sections = mediaSections();
    for (int i = 0; i < sections; ++i) {
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_signal_emit_by_name(m_webrtc, "get-transceiver", i, &transceiver);
        if (!transceiver)
            continue;
        GstWebRTCRTPReceiver* receiver = nullptr;
        g_object_get(transceiver, "receiver", &receiver, nullptr);
        gst_object_unref(transceiver);
        GstWebRTCDTLSTransport* transport = nullptr;
        if (receiver) {
            g_object_get(receiver, "transport", &transport, nullptr);
            gst_object_unref(receiver);
        }
        if (!transport)
            continue; // a section that carries nothing
        gchar* pem = nullptr;
        g_object_get(transport, "remote-certificate", &pem, nullptr);
        gst_object_unref(transport);
        const QString remote = QString::fromUtf8(pem);
        g_free(pem);
        // Bundled sections share the first one's transport and fingerprint.
        const QString hash = m_expectedHashes.value(i, m_expectedHashes.value(0));
        const QString expected = m_expectedFingerprints.value(i, m_expectedFingerprints.value(0));
        if (expected.isEmpty() || remote.isEmpty() ||
            fingerprintOf(remote, hash).compare(expected, Qt::CaseInsensitive) != 0) {
            fail(QStringLiteral("the far end's DTLS certificate does not match the fingerprint it described"), true);
            return;
        }
    }
    m_verified = true;
    openGates();
    // What came before was dropped: a key frame now, not at the sender's next one.
    requestKeyFrame();
}

void WebRtcSession::openGates()
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->open = true;
    for (GstElement* gate : m_shared->gates)
        g_object_set(gate, "drop", FALSE, nullptr);
}

bool WebRtcSession::requestKeyFrame()
{
    std::vector<GstElement*> gates;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        for (GstElement* e : m_shared->videoGates)
            gates.push_back(GST_ELEMENT(gst_object_ref(e)));
    }
    // Upstream from the gate: through webrtcbin's RTP session, which sends it as a picture loss
    // report.
    bool sent = false;
    for (GstElement* gate : gates) {
        sent |= GstMedia::askKeyFrameUpstream(gate);
        gst_object_unref(gate);
    }
    return sent;
}

void WebRtcSession::readStats(std::function<void(const GstStructure*)> use)
{
    if (!m_webrtc)
        return;
    struct Request
    {
        SharedPtr shared;
        std::function<void(const GstStructure*)> use;
    };
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* promise, gpointer data) {
            auto* request = static_cast<Request*>(data);
            const GstStructure* reply = gst_promise_get_reply(promise);
            GstStructure* copy = reply ? gst_structure_copy(reply) : nullptr;
            gst_promise_unref(promise);
            if (!copy)
                return;
            auto use = request->use;
            std::shared_ptr<GstStructure> held(copy, gst_structure_free);
            request->shared->post([use, held](WebRtcSession*) { use(held.get()); });
        },
        new Request{m_shared, std::move(use)}, [](gpointer data) { delete static_cast<Request*>(data); });
    g_signal_emit_by_name(m_webrtc, "get-stats", nullptr, promise);
}

void WebRtcSession::fail(const QString& why, bool security)
{
    if (m_failed)
        return;
    m_failed = true;
    emit failed(why, security);
}
