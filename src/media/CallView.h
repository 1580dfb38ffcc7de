#pragma once

#include "media/CallWindow.h"
#include "media/VideoHealth.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class CallVideoSink;
class MediaSession;
typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

// Shows one call to the operator, as a call client does: the robot's picture in the call's own
// window, its sound on the default output, the operator's microphone to the robot. Knows whether
// the picture runs. Made only for a call the operator takes, before its media start.
class CallView : public QObject
{
    Q_OBJECT

public:
    using Log = std::function<void(const QString&)>;
    // The frame of the window the call window must stay clear of, and the screen area around it.
    using Anchor = std::function<void(QRect* anchor, QRect* available)>;

    CallView(Anchor anchor, Log log, QObject* parent = nullptr);
    ~CallView() override;

    void setTitle(const QString& title);
    // Shows the window (placed anew when it was hidden) or brings it to the front.
    void present();
    // Joins the call's media: what the robot sends plays here, the microphone (with payload type
    // `audioPayload`) goes into the audio section; before the session's description is made.
    void attach(MediaSession& session, int audioPayload);
    // The call is in progress (its picture's first frame is timed from here).
    void callActive() { m_health.callActive(); }
    // Asks the robot for a key frame; shows the window.
    void startVideo();
    // Decoded frames arrive.
    bool videoRunning() const { return m_health.running(); }
    const VideoHealth& health() const { return m_health; }
    CallWindow* window() const { return m_window; }

signals:
    void framePainted(const QImage& frame, qint64 firstFrameMs);

private:
    void addMicrophone(MediaSession& session, int audioPayload);
    void onFrame(const QImage& frame);
    void noSound(const QString& why);

    QPointer<MediaSession> m_session;
    Anchor m_anchor;
    Log m_log;
    VideoHealth m_health;
    QPointer<CallWindow> m_window;
    CallVideoSink* m_video = nullptr;
    GstElement* m_mic = nullptr; // the microphone chain's volume, with a reference
};
