#pragma once

#include "media/BitrateControl.h"
#include "media/SendStats.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class WebRtcSession;
typedef struct _GstElement GstElement;

// The sending end's video rate follows the path: it reads the receiver's reports from the
// session's statistics a few times a second and sets the encoder's rate and the picture's size
// to what BitrateControl makes of them.
class VideoRateControl : public QObject
{
    Q_OBJECT

public:
    static constexpr int PollMs = 250;

    // `encoder` (vp8enc or x264enc) and `size` (the capsfilter before it) belong to the session's
    // pipeline; both are kept with a reference.
    VideoRateControl(WebRtcSession& session, GstElement* encoder, GstElement* size, QSize fullSize, int startBps,
                     QObject* parent = nullptr);
    ~VideoRateControl() override;

    BitrateControl::Target target() const { return m_control.target(); }
    // The latest statistics of the stream (NACK and PLI counts among them).
    const SendStats& stats() const { return m_last; }

signals:
    void targetChanged(int bitsPerSecond);

private:
    void poll();
    void onStats(const SendStats& stats);
    void apply(const BitrateControl::Target& target);

    QPointer<WebRtcSession> m_session;
    GstElement* m_encoder;
    GstElement* m_size;
    BitrateControl m_control;
    SendStats m_last;
    QTimer m_timer;
    QElapsedTimer m_clock;
};
