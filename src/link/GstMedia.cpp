#include "link/GstMedia.h"

#include <QMetaObject>
#include <QXmppCall.h>
#include <QPointer>
#include <QList>
#include <QStringList>

#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/video/video.h>

#include <malloc.h>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace GstMedia {
namespace {

struct BusWatch
{
    QPointer<QObject> context;
    Log log;
    // Media a peer sends can make a decoder warn for every packet: the log takes the first few.
    std::atomic<int> logged{0};
};

constexpr int MostMediaMessagesLogged = 50;

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
{
    auto* watch = static_cast<BusWatch*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    const int count = (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_WARNING) ? ++watch->logged : 0;
    if (count > 0 && count <= MostMediaMessagesLogged) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (type == GST_MESSAGE_ERROR)
            gst_message_parse_error(message, &error, &debug);
        else
            gst_message_parse_warning(message, &error, &debug);
        QString text = QStringLiteral("Media %1 from %2: %3")
                           .arg(type == GST_MESSAGE_ERROR ? QStringLiteral("error") : QStringLiteral("warning"),
                                QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))),
                                QString::fromUtf8(error ? error->message : "unknown"));
        g_clear_error(&error);
        g_free(debug);
        if (count == MostMediaMessagesLogged)
            text += QStringLiteral(" (further media errors and warnings of this call are not logged)");
        QObject* context = watch->context.data();
        if (context && watch->log) {
            Log log = watch->log;
            QMetaObject::invokeMethod(context, [log, text] { log(text); }, Qt::QueuedConnection);
        }
    }
    // A sync handler that drops a message owns it: without this unref every message, and the
    // element it names, would live for ever.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

GstElement* findElement(GstBin* bin, const std::function<bool(GstElement*)>& match)
{
    GstElement* found = nullptr;
    GstIterator* it = gst_bin_iterate_recurse(bin);
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done && !found) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            if (match(element))
                found = GST_ELEMENT(gst_object_ref(element));
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

void forEachElement(GstBin* bin, const std::function<void(GstElement*)>& work)
{
    findElement(bin, [&](GstElement* e) {
        work(e);
        return false;
    });
}

QString factoryName(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory ? QString::fromUtf8(GST_OBJECT_NAME(factory)) : QString();
}

bool hasProperty(GstElement* element, const char* name)
{
    return g_object_class_find_property(G_OBJECT_GET_CLASS(element), name) != nullptr;
}

// The bin a pad of QXmpp's belongs to, with a reference.
GstElement* owningBin(GstPad* pad)
{
    return pad ? gst_pad_get_parent_element(pad) : nullptr;
}

QString firstThatOpens(const QStringList& factories)
{
    for (const QString& name : factories) {
        GstElement* element = gst_element_factory_make(name.toUtf8().constData(), nullptr);
        if (!element)
            continue;
        const bool opens = gst_element_set_state(element, GST_STATE_READY) == GST_STATE_CHANGE_SUCCESS;
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        if (opens)
            return name;
    }
    return QString();
}

} // namespace

void init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Every call brings new streaming threads, and glibc gives new threads new arenas (up to
        // eight per core) that keep their pages: resident memory then climbs for dozens of calls
        // although nothing leaks. A few arenas are plenty for a call's threads.
        mallopt(M_ARENA_MAX, 4);
        gst_init(nullptr, nullptr);
        for (const char* name : {"avdec_h264", "vp8dec", "x264enc", "vp8enc", "opusdec", "opusenc", "videoconvert",
                                 "rtph264depay", "rtpvp8depay"}) {
            if (GstElement* element = gst_element_factory_make(name, nullptr))
                gst_object_unref(element);
        }
    });
}

void tuneCall(GstElement* pipeline, QXmppCall* call, QObject* context, Log log)
{
    if (!pipeline)
        return;
    // QXmpp closes the call's sockets before it stops the pipeline, whose streaming threads keep
    // writing into them until the call object is deleted. Stopping the media the moment the call
    // finishes keeps them off sockets that are about to be freed.
    // A hang-up from this end closes them once the far end acknowledges it: the media stop when it
    // is sent (CallTeardown stops them when the far end hangs up).
    QObject::connect(call, &QXmppCall::stateChanged, [pipeline](QXmppCall::State state) {
        if (state == QXmppCall::DisconnectingState)
            gst_element_set_state(pipeline, GST_STATE_NULL);
    });
    QObject::connect(call, &QXmppCall::finished, [pipeline] { gst_element_set_state(pipeline, GST_STATE_NULL); });
    // QXmpp leaves pads and RTP sessions of its own with stray references; once the call object
    // has released what it knows of, the pipeline is emptied here so that nothing left over
    // keeps the decoders, encoders and their buffers of a finished call.
    gst_object_ref(pipeline);
    QObject::connect(call, &QObject::destroyed, [pipeline] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
        gst_bus_set_flushing(bus, TRUE);
        gst_object_unref(bus);
        QList<GstElement*> children;
        forEachElement(GST_BIN(pipeline), [&](GstElement* e) {
            GstObject* parent = gst_element_get_parent(e);
            if (parent == GST_OBJECT(pipeline))
                children << GST_ELEMENT(gst_object_ref(e));
            if (parent)
                gst_object_unref(parent);
        });
        for (GstElement* child : qAsConst(children)) {
            gst_bin_remove(GST_BIN(pipeline), child);
            gst_object_unref(child);
        }
        gst_object_unref(pipeline);
        releaseMemory();
    });
    if (GstElement* rtpbin = findElement(GST_BIN(pipeline), [](GstElement* e) { return factoryName(e) == "rtpbin"; })) {
        g_object_set(rtpbin, "drop-on-latency", FALSE, nullptr);
        // QXmpp's handler of this signal only takes a reference to the RTP session and never
        // gives it back, once per report from the far end: each call would keep its sessions.
        const guint signal = g_signal_lookup("on-ssrc-active", G_OBJECT_TYPE(rtpbin));
        if (signal)
            g_signal_handlers_disconnect_matched(rtpbin, G_SIGNAL_MATCH_ID, signal, 0, nullptr, nullptr, nullptr);
        gst_object_unref(rtpbin);
    }
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    // What piled up before is dropped: a queued message holds its source, the pipeline included,
    // and a pipeline whose bus holds it is never freed.
    gst_bus_set_flushing(bus, TRUE);
    gst_bus_set_flushing(bus, FALSE);
    gst_bus_set_sync_handler(bus, onBusMessage, new BusWatch{context, std::move(log)},
                             [](gpointer data) { delete static_cast<BusWatch*>(data); });
    gst_object_unref(bus);
}

void tuneSenders(GstElement* pipeline)
{
    if (!pipeline)
        return;
    forEachElement(GST_BIN(pipeline), [](GstElement* e) {
        const QString factory = factoryName(e);
        if (factory != QLatin1String("appsink") && factory != QLatin1String("appsrc"))
            return;
        GstObject* parent = gst_element_get_parent(e);
        if (!parent)
            return;
        const QString bin = QString::fromUtf8(GST_OBJECT_NAME(parent));
        if (factory == QLatin1String("appsink") && bin.startsWith(QLatin1String("send_")))
            g_object_set(e, "sync", FALSE, nullptr);
        // Received packets are stamped with their arrival time, as a network source would.
        if (factory == QLatin1String("appsrc") && bin.startsWith(QLatin1String("receive_")))
            g_object_set(e, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, nullptr);
        gst_object_unref(parent);
    });
}

void tuneEncoder(GstPad* sendPad, int keyFrameInterval)
{
    GstElement* bin = owningBin(sendPad);
    if (!bin || !GST_IS_BIN(bin)) {
        if (bin)
            gst_object_unref(bin);
        return;
    }
    forEachElement(GST_BIN(bin), [keyFrameInterval](GstElement* e) {
        const QString factory = factoryName(e);
        if (factory == QLatin1String("x264enc")) {
            g_object_set(e, "key-int-max", guint(keyFrameInterval), "sliced-threads", TRUE, nullptr);
        } else if (factory == QLatin1String("vp8enc") || factory == QLatin1String("vp9enc")) {
            g_object_set(e, "keyframe-max-dist", gint(keyFrameInterval), "lag-in-frames", 0, nullptr);
        } else if (hasProperty(e, "config-interval")) {
            g_object_set(e, "config-interval", -1, nullptr);
        }
    });
    gst_object_unref(bin);
}

bool forceKeyFrame(GstPad* sendPad)
{
    GstElement* bin = owningBin(sendPad);
    if (!bin)
        return false;
    bool sent = false;
    if (GST_IS_BIN(bin)) {
        GstElement* encoder = findElement(GST_BIN(bin), [](GstElement* e) { return GST_IS_VIDEO_ENCODER(e); });
        if (encoder) {
            if (GstPad* src = gst_element_get_static_pad(encoder, "src")) {
                sent = gst_pad_send_event(src, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
                gst_object_unref(src);
            }
            gst_object_unref(encoder);
        }
    }
    gst_object_unref(bin);
    return sent;
}

void watchKeyFrameRequests(GstPad* sendPad, std::function<void()> seen)
{
    GstElement* bin = owningBin(sendPad);
    if (!bin)
        return;
    // The payloader's source pad faces the RTP session: what arrives there upstream came from
    // the network, while a key frame forced here goes straight to the encoder.
    GstElement* payloader = GST_IS_BIN(bin) ? findElement(GST_BIN(bin), [](GstElement* e) {
        GstElementFactory* factory = gst_element_get_factory(e);
        const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
        return klass && strstr(klass, "Payloader");
    })
                                              : nullptr;
    gst_object_unref(bin);
    if (!payloader)
        return;
    if (GstPad* src = gst_element_get_static_pad(payloader, "src")) {
        gst_pad_add_probe(
            src, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                if (gst_video_event_is_force_key_unit(GST_PAD_PROBE_INFO_EVENT(info)))
                    (*static_cast<std::function<void()>*>(data))();
                return GST_PAD_PROBE_OK;
            },
            new std::function<void()>(std::move(seen)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        gst_object_unref(src);
    }
    gst_object_unref(payloader);
}

namespace {

// One picture loss report to the sender `media` with the next RTCP packet of `session`.
struct LossReport
{
    guint media = 0;
    std::atomic<gulong> handler{0}; // set once connected; the RTCP thread may call in before
};

gboolean addLossReport(GObject* session, GstBuffer* buffer, gboolean, gpointer data)
{
    auto* report = static_cast<LossReport*>(data);
    const gulong handler = report->handler.load();
    if (!handler)
        return FALSE; // the next packet carries it
    guint own = 0;
    g_object_get(session, "internal-ssrc", &own, nullptr);
    GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
    GstRTCPPacket packet;
    bool added = false;
    if (gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp)) {
        if (gst_rtcp_buffer_add_packet(&rtcp, GST_RTCP_TYPE_PSFB, &packet)) {
            gst_rtcp_packet_fb_set_type(&packet, GST_RTCP_PSFB_TYPE_PLI);
            gst_rtcp_packet_fb_set_sender_ssrc(&packet, own);
            gst_rtcp_packet_fb_set_media_ssrc(&packet, report->media);
            added = true;
        }
        gst_rtcp_buffer_unmap(&rtcp);
    }
    // Once: the handler goes with the report it carried.
    g_signal_handler_disconnect(session, handler);
    return added;
}

} // namespace

bool requestKeyFrame(GstPad* receivePad)
{
    // QXmpp's payload types carry no feedback attributes, so the RTP session neither passes a
    // request for a key frame on nor sends a picture loss report of its own: this adds one to the
    // session's next RTCP packet and sends that at once. The decoder bin is QXmpp's
    // "decoder_<session>", its input linked to rtpbin's "recv_rtp_src_<session>_<ssrc>_<pt>".
    GstElement* decoder = owningBin(receivePad);
    if (!decoder)
        return false;
    guint session = 0, media = 0;
    bool found = false;
    GstIterator* pads = gst_element_iterate_sink_pads(decoder);
    GValue item = G_VALUE_INIT;
    if (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        if (GstPad* peer = gst_pad_get_peer(GST_PAD(g_value_get_object(&item)))) {
            found = sscanf(GST_OBJECT_NAME(peer), "recv_rtp_src_%u_%u_", &session, &media) == 2;
            gst_object_unref(peer);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    GstObject* pipeline = gst_element_get_parent(decoder);
    gst_object_unref(decoder);
    if (!pipeline)
        return false;
    GstElement* rtpbin =
        found && GST_IS_BIN(pipeline)
            ? findElement(GST_BIN(pipeline), [](GstElement* e) { return factoryName(e) == QLatin1String("rtpbin"); })
            : nullptr;
    gst_object_unref(pipeline);
    if (!rtpbin)
        return false;
    GObject* rtp = nullptr;
    g_signal_emit_by_name(rtpbin, "get-internal-session", session, &rtp);
    gst_object_unref(rtpbin);
    if (!rtp)
        return false;
    auto* report = new LossReport;
    report->media = media;
    report->handler = g_signal_connect_data(rtp, "on-sending-rtcp", G_CALLBACK(addLossReport), report,
                                            [](gpointer data, GClosure*) { delete static_cast<LossReport*>(data); },
                                            GConnectFlags(0));
    gboolean sent = FALSE;
    g_signal_emit_by_name(rtp, "send-rtcp-full", guint64(0), &sent);
    g_object_unref(rtp);
    return true;
}

QString audioSink()
{
    init();
    static const QString found = firstThatOpens({QStringLiteral("pulsesink"), QStringLiteral("alsasink")});
    return found;
}

QString audioSource()
{
    init();
    static const QString found = firstThatOpens({QStringLiteral("pulsesrc"), QStringLiteral("alsasrc")});
    return found;
}

GstElement* attachBin(GstPad* pad, const QString& description, bool startNow, QString* error)
{
    GstElement* owner = owningBin(pad);
    GstObject* pipeline = owner ? gst_element_get_parent(owner) : nullptr;
    if (owner)
        gst_object_unref(owner);
    if (!pipeline || !GST_IS_BIN(pipeline)) {
        if (pipeline)
            gst_object_unref(pipeline);
        if (error)
            *error = QStringLiteral("the call's pad belongs to no pipeline");
        return nullptr;
    }
    GError* parseError = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &parseError);
    if (!bin) {
        if (error)
            *error = QString::fromUtf8(parseError ? parseError->message : "cannot build the media chain");
        g_clear_error(&parseError);
        gst_object_unref(pipeline);
        return nullptr;
    }
    g_clear_error(&parseError);
    gst_bin_add(GST_BIN(pipeline), bin);
    gst_object_unref(pipeline);
    const bool sink = gst_pad_get_direction(pad) == GST_PAD_SRC;
    GstPad* own = gst_element_get_static_pad(bin, sink ? "sink" : "src");
    const GstPadLinkReturn linked = own ? (sink ? gst_pad_link(pad, own) : gst_pad_link(own, pad)) : GST_PAD_LINK_REFUSED;
    if (own)
        gst_object_unref(own);
    if (linked != GST_PAD_LINK_OK) {
        if (error)
            *error = QStringLiteral("cannot link the media chain (%1)").arg(int(linked));
        detach(bin);
        return nullptr;
    }
    if (startNow)
        start(bin);
    return bin;
}

void releaseMemory()
{
    // A call's streaming threads leave freed memory behind in the allocator's pools.
    malloc_trim(0);
}

void start(GstElement* bin)
{
    if (bin)
        gst_element_sync_state_with_parent(bin);
}

void detach(GstElement* bin)
{
    if (!bin)
        return;
    gst_element_set_state(bin, GST_STATE_NULL);
    if (GstObject* parent = gst_element_get_parent(bin)) {
        gst_bin_remove(GST_BIN(parent), bin);
        gst_object_unref(parent);
    }
}

} // namespace GstMedia
