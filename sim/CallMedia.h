#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class SendPacer;
class VideoRateControl;
class MediaSession;
typedef struct _GstElement GstElement;

// The robot's side of one call's media: its camera into the video section (from `frames`, at a
// fixed rate, a key frame every second), a short tick as its voice, and whatever the operator
// sends played nowhere. Its senders join the session before the offer is made.
class CallMedia : public QObject
{
    Q_OBJECT

public:
    using FrameSource = std::function<QImage(qint64 captureMs)>;
    static const char* const VideoCodecs;
    static constexpr int StartBitrate = 1500000;
    using Log = std::function<void(const QString&)>;

    CallMedia(MediaSession& session, QSize size, int fps, bool sendVideo, FrameSource frames, Log log,
              QObject* parent = nullptr);
    ~CallMedia() override;

    // The call carries the camera.
    bool hasVideo() const { return m_videoChain != nullptr; }
    // A key frame now (the camera restarts); false when there is no picture to restart.
    bool restartCamera();
    qint64 framesSent() const { return m_framesSent; }
    // Requests for a key frame that reached the encoder from the far end.
    int keyFrameRequests() const { return m_keyFrameRequests->load(); }

    // What follows the path's reports (null without video): its rate, size and statistics.
    VideoRateControl* rateControl() const { return m_rate; }

private:
    void pushFrame();

    QSize m_size;
    int m_fps;
    FrameSource m_frames;
    Log m_log;
    GstElement* m_videoChain = nullptr; // with a reference
    GstElement* m_camera = nullptr;     // the appsrc, with a reference
    GstElement* m_encoder = nullptr;    // with a reference
    VideoRateControl* m_rate = nullptr;
    std::unique_ptr<SendPacer> m_pacer;
    QTimer m_clock;
    qint64 m_framesSent = 0;
    // Shared with the streaming thread, which may outlive this object for a moment.
    std::shared_ptr<std::atomic<int>> m_keyFrameRequests = std::make_shared<std::atomic<int>>(0);
};
