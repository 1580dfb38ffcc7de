#include "sim/CallMedia.h"

#include "link/GstMedia.h"

#include <QDateTime>
#include <QXmppCall.h>
#include <QXmppCallStream.h>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

CallMedia::CallMedia(QXmppCall* call, QSize size, int fps, bool sendVideo, FrameSource frames, Log log,
                     QObject* parent)
    : QObject(parent), m_call(call), m_size(size), m_fps(qBound(1, fps, 120)), m_sendVideo(sendVideo),
      m_frames(std::move(frames)), m_log(std::move(log))
{
    GstMedia::init();
    GstMedia::tuneCall(call->pipeline(), call, this, m_log);
    connect(call, &QXmppCall::streamCreated, this, &CallMedia::onStreamCreated);
    if (QXmppCallStream* audio = call->audioStream())
        onStreamCreated(audio);
    if (QXmppCallStream* video = call->videoStream())
        onStreamCreated(video);
    m_clock.setTimerType(Qt::PreciseTimer);
    m_clock.setInterval(1000 / m_fps);
    connect(&m_clock, &QTimer::timeout, this, &CallMedia::pushFrame);
}

CallMedia::~CallMedia()
{
    m_clock.stop();
    if (m_camera)
        gst_object_unref(m_camera);
    if (m_videoPad)
        gst_object_unref(m_videoPad);
}

void CallMedia::onStreamCreated(QXmppCallStream* stream)
{
    const bool video = stream->media() == QLatin1String("video");
    if (video)
        m_videoStream = stream;
    // No clock sync on the sending end: packets leave as soon as they are made.
    if (m_call)
        GstMedia::tuneSenders(m_call->pipeline());
    QPointer<CallMedia> self(this);
    Log log = m_log;
    // What the operator sends is taken and dropped; an unlinked pad would stop the session.
    stream->setReceivePadCallback([log, self](GstPad* pad) {
        QString error;
        if (!GstMedia::attachBin(pad, QStringLiteral("fakesink sync=false async=false"), true, &error) && log)
            QMetaObject::invokeMethod(self.data(), [log, error] { log(error); }, Qt::QueuedConnection);
    });
    stream->setSendPadCallback([this, self, video](GstPad* pad) {
        if (!self)
            return;
        QString error;
        GstElement* bin = nullptr;
        if (video) {
            if (!m_sendVideo)
                return;
            GstMedia::tuneEncoder(pad, m_fps);
            GstMedia::watchKeyFrameRequests(pad, [count = m_keyFrameRequests] { ++*count; });
            bin = GstMedia::attachBin(
                pad,
                QStringLiteral("appsrc name=camera is-live=true format=time do-timestamp=true block=false "
                               "max-bytes=%1 caps=\"video/x-raw,format=BGRx,width=%2,height=%3,framerate=%4/1\" ! "
                               "queue max-size-buffers=2 leaky=downstream ! videoconvert ! capsfilter caps=video/x-raw,format=I420")
                    .arg(m_size.width() * m_size.height() * 4 * 2)
                    .arg(m_size.width())
                    .arg(m_size.height())
                    .arg(m_fps),
                false, &error);
            if (bin) {
                if (m_camera)
                    gst_object_unref(m_camera);
                m_camera = gst_bin_get_by_name(GST_BIN(bin), "camera");
                if (m_videoPad)
                    gst_object_unref(m_videoPad);
                m_videoPad = GST_PAD(gst_object_ref(pad));
            }
        } else {
            bin = GstMedia::attachBin(pad,
                                      QStringLiteral("audiotestsrc is-live=true wave=ticks volume=0.3 "
                                                     "sine-periods-per-tick=5 tick-interval=1000000000 ! "
                                                     "audioconvert ! audioresample"),
                                      false, &error);
        }
        if (!bin) {
            if (m_log)
                m_log(QStringLiteral("cannot feed the %1 stream: %2").arg(video ? "video" : "audio", error));
            return;
        }
        // The encoder starts once this returns; the source one turn later.
        gst_object_ref(bin);
        QTimer::singleShot(0, this, [this, bin, video] {
            GstMedia::start(bin);
            gst_object_unref(bin);
            if (video)
                m_clock.start();
        });
    });
}

void CallMedia::pushFrame()
{
    if (!m_camera || !m_frames)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QImage frame = m_frames(now).convertToFormat(QImage::Format_RGB32);
    if (frame.size() != m_size)
        return;
    const gsize bytes = gsize(frame.sizeInBytes());
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, frame.constBits(), bytes);
    if (gst_app_src_push_buffer(GST_APP_SRC(m_camera), buffer) == GST_FLOW_OK)
        ++m_framesSent;
}

bool CallMedia::restartCamera()
{
    return m_videoPad && GstMedia::forceKeyFrame(m_videoPad);
}
