/*
 * Carries decoded video frames from a GStreamer streaming thread to the Qt thread of a sink
 * object. The pad callback links a convert-to-BGRx appsink chain to each new decoder pad. The
 * appsink's sample callback copies each frame into a QImage and keeps only the newest in state
 * shared under a mutex. It posts one queued deliver call, and no other until that call has taken
 * the frame; deliver then emits it as frame. The shared state outlives the sink object: its
 * destructor only clears the owner, after which late samples are dropped.
 */
#include "media/CallVideoSink.h"

#include "media/GstMedia.h"

#include <QMetaObject>
#include <QPointer>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <mutex>

struct CallVideoSink::Shared
{
    // Guards every field below; it is taken by the streaming thread, the pad callback and the sink
    // object.
    std::mutex lock;
    CallVideoSink* owner = nullptr; // cleared when the sink object goes
    QImage newest;
    // True from the moment the queued deliver call is posted until it runs, so a burst of samples
    // posts once and only the latest frame is emitted.
    bool posted = false;
    GstElement* chain = nullptr; // the appsink chain now linked
};

namespace {

GstFlowReturn onSample(GstAppSink* appsink, gpointer data)
{
    auto* shared = static_cast<std::shared_ptr<CallVideoSink::Shared>*>(data)->get();
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample)
        return GST_FLOW_OK;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    QImage image;
    GstMapInfo map;
    if (buffer && caps && gst_video_info_from_caps(&info, caps) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int width = GST_VIDEO_INFO_WIDTH(&info);
        const int height = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        // Checks that the mapping holds every row before reading it; for example, stride 2560 and
        // height 720 need 1,843,200 bytes.
        if (width > 0 && height > 0 && map.size >= gsize(stride) * gsize(height))
            image = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    if (image.isNull())
        return GST_FLOW_OK;

    // Posting under the lock means the destructor, which takes the same lock, cannot run between
    // reading owner and posting to it.
    std::lock_guard<std::mutex> guard(shared->lock);
    if (!shared->owner)
        return GST_FLOW_OK;
    shared->newest = image;
    if (!shared->posted) {
        shared->posted = true;
        CallVideoSink* owner = shared->owner;
        // Called by name, so deliver must be reachable through the meta-object system.
        QMetaObject::invokeMethod(owner, "deliver", Qt::QueuedConnection);
    }
    return GST_FLOW_OK;
}

} // namespace

CallVideoSink::CallVideoSink(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

CallVideoSink::~CallVideoSink()
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->owner = nullptr;
}

void CallVideoSink::deliver()
{
    QImage image;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        image = std::move(m_shared->newest);
        // Reset explicitly so that newest is surely null after the move.
        m_shared->newest = QImage();
        m_shared->posted = false;
    }
    if (!image.isNull())
        emit frame(image);
}

std::function<void(GstPad*)> CallVideoSink::receivePadCallback()
{
    // Weak, so the returned callback alone does not keep the shared state alive; once nothing else
    // holds it, the callback returns without linking.
    std::weak_ptr<Shared> weak = m_shared;
    return [weak](GstPad* pad) {
        const auto shared = weak.lock();
        if (!shared)
            return;
        QString error;
        GstElement* chain = GstMedia::attachBin(
            pad,
            QStringLiteral("videoconvert ! video/x-raw,format=BGRx ! "
                           "appsink name=frames sync=false max-buffers=2 drop=true enable-last-sample=false"),
            false, &error);
        std::lock_guard<std::mutex> guard(shared->lock);
        if (!chain) {
            if (shared->owner)
                QMetaObject::invokeMethod(shared->owner, [owner = QPointer<CallVideoSink>(shared->owner), error] {
                    if (owner)
                        emit owner->failed(error);
                }, Qt::QueuedConnection);
            return;
        }
        // A new decoder replaced the last one: its chain goes with it.
        if (shared->chain)
            GstMedia::detach(shared->chain);
        shared->chain = chain;
        GstElement* appsink = gst_bin_get_by_name(GST_BIN(chain), "frames");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onSample;
        // Each appsink holds its own heap copy of the shared pointer, freed by the destroy notify,
        // so the state lives as long as any appsink can still call onSample.
        gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, new std::shared_ptr<Shared>(shared),
                                   [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
        gst_object_unref(appsink);
        GstMedia::start(chain);
    };
}
