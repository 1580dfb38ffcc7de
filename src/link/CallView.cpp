/*
 * Joins one QXmppCall to a CallWindow and to GStreamer media. Each stream of the call, whether it
 * exists at construction or arrives later through streamCreated, gets a receive chain, and audio
 * also gets a microphone send chain. Decoded video frames go through CallVideoSink to onFrame,
 * which updates m_health and then the window, or emits framePainted directly when there is no
 * window. m_mic holds a counted reference to the microphone's volume element so that the window's
 * mute toggle can reach it, and the destructor releases it.
 */
#include "link/CallView.h"

#include "link/CallVideoSink.h"
#include "link/CallWindow.h"
#include "link/GstMedia.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QXmppCall.h>
#include <QXmppCallStream.h>
#include <QXmppStun.h>

#include <gst/gst.h>

namespace {

// Milliseconds since the first call to this function, because the static clock starts then;
// m_health uses it as its time source.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

const char* const NoNetworkNote = "No picture or sound: this computer has no network interface for the call";

} // namespace

CallView::CallView(QXmppCall* call, Anchor anchor, Log log, QObject* parent)
    : QObject(parent), m_call(call), m_anchor(std::move(anchor)), m_log(std::move(log)), m_health(monotonicMs)
{
    GstMedia::init();
    // A program without windows (a benchmark, a headless test) has the media without the window.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_window = new CallWindow(m_health);
    else
        m_window = nullptr;
    // Before the send chain exists m_mic is null and a mute toggle is ignored; setUpAudio copies
    // the window's current mute state when it creates the element.
    if (m_window) {
        connect(m_window, &CallWindow::framePainted, this,
            [this](const QImage& frame) { emit framePainted(frame, m_health.firstFrameMs()); });
        connect(m_window, &CallWindow::micMuteChanged, this, [this](bool muted) {
            if (m_mic)
                g_object_set(m_mic, "mute", gboolean(muted), nullptr);
        });
    }

    // Calls carry media only between network interfaces other than loopback.
    if (QXmppIceComponent::discoverAddresses().isEmpty()) {
        if (m_window)
            m_window->addNote(QString::fromUtf8(NoNetworkNote));
        if (m_log)
            m_log(QString::fromUtf8(NoNetworkNote));
    }

    // Streams created before this view existed will not emit streamCreated again, so they are set
    // up directly below.
    connect(call, &QXmppCall::streamCreated, this, &CallView::onStreamCreated);
    connect(call, &QXmppCall::stateChanged, this, [this](QXmppCall::State state) {
        if (state == QXmppCall::ActiveState)
            m_health.callActive();
    });
    // The audio stream exists from the start.
    if (QXmppCallStream* audio = call->audioStream())
        onStreamCreated(audio);
    if (QXmppCallStream* video = call->videoStream())
        onStreamCreated(video);
}

// m_mic holds the reference that gst_bin_get_by_name returned.
CallView::~CallView()
{
    if (m_mic)
        gst_object_unref(m_mic);
    delete m_window;
}

void CallView::setTitle(const QString& title)
{
    if (m_window)
        m_window->setWindowTitle(title);
}

void CallView::present()
{
    if (!m_window)
        return;
    // Placement happens only when the window is hidden; later calls only raise it.
    if (!m_window->isVisible()) {
        QRect anchor;
        QRect available;
        if (m_anchor)
            m_anchor(&anchor, &available);
        if (available.isEmpty())
            available = QRect(0, 0, 1280, 1024);
        // With no anchor, a zero-size point is used at the horizontal centre just below the
        // available area; the default 0,0,1280,1024 gives (639, 1024).
        if (anchor.isEmpty())
            anchor = QRect(available.center().x(), available.bottom() + 1, 0, 0);
        const QSize picture =
            m_window->lastFrame().isNull() ? QSize(CallWindow::DefaultWidth, CallWindow::DefaultHeight)
                                           : m_window->lastFrame().size();
        const QRect place = CallWindow::placeAbove(anchor, available, picture);
        m_window->resize(place.size());
        m_window->move(place.topLeft());
        // The keys keep driving the robot: the window the operator works in stays active, also
        // where the window system activates every new window.
        const QPointer<QWidget> active = QApplication::activeWindow();
        m_window->show();
        if (active && active != m_window)
            active->activateWindow();
    }
    m_window->raise();
}

QXmppCall* CallView::call() const
{
    return m_call;
}

void CallView::startVideo()
{
    // Video is added at most once per view; if it was requested but the stream has not arrived yet
    // (m_video still null), only present() runs.
    if (m_call && !m_call->videoStream() && !m_videoAdded) {
        m_videoAdded = true;
        m_call->addVideo();
    } else if (m_video) {
        m_video->requestKeyFrame();
    }
    present();
}

void CallView::onStreamCreated(QXmppCallStream* stream)
{
    if (stream->media() == QLatin1String("audio"))
        setUpAudio(stream);
    else if (stream->media() == QLatin1String("video"))
        setUpVideo(stream);
    // Runs over the whole call pipeline after every new stream.
    if (m_call)
        GstMedia::tuneSenders(m_call->pipeline());
}

void CallView::setUpAudio(QXmppCallStream* stream)
{
    const QString sink = GstMedia::audioSink();
    const QString source = GstMedia::audioSource();
    if (sink.isEmpty())
        noSound(QStringLiteral("No sound: this computer has no audio output"));
    if (source.isEmpty())
        noSound(QStringLiteral("No microphone: this computer has no audio input"));

    // On a streaming thread; anything it reports is queued to this object.
    QPointer<CallView> self(this);
    // Without an audio output, received sound goes into a fakesink, so the pad is still linked and
    // its data is discarded.
    const QString chain = sink.isEmpty() ? QStringLiteral("fakesink sync=false async=false")
                                         : QStringLiteral("queue ! audioconvert ! audioresample ! %1").arg(sink);
    stream->setReceivePadCallback([chain, self](GstPad* pad) {
        QString error;
        if (!GstMedia::attachBin(pad, chain, true, &error))
            QMetaObject::invokeMethod(self.data(), [self, error] {
                if (self && self->m_log)
                    self->m_log(QStringLiteral("Cannot play the robot's sound: %1").arg(error));
            }, Qt::QueuedConnection);
    });
    if (source.isEmpty())
        return;
    // On this thread, from inside the encoder's set-up: the source starts one turn later.
    stream->setSendPadCallback([this, self, source](GstPad* pad) {
        // The view may have been destroyed before the encoder asked for its source.
        if (!self)
            return;
        QString error;
        GstElement* bin = GstMedia::attachBin(
            pad, QStringLiteral("%1 ! audioconvert ! audioresample ! volume name=mic").arg(source), false, &error);
        if (!bin) {
            if (m_log)
                m_log(QStringLiteral("Cannot send the microphone: %1").arg(error));
            return;
        }
        // A repeated callback replaces the previous volume element's reference instead of leaking
        // it.
        if (m_mic)
            gst_object_unref(m_mic);
        m_mic = gst_bin_get_by_name(GST_BIN(bin), "mic");
        if (m_mic && m_window)
            g_object_set(m_mic, "mute", gboolean(m_window->micMuted()), nullptr);
        // The extra reference keeps the bin alive until the deferred start; it is dropped right
        // after GstMedia::start.
        gst_object_ref(bin);
        QTimer::singleShot(0, this, [bin] {
            GstMedia::start(bin);
            gst_object_unref(bin);
        });
    });
}

void CallView::setUpVideo(QXmppCallStream* stream)
{
    // Only the first video stream gets a sink; the sink is a child of this view.
    if (m_video)
        return;
    m_video = new CallVideoSink(this);
    connect(m_video, &CallVideoSink::frame, this, &CallView::onFrame);
    connect(m_video, &CallVideoSink::failed, this, [this](const QString& why) {
        if (m_log)
            m_log(QStringLiteral("Cannot show the robot's picture: %1").arg(why));
    });
    stream->setReceivePadCallback(m_video->receivePadCallback());
}

void CallView::onFrame(const QImage& frame)
{
    // Frames are counted even without a window.
    m_health.frameArrived();
    if (m_window)
        m_window->showFrame(frame);
    else
        emit framePainted(frame, m_health.firstFrameMs()); // handed over is as far as it gets
}

void CallView::noSound(const QString& why)
{
    if (m_window)
        m_window->addNote(why);
    // The log hears it once per run; every call window shows it.
    static QStringList logged;
    if (!logged.contains(why) && m_log) {
        logged << why;
        m_log(why);
    }
}
