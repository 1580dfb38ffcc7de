/*
 * Builds the robot's media for one call on a MediaSession. An audio sender of test ticks is always
 * added, and a VP8 camera sender is added when asked for. The constructor keeps references to the
 * video chain, its appsrc and its encoder. It puts a SendPacer on the chain's identity element,
 * and when the session is a WebRtcSession it adds a VideoRateControl whose target changes retune
 * that pacer. A precise timer then calls pushFrame at the set frame rate, copying each image from
 * the frame source into the appsrc. The destructor stops the timer before it releases the
 * references.
 */
#include "sim/CallMedia.h"

#include "media/GstMedia.h"
#include "media/SendPacer.h"
#include "media/VideoRateControl.h"
#include "media/WebRtcSession.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

// The camera's codec and payload types, as the robot offers them (the first is its choice).
const char* const CallMedia::VideoCodecs =
    "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96;"
    "application/x-rtp,media=video,encoding-name=H264,clock-rate=90000,payload=102,packetization-mode=(string)1,"
    "profile-level-id=(string)42e01f";

// fps is bounded to 1..120, so the timer interval 1000 / m_fps can never divide by zero: an fps of
// 0 becomes 1, which gives 1000 ms.
CallMedia::CallMedia(MediaSession& session, QSize size, int fps, bool sendVideo, FrameSource frames, Log log,
                     QObject* parent)
    : QObject(parent), m_size(size), m_fps(qBound(1, fps, 120)), m_frames(std::move(frames)), m_log(std::move(log))
{
    GstMedia::init();
    QString error;
    // addSender's result is used only as a success flag here; a failed audio sender is logged when
    // there is a log, and construction goes on.
    if (!session.addSender(QStringLiteral("audiotestsrc is-live=true wave=ticks volume=0.3 sine-periods-per-tick=5 "
                                          "tick-interval=1000000000 ! audioconvert ! audioresample ! opusenc ! "
                                          "rtpopuspay pt=111 ! capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,"
                                          "payload=111,clock-rate=48000,encoding-params=(string)2\""),
                           QStringLiteral("audio"), QString(), &error) &&
        m_log)
        m_log(QStringLiteral("cannot feed the audio section: %1").arg(error));
    // The .arg calls fill %1 to %7 in order. max-bytes holds two BGRx frames, so 640×480 gives
    // 640*480*4*2 = 2,457,600. %6 is one random SSRC in [1, 0x7fffffff) that appears twice, so the
    // payloader and the caps agree. keyframe-max-dist is 3*fps frames, which is 90 at 30 fps.
    if (sendVideo) {
        // Live: no frame waits in a queue or for the encoder's look-ahead; the rate starts where a
        // clean path takes it and the rate control moves it. A key frame comes every 3 s and on
        // request, at most 3 times an average frame, and the packets leave paced (the payloader
        // hands over a frame's packets at once; identity passes them on one by one).
        GstElement* chain = session.addSender(
            QStringLiteral("appsrc name=camera is-live=true format=time do-timestamp=true block=false max-bytes=%1 "
                           "caps=\"video/x-raw,format=BGRx,width=%2,height=%3,framerate=%4/1\" ! "
                           "queue max-size-buffers=2 leaky=downstream ! videoconvert ! videoscale ! "
                           "capsfilter name=size caps=video/x-raw,format=I420 ! "
                           "vp8enc name=videoenc deadline=1 cpu-used=16 threads=2 end-usage=cbr target-bitrate=%5 "
                           "lag-in-frames=0 error-resilient=partitions keyframe-max-dist=%7 max-intra-bitrate=300 buffer-size=300 "
                           "buffer-initial-size=200 buffer-optimal-size=250 undershoot=95 ! "
                           "rtpvp8pay name=videopay pt=96 ssrc=%6 picture-id-mode=15-bit mtu=1200 ! identity name=pacer silent=true ! "
                           "capsfilter caps=\"application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000,"
                           "ssrc=(uint)%6\"")
                .arg(m_size.width() * m_size.height() * 4 * 2)
                .arg(m_size.width())
                .arg(m_size.height())
                .arg(m_fps)
                .arg(StartBitrate)
                .arg(QRandomGenerator::global()->bounded(1u, 0x7fffffffu))
                .arg(3 * m_fps),
            QStringLiteral("video"), QString::fromLatin1(VideoCodecs), &error);
        // A null chain means the video sender failed: the camera stays null, so hasVideo is false
        // and the clock never starts.
        if (chain) {
            // Each pointer kept here holds its own reference, which the destructor releases. The
            // size filter and the pacer elements are released as soon as they have been handed on.
            m_videoChain = GST_ELEMENT(gst_object_ref(chain));
            m_camera = gst_bin_get_by_name(GST_BIN(chain), "camera");
            m_encoder = gst_bin_get_by_name(GST_BIN(chain), "videoenc");
            GstElement* sizeFilter = gst_bin_get_by_name(GST_BIN(chain), "size");
            // A plain call has no statistics to follow: its rate stays where it starts.
            auto* web = qobject_cast<WebRtcSession*>(&session);
            if (GstElement* pacer = gst_bin_get_by_name(GST_BIN(chain), "pacer")) {
                // The pacer starts at StartBitrate, the same 1.5 Mbit/s the encoder is given as
                // its target-bitrate.
                m_pacer = std::make_unique<SendPacer>(pacer, StartBitrate);
                gst_object_unref(pacer);
            }
            // The rate control is parented to this object, so Qt deletes it along with it. Its
            // target changes reach the pacer only when a pacer element was found.
            if (m_encoder && web) {
                m_rate = new VideoRateControl(*web, m_encoder, sizeFilter, m_size, StartBitrate, this);
                connect(m_rate, &VideoRateControl::targetChanged, this, [this](int bps) {
                    if (m_pacer)
                        m_pacer->setRate(bps);
                });
            }
            if (sizeFilter)
                gst_object_unref(sizeFilter);
            // The lambda copies the shared pointer, so the counter stays alive even if a request
            // arrives after this object is gone.
            GstMedia::watchKeyFrameRequests(chain, [count = m_keyFrameRequests] { ++*count; });
        } else if (m_log) {
            m_log(QStringLiteral("cannot feed the video section: %1").arg(error));
        }
    }
    // The frame interval is integer milliseconds: at 30 fps it is 33 ms, which is about 30.3
    // frames a second.
    m_clock.setTimerType(Qt::PreciseTimer);
    m_clock.setInterval(1000 / m_fps);
    connect(&m_clock, &QTimer::timeout, this, &CallMedia::pushFrame);
    if (m_camera)
        m_clock.start();
}

// The clock is stopped first so that no pushFrame runs during teardown. m_rate goes with the Qt
// parent, and m_pacer goes with its unique_ptr.
CallMedia::~CallMedia()
{
    m_clock.stop();
    for (GstElement* e : {m_camera, m_encoder, m_videoChain})
        if (e)
            gst_object_unref(e);
}

void CallMedia::pushFrame()
{
    // Without an appsrc or a frame source there is nothing to push.
    if (!m_camera || !m_frames)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // On little-endian machines Format_RGB32 lies in memory as B,G,R,X, which is the BGRx the caps
    // declare.
    const QImage frame = m_frames(now).convertToFormat(QImage::Format_RGB32);
    // The caps fix the width and height, so a frame of any other size is dropped rather than
    // pushed.
    if (frame.size() != m_size)
        return;
    const gsize bytes = gsize(frame.sizeInBytes());
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    gst_buffer_fill(buffer, 0, frame.constBits(), bytes);
    // The push takes over the buffer, so it is not unreferenced here. Only accepted buffers are
    // counted.
    if (gst_app_src_push_buffer(GST_APP_SRC(m_camera), buffer) == GST_FLOW_OK)
        ++m_framesSent;
}

bool CallMedia::restartCamera()
{
    // Returns false when there is no video chain, or when forcing the key frame fails.
    return m_videoChain && GstMedia::forceKeyFrame(m_videoChain);
}
