/*
 * Slows the buffers leaving an element's src pad to a target bit rate by sleeping in a buffer
 * probe on the streaming thread. The probe and setRate share one Train under a mutex: the probe
 * asks holdFor how long to wait for each buffer, and setRate changes the rate at any time.
 */
#include "media/SendPacer.h"

#include <gst/gst.h>

#include <algorithm>
#include <mutex>

// The probe keeps its own shared_ptr to this, so the state stays valid until the probe is removed.
struct SendPacer::Shared
{
    std::mutex lock;
    Train train;
};

// Returns how long to wait before sending, in microseconds, and pushes the train's end past these
// bytes. For example, at an effective pace of 1 Mbit/s a 1250-byte packet adds 10000 µs. A rate of
// 0 or below disables pacing.
long long SendPacer::holdFor(Train& train, long long nowUs, int bytes)
{
    if (train.bitsPerSecond <= 0)
        return 0;
    const long long start = std::max(nowUs, train.endUs);
    long long hold = start - nowUs;
    if (hold > MaxHoldMs * 1000LL) {
        // Far behind: the pace starts anew rather than holding every later packet as long.
        hold = 0;
        train.endUs = nowUs;
    }
    const double pace = train.bitsPerSecond * Headroom;
    // When the train has run out, the next packet starts from now, so idle time is not banked.
    train.endUs = std::max(nowUs, train.endUs) + static_cast<long long>(bytes * 8.0 * 1e6 / pace);
    return hold;
}

SendPacer::SendPacer(GstElement* element, int bitsPerSecond) : m_shared(std::make_shared<Shared>())
{
    m_shared->train.bitsPerSecond = bitsPerSecond;
    m_pad = element ? gst_element_get_static_pad(element, "src") : nullptr;
    if (!m_pad)
        return;
    // Without an element or a src pad, nothing is paced.
    m_probe = gst_pad_add_probe(
        m_pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            Shared& shared = **static_cast<std::shared_ptr<Shared>*>(data);
            long long hold = 0;
            {
                std::lock_guard<std::mutex> guard(shared.lock);
                hold = holdFor(shared.train, g_get_monotonic_time(), int(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info))));
            }
            // Sleeping blocks this pad's streaming thread, which is what spaces the buffers out.
            if (hold > 0)
                g_usleep(gulong(hold));
            return GST_PAD_PROBE_OK;
        },
        new std::shared_ptr<Shared>(m_shared), [](gpointer data) { delete static_cast<std::shared_ptr<Shared>*>(data); });
}

SendPacer::~SendPacer()
{
    if (m_pad) {
        if (m_probe)
            gst_pad_remove_probe(m_pad, m_probe);
        gst_object_unref(m_pad);
    }
}

// Takes effect from the next buffer; 0 turns pacing off.
void SendPacer::setRate(int bitsPerSecond)
{
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->train.bitsPerSecond = bitsPerSecond;
}
