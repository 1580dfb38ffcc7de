#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QXmppCall;
class QXmppCallStream;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// The robot's side of one call's media: its camera into the video stream (from `frames`, at a
// fixed rate, a key frame every second), a short tick as its voice, and whatever the operator
// sends played nowhere.
class CallMedia : public QObject
{
    Q_OBJECT

public:
    using FrameSource = std::function<QImage(qint64 captureMs)>;
    using Log = std::function<void(const QString&)>;

    CallMedia(QXmppCall* call, QSize size, int fps, bool sendVideo, FrameSource frames, Log log,
              QObject* parent = nullptr);
    ~CallMedia() override;

    // The call carries a video content.
    bool hasVideo() const { return m_videoStream != nullptr; }
    // A key frame now (the camera restarts); false when there is no picture to restart.
    bool restartCamera();
    qint64 framesSent() const { return m_framesSent; }
    // Requests for a key frame that reached the encoder from the far end.
    int keyFrameRequests() const { return m_keyFrameRequests->load(); }

private:
    void onStreamCreated(QXmppCallStream* stream);
    void pushFrame();

    QPointer<QXmppCall> m_call;
    QSize m_size;
    int m_fps;
    bool m_sendVideo;
    FrameSource m_frames;
    Log m_log;
    QXmppCallStream* m_videoStream = nullptr;
    GstElement* m_camera = nullptr; // the appsrc, with a reference
    GstPad* m_videoPad = nullptr;   // the encoder's send pad, with a reference
    QTimer m_clock;
    qint64 m_framesSent = 0;
    // Shared with the streaming thread, which may outlive this object for a moment.
    std::shared_ptr<std::atomic<int>> m_keyFrameRequests = std::make_shared<std::atomic<int>>(0);
};
