#include "media/GstMedia.h"

#include <QMetaObject>
#include <QPointer>
#include <QList>
#include <QStringList>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <malloc.h>
#include <dirent.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <mutex>

// The leak checker suspends every thread at exit to scan them, and its tracer crashed on a
// streaming thread still winding down after the last call: in the checked build the program waits
// (at most a second) until its threads have settled.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_LEAK_CHECKED
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
#define VELMORA_LEAK_CHECKED
#endif

namespace GstMedia {
namespace {

#ifdef VELMORA_LEAK_CHECKED
int threadCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (readdir(tasks))
            ++count;
        closedir(tasks);
    }
    return count;
}

void settleThreads()
{
    int last = threadCount();
    for (int steady = 0, tries = 0; steady < 3 && tries < 50; ++tries) {
        usleep(20000);
        const int now = threadCount();
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
}
#endif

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

// The element a pad belongs to, with a reference.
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
        // GStreamer's streaming threads come from GLib's shared pool, which ends idle ones after
        // a while and all but two unused ones at once: every call's end then stops a dozen
        // threads, and the next call starts them anew. Kept, they serve the next call; none
        // stops while the program exits either (the leak checker's scan of the threads crashed
        // on one stopping under it).
        g_thread_pool_set_max_unused_threads(-1);
        g_thread_pool_set_max_idle_time(0);
#ifdef VELMORA_LEAK_CHECKED
        std::atexit(settleThreads);
#endif
        for (const char* name : {"webrtcbin", "nicesrc", "dtlssrtpdec", "avdec_h264", "vp8dec", "x264enc", "vp8enc",
                                 "opusdec", "opusenc", "videoconvert", "rtph264depay", "rtpvp8depay"}) {
            if (GstElement* element = gst_element_factory_make(name, nullptr))
                gst_object_unref(element);
        }
    });
}

void watchBus(GstElement* pipeline, QObject* context, Log log)
{
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, onBusMessage, new BusWatch{context, std::move(log)},
                             [](gpointer data) { delete static_cast<BusWatch*>(data); });
    gst_object_unref(bus);
}

bool forceKeyFrame(GstElement* bin)
{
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
    return sent;
}

bool askKeyFrameUpstream(GstElement* element)
{
    bool sent = false;
    if (GstPad* sink = gst_element_get_static_pad(element, "sink")) {
        if (GstPad* peer = gst_pad_get_peer(sink)) {
            sent = gst_pad_send_event(peer, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
            gst_object_unref(peer);
        }
        gst_object_unref(sink);
    }
    return sent;
}

void watchKeyFrameRequests(GstElement* bin, std::function<void()> seen)
{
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

QString decoderChain(const GstStructure* caps, QString* media)
{
    *media = QString::fromUtf8(gst_structure_get_string(caps, "media"));
    const QString codec = QString::fromUtf8(gst_structure_get_string(caps, "encoding-name")).toUpper();
    // A lost packet asks the far end for a key frame, and nothing is decoded before one: a
    // damaged picture is never shown.
    if (codec == QLatin1String("VP8"))
        return QStringLiteral("rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec");
    if (codec == QLatin1String("H264"))
        return QStringLiteral("rtph264depay request-keyframe=true wait-for-keyframe=true ! avdec_h264");
    if (codec == QLatin1String("OPUS"))
        return QStringLiteral("rtpopusdepay ! opusdec plc=true");
    return {};
}

} // namespace GstMedia
