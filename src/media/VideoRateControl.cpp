/*
 * Every PollMs, while the session is connected, the timer asks the session for statistics. The
 * reply comes back later on this object's thread and is parsed with SendStats::read. Only a
 * receiver report not seen before goes to BitrateControl, with the loss since the last reading and
 * the round trip. When update returns true, apply sets the encoder's rate and the capsfilter's
 * picture size, then emits targetChanged.
 */
#include "media/VideoRateControl.h"

#include "media/WebRtcSession.h"

#include <QString>

#include <gst/gst.h>

VideoRateControl::VideoRateControl(WebRtcSession& session, GstElement* encoder, GstElement* size, QSize fullSize,
                                   int startBps, QObject* parent)
    : QObject(parent), m_session(&session), m_encoder(GST_ELEMENT(gst_object_ref(encoder))),
      m_size(size ? GST_ELEMENT(gst_object_ref(size)) : nullptr), m_control(fullSize, startBps)
{
    m_clock.start();
    m_timer.setInterval(PollMs);
    connect(&m_timer, &QTimer::timeout, this, &VideoRateControl::poll);
    m_timer.start();
}

VideoRateControl::~VideoRateControl()
{
    gst_object_unref(m_encoder);
    if (m_size)
        gst_object_unref(m_size);
}

void VideoRateControl::poll()
{
    if (!m_session || !m_session->connected())
        return;
    // The reply arrives after poll returns; if this object was deleted by then, the callback does
    // nothing.
    const QPointer<VideoRateControl> self(this);
    m_session->readStats([self](const GstStructure* reply) {
        if (self)
            self->onStats(SendStats::read(reply));
    });
}

void VideoRateControl::onStats(const SendStats& stats)
{
    if (!stats.found)
        return;
    // m_last moves on at every reading, so `previous` is the last poll, not the last new report.
    const SendStats previous = m_last;
    m_last = stats;
    if (!stats.newReportSince(previous))
        return;
    // The report is stamped with the milliseconds since construction.
    if (m_control.update(PathReport{m_clock.elapsed(), stats.lossSince(previous), stats.roundTripMs}))
        apply(m_control.target());
}

void VideoRateControl::apply(const BitrateControl::Target& target)
{
    // Each encoder names its rate and unit differently: vp8enc and vp9enc take bits per second,
    // while x264enc takes kbit/s, so 1200000 becomes 1200. Any other encoder's rate is left alone,
    // but the size is still set and the signal still emitted.
    const QByteArray factory = GST_OBJECT_NAME(gst_element_get_factory(m_encoder));
    if (factory == "vp8enc" || factory == "vp9enc")
        g_object_set(m_encoder, "target-bitrate", gint(target.bitsPerSecond), nullptr);
    else if (factory == "x264enc")
        g_object_set(m_encoder, "bitrate", guint(target.bitsPerSecond / 1000), nullptr);
    if (m_size) {
        // A smaller picture at the low end keeps it moving instead of freezing.
        GstCaps* caps = gst_caps_from_string(QStringLiteral("video/x-raw,format=I420,width=%1,height=%2")
                                                 .arg(target.frameSize.width())
                                                 .arg(target.frameSize.height())
                                                 .toUtf8()
                                                 .constData());
        g_object_set(m_size, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    emit targetChanged(target.bitsPerSecond);
}
