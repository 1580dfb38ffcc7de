// The reader of webrtcbin's get-stats reply: on replies laid out as GStreamer 1.22 and later write
// them, and on a live call between two webrtcbins in this process. Its media needs an interface
// other than loopback, so the live part runs only inside a network namespace (VELMORA_NETNS).
#include "media/SendStats.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

#include <memory>

namespace {

// One entry of a fake get-stats reply: toReply keys it by id, names its structure after type, and
// fills it from fields.
struct Entry
{
    QByteArray id;
    QByteArray type; // the entry's name: "outbound-rtp", "remote-inbound-rtp", "codec"…
    // Each value becomes a structure field whose GType follows the QVariant's type, as chosen in
    // toStructure.
    QVariantMap fields;
};
using Reply = QVector<Entry>;

// Builds a GstStructure called name with one field per map key, choosing the GType from the
// QVariant's type. For example, {"clock-rate", 90000u} becomes a G_TYPE_UINT field and
// quint64(12000) a G_TYPE_UINT64. A nested map becomes a nested structure, which is how the
// gst-rtpsource-stats block of rb-* fields is given. The caller frees the result.
GstStructure* toStructure(const char* name, const QVariantMap& fields)
{
    GstStructure* s = gst_structure_new_empty(name);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QByteArray key = it.key().toUtf8();
        const QVariant& v = it.value();
        switch (int(v.type())) {
        case QMetaType::UInt:
            gst_structure_set(s, key.constData(), G_TYPE_UINT, v.toUInt(), nullptr);
            break;
        case QMetaType::Int:
            gst_structure_set(s, key.constData(), G_TYPE_INT, v.toInt(), nullptr);
            break;
        case QMetaType::ULongLong:
            // gst_structure_set reads its varargs by the GType named just before them, so the
            // value is cast to exactly the type G_TYPE_UINT64 expects.
            gst_structure_set(s, key.constData(), G_TYPE_UINT64, guint64(v.toULongLong()), nullptr);
            break;
        case QMetaType::LongLong:
            gst_structure_set(s, key.constData(), G_TYPE_INT64, gint64(v.toLongLong()), nullptr);
            break;
        case QMetaType::Double:
            gst_structure_set(s, key.constData(), G_TYPE_DOUBLE, v.toDouble(), nullptr);
            break;
        case QMetaType::QVariantMap: {
            // The nested structure is built the same way, recursively; gst_structure_set stores a
            // copy of it, so this one is freed right after.
            GstStructure* inner = toStructure("application/x-rtp-source-stats", v.toMap());
            gst_structure_set(s, key.constData(), GST_TYPE_STRUCTURE, inner, nullptr);
            gst_structure_free(inner);
            break;
        }
        default:
            // Anything else, including the const char* values the tests write (they arrive as
            // QString), is stored as a UTF-8 string. The temporary byte array lives until the call
            // returns.
            gst_structure_set(s, key.constData(), G_TYPE_STRING, v.toByteArray().constData(), nullptr);
        }
    }
    return s;
}

// Wraps the entries into one application/x-webrtc-stats structure, the shape of webrtcbin's
// get-stats reply. Each entry is a field named by its id, holding a structure named by its type. A
// second entry with the same id replaces the first.
GstStructure* toReply(const Reply& reply)
{
    GstStructure* s = gst_structure_new_empty("application/x-webrtc-stats");
    for (const Entry& e : reply) {
        QVariantMap fields = e.fields;
        // Each entry also carries its own id as a field, besides being keyed by it.
        fields["id"] = e.id;
        GstStructure* entry = toStructure(e.type.constData(), fields);
        gst_structure_set(s, e.id.constData(), GST_TYPE_STRUCTURE, entry, nullptr);
        gst_structure_free(entry);
    }
    return s;
}

using Structure = std::unique_ptr<GstStructure, decltype(&gst_structure_free)>;

// Offer, answer and candidates handed straight across between two webrtcbins; VP8 from a test
// source on the sender, a fake sink on the receiver.
class WebrtcPair
{
public:
    // Both pipelines are set to NULL before they are dropped. sender holds its own reference from
    // gst_bin_get_by_name, so it is released separately; receiver holds none.
    ~WebrtcPair()
    {
        for (GstElement* pipeline : {m_sendPipeline, m_receivePipeline}) {
            if (pipeline) {
                gst_element_set_state(pipeline, GST_STATE_NULL);
                gst_object_unref(pipeline);
            }
        }
        if (sender)
            gst_object_unref(sender);
    }

    // Builds the sending pipeline from a launch string and the receiving one by hand, holding only
    // a webrtcbin. The signal handlers are connected before either pipeline plays, so the sender's
    // negotiation request reaches onNegotiationNeeded. The receiver is set to PLAYING first.
    // Returns false with *error set if the launch string fails; it also returns false, leaving
    // *error as it was, if either state change fails.
    bool start(QString* error)
    {
        GError* parseError = nullptr;
        m_sendPipeline = gst_parse_launch(
            "videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 ! "
            "vp8enc deadline=1 keyframe-max-dist=30 ! rtpvp8pay pt=96 ! "
            "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 ! "
            "webrtcbin name=sender bundle-policy=max-bundle",
            &parseError);
        // Without a pipeline, the GError's message is reported if there is one.
        if (!m_sendPipeline) {
            *error = QString::fromUtf8(parseError ? parseError->message : "no pipeline");
            g_clear_error(&parseError);
            return false;
        }
        sender = gst_bin_get_by_name(GST_BIN(m_sendPipeline), "sender");
        m_receivePipeline = gst_pipeline_new(nullptr);
        receiver = gst_element_factory_make("webrtcbin", nullptr);
        // Matches the sender's max-bundle, so both sides negotiate a single bundled transport.
        g_object_set(receiver, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        gst_bin_add(GST_BIN(m_receivePipeline), receiver);

        g_signal_connect(sender, "on-negotiation-needed", G_CALLBACK(onNegotiationNeeded), this);
        // Each side's ICE candidates go straight to the other element in place of a signalling
        // channel; the user data is the peer.
        g_signal_connect(sender, "on-ice-candidate", G_CALLBACK(onIceCandidate), receiver);
        g_signal_connect(receiver, "on-ice-candidate", G_CALLBACK(onIceCandidate), sender);
        // New pads on the receiver get sinks added to the receiving pipeline, which is passed as
        // user data.
        g_signal_connect(receiver, "pad-added", G_CALLBACK(onReceivePad), m_receivePipeline);
        return gst_element_set_state(m_receivePipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE &&
               gst_element_set_state(m_sendPipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    // Emits get-stats with no pad, so the stats cover the whole element, and blocks until the
    // promise is answered. The promise owns its reply, so the reply is copied before the promise
    // is released. Returns a null Structure when there is no reply.
    static Structure stats(GstElement* webrtc)
    {
        GstPromise* promise = gst_promise_new();
        g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise);
        gst_promise_wait(promise);
        const GstStructure* reply = gst_promise_get_reply(promise);
        Structure copy(reply ? gst_structure_copy(reply) : nullptr, gst_structure_free);
        gst_promise_unref(promise);
        return copy;
    }

    // The first error either pipeline posted, if any.
    QString busError() const
    {
        for (GstElement* pipeline : {m_sendPipeline, m_receivePipeline}) {
            GstBus* bus = gst_element_get_bus(pipeline);
            GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
            gst_object_unref(bus);
            if (message) {
                GError* e = nullptr;
                gst_message_parse_error(message, &e, nullptr);
                const QString text = QString::fromUtf8(e->message);
                g_error_free(e);
                gst_message_unref(message);
                return text;
            }
        }
        return {};
    }

    // A reference of our own, released in the destructor.
    GstElement* sender = nullptr;
    GstElement* receiver = nullptr; // owned by its pipeline

private:
    // Matches the on-ice-candidate signal's arguments and hands the candidate to the peer's
    // add-ice-candidate unchanged.
    static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer other)
    {
        g_signal_emit_by_name(GST_ELEMENT(other), "add-ice-candidate", mline, candidate);
    }

    // Starts a chain of callbacks: onOffer, then onOfferTaken, then onAnswer. Each promise carries
    // the WebrtcPair as data, so the pair must outlive the negotiation. The callbacks run on
    // GStreamer's threads, not the test's.
    static void onNegotiationNeeded(GstElement* sender, gpointer self)
    {
        g_signal_emit_by_name(sender, "create-offer", nullptr,
                              gst_promise_new_with_change_func(onOffer, self, nullptr));
    }

    // Reads a session description out of a change-func promise's reply. The description must be
    // read before the promise is released, since the promise owns the reply. gst_structure_get
    // hands back a copy that the caller frees. The promise is released here because the callback
    // owns it.
    static GstWebRTCSessionDescription* take(GstPromise* promise, const char* field)
    {
        GstWebRTCSessionDescription* description = nullptr;
        gst_structure_get(gst_promise_get_reply(promise), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                          nullptr);
        gst_promise_unref(promise);
        return description;
    }

    // The offer becomes the sender's local description without waiting. It also becomes the
    // receiver's remote description, and that promise continues the chain. The copy taken from the
    // promise is then freed.
    static void onOffer(GstPromise* promise, gpointer data)
    {
        auto* self = static_cast<WebrtcPair*>(data);
        GstWebRTCSessionDescription* offer = take(promise, "offer");
        g_signal_emit_by_name(self->sender, "set-local-description", offer, nullptr);
        g_signal_emit_by_name(self->receiver, "set-remote-description", offer,
                              gst_promise_new_with_change_func(onOfferTaken, self, nullptr));
        gst_webrtc_session_description_free(offer);
    }

    // Runs once the receiver has taken the offer, so the answer is only created after that.
    static void onOfferTaken(GstPromise* promise, gpointer data)
    {
        auto* self = static_cast<WebrtcPair*>(data);
        gst_promise_unref(promise);
        // The receiver reports every ~5 s by default; every 200 ms here, as our receiving end should.
        if (GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(self->receiver), "rtpbin")) {
            GObject* session = nullptr;
            // With one bundled stream, session 0 is the one that reports. The signal returns a
            // reference, which is released below.
            g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
            if (session) {
                // rtcp-min-interval is in nanoseconds; 200 * GST_MSECOND is 200,000,000 ns.
                g_object_set(session, "rtcp-min-interval", guint64(200 * GST_MSECOND), nullptr);
                g_object_unref(session);
            }
            gst_object_unref(rtpbin);
        }
        g_signal_emit_by_name(self->receiver, "create-answer", nullptr,
                              gst_promise_new_with_change_func(onAnswer, self, nullptr));
    }

    // Completes negotiation: the receiver sets its answer locally and the sender takes it as
    // remote. After that, ICE can pair the exchanged candidates and media can flow.
    static void onAnswer(GstPromise* promise, gpointer data)
    {
        auto* self = static_cast<WebrtcPair*>(data);
        GstWebRTCSessionDescription* answer = take(promise, "answer");
        g_signal_emit_by_name(self->receiver, "set-local-description", answer, nullptr);
        g_signal_emit_by_name(self->sender, "set-remote-description", answer, nullptr);
        gst_webrtc_session_description_free(answer);
    }

    // pad-added also fires for sink pads; only source pads carry received media. Each source pad
    // gets its own fakesink with sync off, so buffers are consumed without waiting on the clock.
    static void onReceivePad(GstElement*, GstPad* pad, gpointer pipeline)
    {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        gst_bin_add(GST_BIN(pipeline), sink);
        // The pipeline is already playing, so the new sink has to be brought to the same state
        // before data reaches it.
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    GstElement* m_sendPipeline = nullptr;
    GstElement* m_receivePipeline = nullptr;
};

// Runs nft with the script on its standard input ("-f -"). Returns true only if it ends normally
// with exit code 0 within 5 s; if nft cannot start, the wait fails and so does the call.
bool nft(const QByteArray& script)
{
    QProcess nft;
    nft.start("nft", {"-f", "-"});
    nft.write(script);
    nft.closeWriteChannel();
    return nft.waitForFinished(5000) && nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
}

} // namespace

// Lets Reply be a QTest data column.
Q_DECLARE_METATYPE(Reply)

class tst_sendstats : public QObject
{
    Q_OBJECT

private slots:
    // GStreamer must be initialised before any structure or element is made, including the fake
    // replies.
    void initTestCase() { gst_init(nullptr, nullptr); }

    // In the expected columns, -1 means unknown for roundTripMs, jitterMs and nackCount, and an
    // ssrc of 0 asks for the first video stream. Example from the "1.22" row: a round trip of 0.05
    // s reads as 50 ms, and an rb-jitter of 450 at the codec's 90000 Hz clock reads as 450 / 90000
    // s = 5 ms.
    void readsTheReply_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<quint32>("ssrc");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("hasReport");
        QTest::addColumn<double>("fractionLost");
        QTest::addColumn<double>("roundTripMs");
        QTest::addColumn<qint64>("packetsLost");
        QTest::addColumn<double>("jitterMs");
        QTest::addColumn<int>("nackCount");

        // Outbound entries name these through codec-id. The codec's clock rate turns rb-jitter
        // into time, and its mime type tells video from audio when kind is missing.
        const Entry codec{"codec-stats-sink_0", "codec", {{"clock-rate", 90000u}, {"mime-type", "video/VP8"}}};
        const Entry audioCodec{"codec-stats-sink_1", "codec", {{"clock-rate", 48000u}, {"mime-type", "audio/OPUS"}}};
        // Every outbound entry has the same counters, so readsTheReply can check them by fixed
        // values. A null kind leaves the field out, to test the codec fallback.
        const auto outbound = [](quint32 ssrc, const char* codecId, const char* kind) {
            QVariantMap f{{"ssrc", ssrc},
                          {"codec-id", codecId},
                          {"bytes-sent", quint64(12000)},
                          {"packets-sent", quint64(10)},
                          {"nack-count", 3u},
                          {"pli-count", 1u},
                          {"fir-count", 0u}};
            if (kind)
                f["kind"] = kind;
            return Entry{"rtp-outbound-stream-stats_" + QByteArray::number(ssrc), "outbound-rtp", f};
        };
        // As 1.22 writes it: packets lost as a 64-bit integer, no jitter but the raw report's.
        const auto remoteInbound = [](quint32 ssrc, double loss, double rttSeconds, quint32 lsr) {
            // rb-lsr is passed in, so a row can give 0 for "no sender report received yet".
            const QVariantMap block{{"rb-exthighestseq", 500u}, {"rb-lsr", lsr}, {"rb-dlsr", 70u}, {"rb-jitter", 450u}};
            return Entry{"rtp-remote-inbound-stream-stats_" + QByteArray::number(ssrc),
                         "remote-inbound-rtp",
                         {{"ssrc", ssrc},
                          {"fraction-lost", loss},
                          {"round-trip-time", rttSeconds},
                          {"packets-lost", qint64(7)},
                          {"gst-rtpsource-stats", block}}};
        };

        QTest::newRow("1.22") << Reply{codec, outbound(5, "codec-stats-sink_0", "video"),
                                       remoteInbound(5, 0.25, 0.05, 1)}
                              << 0u << true << true << 0.25 << 50.0 << qint64(7) << 5.0 << 3;
        // An int becomes a G_TYPE_INT field here, where 1.22 writes a 64-bit one. The explicit
        // jitter of 0.004 s is expected as 4 ms, in place of the 5 ms from rb-jitter.
        Entry later = remoteInbound(5, 0.0, 0.02, 1);
        later.fields["packets-lost"] = -1;
        later.fields["jitter"] = 0.004;
        QTest::newRow("a 32-bit packets lost, a jitter of its own")
            << Reply{codec, outbound(5, "codec-stats-sink_0", "video"), later} << 0u << true << true << 0.0 << 20.0
            << qint64(-1) << 4.0 << 3;
        // ssrc 0 passes over the audio stream 1. The expected 10 ms and zero loss come from stream
        // 2's report (0.01 s).
        QTest::newRow("audio first: the video stream is taken")
            << Reply{codec,
                     audioCodec,
                     outbound(1, "codec-stats-sink_1", "audio"),
                     remoteInbound(1, 0.5, 0.3, 1),
                     outbound(2, "codec-stats-sink_0", "video"),
                     remoteInbound(2, 0.0, 0.01, 1)}
            << 0u << true << true << 0.0 << 10.0 << qint64(7) << 5.0 << 3;
        QTest::newRow("no kind: the codec says video")
            << Reply{codec, outbound(5, "codec-stats-sink_0", nullptr), remoteInbound(5, 0.1, 0.05, 1)} << 0u << true
            << true << 0.1 << 50.0 << qint64(7) << 5.0 << 3;
        // With an audio codec and no kind, nothing is found, and every report value stays unknown.
        QTest::newRow("no kind: the codec says audio")
            << Reply{audioCodec, outbound(5, "codec-stats-sink_1", nullptr), remoteInbound(5, 0.1, 0.05, 1)} << 0u
            << false << false << 0.0 << -1.0 << qint64(0) << -1.0 << -1;
        QTest::newRow("chosen by SSRC") << Reply{codec, outbound(1, "codec-stats-sink_0", "video"),
                                                 remoteInbound(1, 0.5, 0.3, 1),
                                                 outbound(2, "codec-stats-sink_0", "video"),
                                                 remoteInbound(2, 0.0, 0.01, 1)}
                                        << 2u << true << true << 0.0 << 10.0 << qint64(7) << 5.0 << 3;
        // Stream 9 is absent, so nothing is found even though stream 1 exists.
        QTest::newRow("an SSRC not in the reply")
            << Reply{codec, outbound(1, "codec-stats-sink_0", "video"), remoteInbound(1, 0.5, 0.3, 1)} << 9u << false
            << false << 0.0 << -1.0 << qint64(0) << -1.0 << -1;
        // With nothing sent, an outbound entry is not taken as a stream, even though a report for
        // it exists.
        Entry rtcpOnly = outbound(7, "codec-stats-sink_0", "video");
        rtcpOnly.fields["packets-sent"] = quint64(0);
        rtcpOnly.fields["bytes-sent"] = quint64(0);
        QTest::newRow("a receiving end's RTCP source is no stream")
            << Reply{codec, rtcpOnly, remoteInbound(7, 0.0, 0.01, 1)} << 0u << false << false << 0.0 << -1.0
            << qint64(0) << -1.0 << -1;
        // The stream is found without a report, so the report values stay unknown while nackCount
        // still comes from the outbound entry.
        QTest::newRow("no report yet") << Reply{codec, outbound(5, "codec-stats-sink_0", "video")} << 0u << true
                                       << false << 0.0 << -1.0 << qint64(0) << -1.0 << 3;
        // The report's ssrc is 6, so it is not matched to stream 5.
        QTest::newRow("a report on another stream")
            << Reply{codec, outbound(5, "codec-stats-sink_0", "video"), remoteInbound(6, 0.5, 0.3, 1)} << 0u << true
            << false << 0.0 << -1.0 << qint64(0) << -1.0 << 3;
        // An LSR of 0 makes the round trip unknown (-1) despite the 0.0 s given, while loss,
        // packets lost and jitter are still read.
        QTest::newRow("none of our sender reports reached the receiver: round trip unknown")
            << Reply{codec, outbound(5, "codec-stats-sink_0", "video"), remoteInbound(5, 0.0, 0.0, 0)} << 0u << true
            << true << 0.0 << -1.0 << qint64(7) << 5.0 << 3;
        QTest::newRow("empty") << Reply{} << 0u << false << false << 0.0 << -1.0 << qint64(0) << -1.0 << -1;
    }

    // byte, packet and PLI counts are only checked when a stream was found, since every outbound
    // entry carries 12000, 10 and 1.
    void readsTheReply()
    {
        QFETCH(Reply, reply);
        QFETCH(quint32, ssrc);
        Structure s(toReply(reply), gst_structure_free);
        const SendStats stats = SendStats::read(s.get(), ssrc);
        QTEST(stats.found, "found");
        QTEST(stats.hasReport, "hasReport");
        QTEST(stats.fractionLost, "fractionLost");
        QTEST(stats.roundTripMs, "roundTripMs");
        QTEST(stats.packetsLost, "packetsLost");
        QTEST(stats.jitterMs, "jitterMs");
        QTEST(stats.nackCount, "nackCount");
        if (stats.found) {
            QCOMPARE(stats.bytesSent, quint64(12000));
            QCOMPARE(stats.packetsSent, quint64(10));
            QCOMPARE(stats.pliCount, 1);
        }
    }

    // A report is new when any of the block's sequence, LSR and DLSR moved.
    void tellsANewReport_data()
    {
        // Fields that overwrite the baseline block before the second read.
        QTest::addColumn<QVariantMap>("change");
        QTest::addColumn<bool>("isNew");
        QTest::newRow("the same") << QVariantMap{} << false;
        QTest::newRow("more packets") << QVariantMap{{"rb-exthighestseq", 501u}} << true;
        QTest::newRow("a later sender report") << QVariantMap{{"rb-lsr", 2u}} << true;
        QTest::newRow("nothing came, but time passed") << QVariantMap{{"rb-dlsr", 90u}} << true;
    }

    void tellsANewReport()
    {
        QFETCH(QVariantMap, change);
        QVariantMap block{{"rb-exthighestseq", 500u}, {"rb-lsr", 1u}, {"rb-dlsr", 70u}};
        // A minimal reply with no codec entry: kind is given directly, and one packet sent makes
        // it a stream. read() is called without an SSRC.
        const auto read = [](const QVariantMap& block) {
            Structure s(
                toReply({{"out", "outbound-rtp", {{"ssrc", 5u}, {"kind", "video"}, {"packets-sent", quint64(1)}}},
                         {"in", "remote-inbound-rtp", {{"ssrc", 5u}, {"gst-rtpsource-stats", block}}}}),
                gst_structure_free);
            return SendStats::read(s.get());
        };
        const SendStats before = read(block);
        for (auto it = change.begin(); it != change.end(); ++it)
            block[it.key()] = it.value();
        QTEST(read(block).newReportSince(before), "isNew");
        // A default SendStats has no report, so any report counts as new against it, and a
        // reportless one is never new.
        QVERIFY(before.newReportSince(SendStats{}));
        QVERIFY(!SendStats{}.newReportSince(before));
    }

    // The loss of a report, or all of it when nothing reached the receiver while we sent.
    void lossCountsAStall_data()
    {
        // The reportSequence of the newer reading; the older one stands at 500 with 100 packets
        // sent.
        QTest::addColumn<quint32>("sequence");
        QTest::addColumn<quint64>("packetsSent");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("loss");
        // 500 → 520 while 100 → 130 were sent, so the report's own 0.05 stands.
        QTest::newRow("packets arrived") << 520u << quint64(130) << 0.05 << 0.05;
        // The sequence stays at 500 while 30 packets were sent, so the loss counts as 1.0.
        QTest::newRow("nothing arrived while we sent") << 500u << quint64(130) << 0.0 << 1.0;
        // Neither sequence nor packets moved, so the reported 0.0 stands.
        QTest::newRow("nothing arrived, nothing sent") << 500u << quint64(100) << 0.0 << 0.0;
    }

    void lossCountsAStall()
    {
        QFETCH(quint32, sequence);
        QFETCH(quint64, packetsSent);
        QFETCH(double, fraction);
        SendStats previous;
        previous.found = previous.hasReport = true;
        previous.ssrc = 5;
        previous.reportSequence = 500;
        previous.packetsSent = 100;
        SendStats now = previous;
        now.reportSequence = sequence;
        now.packetsSent = packetsSent;
        now.fractionLost = fraction;
        QTEST(now.lossSince(previous), "loss");
        // Without an earlier report, or for another stream, only the report's own fraction counts.
        QCOMPARE(now.lossSince(SendStats{}), fraction);
        // The same readings for stream 6 are not compared with stream 5's.
        previous.ssrc = 6;
        QCOMPARE(now.lossSince(previous), fraction);
    }

    // Two webrtcbins on a clean path: the sender's reply has plausible figures, fresh reports keep
    // coming, and the receiver's reply has no stream of ours.
    void readsALiveCall()
    {
        // Skips unless the environment allows a live call (see cannotCall).
        if (const QString why = cannotCall(); !why.isEmpty())
            QSKIP(qPrintable(why));
        WebrtcPair pair;
        SendStats first;
        QString error;
        QVERIFY2(firstReport(pair, &first, &error), qPrintable(error));
        QVERIFY(first.found);
        QVERIFY(first.ssrc != 0);
        // Every packet carries more than one byte, so bytes exceed packets once anything is sent.
        QVERIFY(first.bytesSent > first.packetsSent && first.packetsSent > 0);
        QCOMPARE(first.fractionLost, 0.0);
        QVERIFY(first.roundTripMs >= 0 && first.roundTripMs < 100);
        // RTCP's cumulative loss can be negative when duplicates arrive; on a clean path it is
        // never positive.
        QVERIFY(first.packetsLost <= 0);
        QVERIFY(first.jitterMs >= 0 && first.jitterMs < 100);
        QVERIFY(first.nackCount >= 0 && first.pliCount >= 0 && first.firCount >= 0);

        SendStats later = first;
        QElapsedTimer clock;
        clock.start();
        // Polls every 100 ms for up to 3 s, until a report differs in sequence, LSR or DLSR; the
        // receiver was set to report every 200 ms.
        while (clock.elapsed() < 3000 && !later.newReportSince(first)) {
            QTest::qWait(100);
            later = SendStats::read(WebrtcPair::stats(pair.sender).get());
        }
        QVERIFY(later.newReportSince(first));
        QCOMPARE(later.ssrc, first.ssrc);
        QVERIFY(later.bytesSent > first.bytesSent);
        QCOMPARE(later.fractionLost, 0.0);

        // The receiving webrtcbin sends no media, so its reply yields no stream of ours.
        QVERIFY(!SendStats::read(WebrtcPair::stats(pair.receiver).get()).found);
    }

    // None of our media gets through (nftables drops every RTP packet of payload type 96 by its
    // header, which SRTP leaves in the clear) while RTCP does: the receiver goes on reporting, its
    // highest sequence stands still, and that counts as total loss.
    void seesAnOutage()
    {
        if (const QString why = cannotCall(); !why.isEmpty())
            QSKIP(qPrintable(why));
        if (QStandardPaths::findExecutable("nft").isEmpty())
            QSKIP("nft is not installed");
        WebrtcPair pair;
        SendStats last;
        QString error;
        QVERIFY2(firstReport(pair, &last, &error), qPrintable(error));

        // The rule lives in a table of its own, so it can be removed with a single delete.
        QVERIFY(nft("add table inet velmora_outage\n"
                    "add chain inet velmora_outage out { type filter hook output priority 0; }\n"
                    "add rule inet velmora_outage out meta l4proto udp @th,73,7 96 drop\n"));
        // Removes the table even when a check below returns early. On success the explicit delete
        // runs first, and this second delete's result is ignored.
        struct Restore
        {
            ~Restore() { nft("delete table inet velmora_outage\n"); }
        } restore;

        QElapsedTimer clock;
        clock.start();
        double worst = 0;
        int reports = 0;
        // Stops as soon as one new report shows total loss.
        while (clock.elapsed() < 3000 && worst < 1) {
            QTest::qWait(100);
            const SendStats now = SendStats::read(WebrtcPair::stats(pair.sender).get());
            if (now.newReportSince(last)) {
                // lossSince turns a sequence that stood still while packets were sent into 1.0,
                // even though the report's fraction may say otherwise.
                worst = std::max(worst, now.lossSince(last));
                ++reports;
                last = now;
            }
        }
        QVERIFY2(reports >= 2, "the receiver's reports should still come");
        QCOMPARE(worst, 1.0);
        qInfo("total loss seen after %lld ms and %d reports", clock.elapsed(), reports);

        QVERIFY(nft("delete table inet velmora_outage\n"));
        bool flowing = false;
        clock.restart();
        // Media counts as flowing again once a new report's highest sequence has moved.
        while (clock.elapsed() < 3000 && !flowing) {
            QTest::qWait(100);
            const SendStats now = SendStats::read(WebrtcPair::stats(pair.sender).get());
            if (now.newReportSince(last)) {
                flowing = now.reportSequence != last.reportSequence;
                last = now;
            }
        }
        QVERIFY2(flowing, "the media should flow again");
    }

private:
    // Why the live call cannot be made here, if it cannot.
    static QString cannotCall()
    {
        // Skips the live tests unless this environment variable is set.
        if (qEnvironmentVariableIsEmpty("VELMORA_NETNS"))
            return "not in a network namespace (VELMORA_NETNS is not set)";
        // The elements the live call needs: the WebRTC bin, the VP8 encoder, and the ICE and
        // DTLS-SRTP elements webrtcbin relies on.
        for (const char* element : {"webrtcbin", "vp8enc", "nicesrc", "dtlssrtpenc"}) {
            GstElementFactory* factory = gst_element_factory_find(element);
            if (!factory)
                return QString("GStreamer has no %1").arg(element);
            gst_object_unref(factory);
        }
        return {};
    }

    // Starts the call and waits for the receiver's first report with a round trip.
    static bool firstReport(WebrtcPair& pair, SendStats* stats, QString* error)
    {
        // Polls the sender's stats every 100 ms for up to 8 s, until a report with a known round
        // trip arrives. It gives up early with the first bus error either pipeline posts.
        if (!pair.start(error))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 8000 && !(stats->hasReport && stats->roundTripMs >= 0)) {
            QTest::qWait(100);
            *error = pair.busError();
            if (!error->isEmpty())
                return false;
            *stats = SendStats::read(WebrtcPair::stats(pair.sender).get());
        }
        qInfo("first report after %lld ms: round trip %.2f ms, jitter %.2f ms, %llu bytes in %llu packets",
              clock.elapsed(), stats->roundTripMs, stats->jitterMs, stats->bytesSent, stats->packetsSent);
        *error = "no receiver report within 8 s";
        // True when a report came, even if the round trip was still unknown at the deadline.
        return stats->hasReport;
    }
};

// A Qt core application without a GUI runs the test slots in order, initTestCase first.
QTEST_GUILESS_MAIN(tst_sendstats)
#include "tst_sendstats.moc"
