#pragma once

#include "link/CallWindow.h"
#include "link/VideoHealth.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class CallVideoSink;
class QXmppCall;
class QXmppCallStream;
typedef struct _GstElement GstElement;

// Shows one call to the operator, as a call client does: the robot's picture in the call's own
// window, its sound on the default output, the operator's microphone to the robot. Knows whether
// the picture runs. Made only for a call the operator takes; the call's pipeline is looked after
// by its owner (GstMedia::tuneCall).
class CallView : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;
    // The frame of the window the call window must stay clear of, and the screen area around it.
    using Anchor = std::function<void(QRect* anchor, QRect* available)>;

    CallView(QXmppCall* call, Anchor anchor, Log log, QObject* parent = nullptr);
    ~CallView() override;

    void setTitle(const QString& title);
    // Shows the window (placed anew when it was hidden) or brings it to the front.
    void present();
    // Adds the video content when the call has none, else asks the robot for a key frame; shows
    // the window.
    void startVideo();
    // Decoded frames arrive.
    bool videoRunning() const { return m_health.running(); }
    const VideoHealth& health() const { return m_health; }
    CallWindow* window() const { return m_window; }
    QXmppCall* call() const;

signals:
    void framePainted(const QImage& frame, qint64 firstFrameMs);

private:
    void onStreamCreated(QXmppCallStream* stream);
    void setUpAudio(QXmppCallStream* stream);
    void setUpVideo(QXmppCallStream* stream);
    void onFrame(const QImage& frame);
    void noSound(const QString& why);

    QPointer<QXmppCall> m_call;
    Anchor m_anchor;
    Log m_log;
    VideoHealth m_health;
    QPointer<CallWindow> m_window;
    CallVideoSink* m_video = nullptr;
    GstElement* m_mic = nullptr; // the microphone chain's volume, owned by the pipeline
    bool m_videoAdded = false;
};
