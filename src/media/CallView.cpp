/*
 * Connects a call's media to the operator: the view wires decoded frames from its CallVideoSink
 * through VideoHealth into a CallWindow, and plays the robot's sound through a chain built on the
 * session's incoming pad. When attach runs, it installs a receive-pad callback that runs on
 * streaming threads, so it captures only copies and a QPointer and reaches the view back through
 * queued calls. A separate sender chain carries the microphone, and its volume element follows the
 * window's mute button. The window exists only under a QApplication, so every window access is
 * guarded.
 */
#include "media/CallView.h"

#include "media/CallVideoSink.h"
#include "media/CallWindow.h"
#include "media/GstMedia.h"
#include "media/MediaSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <gst/gst.h>

namespace {

qint64 monotonicMs()
{
    // Started on the first call, so every view measures from the same zero point for as long as
    // the program runs.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

CallView::CallView(Anchor anchor, Log log, QObject* parent)
    : QObject(parent), m_anchor(std::move(anchor)), m_log(std::move(log)), m_health(monotonicMs)
{
    // GStreamer must be initialised before the sink below creates any elements; init runs only
    // once however many views are made.
    GstMedia::init();
    // A program without windows (a benchmark, a headless test) has the media without the window.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_window = new CallWindow(m_health);
    if (m_window) {
        connect(m_window, &CallWindow::framePainted, this,
            [this](const QImage& frame) { emit framePainted(frame, m_health.firstFrameMs()); });
        // Before addMicrophone has found the volume element, m_mic is null and a toggle only
        // changes the window; addMicrophone copies the window's state when the element appears.
        connect(m_window, &CallWindow::micMuteChanged, this, [this](bool muted) {
            if (m_mic)
                g_object_set(m_mic, "mute", gboolean(muted), nullptr);
        });
    }
    // Parented to the view, so it is deleted with it.
    m_video = new CallVideoSink(this);
    connect(m_video, &CallVideoSink::frame, this, &CallView::onFrame);
    connect(m_video, &CallVideoSink::failed, this, [this](const QString& why) {
        if (m_log)
            m_log(QStringLiteral("Cannot show the robot's picture: %1").arg(why));
    });
}

CallView::~CallView()
{
    // Releases the reference taken by gst_bin_get_by_name in addMicrophone.
    if (m_mic)
        gst_object_unref(m_mic);
    // The window is a top-level widget with no parent, so the view deletes it.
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
    if (!m_window->isVisible()) {
        QRect anchor;
        QRect available;
        if (m_anchor)
            m_anchor(&anchor, &available);
        if (available.isEmpty())
            available = QRect(0, 0, 1280, 1024);
        // With no anchor, a zero-size anchor just below the centre of the bottom edge leaves the
        // whole available height above it for the window.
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

void CallView::attach(MediaSession& session, int audioPayload)
{
    m_session = &session;
    const QString sink = GstMedia::audioSink();
    if (sink.isEmpty())
        noSound(QStringLiteral("No sound: this computer has no audio output"));
    // Without an output, a fakesink still consumes the audio pad, so the stream has somewhere to
    // go.
    const QString sound = sink.isEmpty() ? QStringLiteral("fakesink sync=false async=false")
                                         : QStringLiteral("queue ! audioconvert ! audioresample ! %1").arg(sink);
    // On a streaming thread: only what it captures by value.
    const auto picture = m_video->receivePadCallback();
    QPointer<CallView> self(this);
    session.setReceivePad([sound, picture, self](GstPad* pad, const QString& media) {
        if (media == QLatin1String("video")) {
            picture(pad);
            return;
        }
        QString error;
        if (!GstMedia::attachBin(pad, sound, true, &error))
            QMetaObject::invokeMethod(self.data(), [self, error] {
                if (self && self->m_log)
                    self->m_log(QStringLiteral("Cannot play the robot's sound: %1").arg(error));
            }, Qt::QueuedConnection);
    });
    addMicrophone(session, audioPayload);
}

void CallView::addMicrophone(MediaSession& session, int audioPayload)
{
    // Only the first audio section is used; with no audio section or a negative payload no
    // microphone is sent.
    int section = -1;
    for (int i = 0; i < session.mediaSections() && section < 0; ++i)
        if (session.mediaOf(i) == QLatin1String("audio"))
            section = i;
    if (section < 0 || audioPayload < 0)
        return;
    const QString source = GstMedia::audioSource();
    if (source.isEmpty()) {
        noSound(QStringLiteral("No microphone: this computer has no audio input"));
        return;
    }
    QString error;
    GstElement* bin = session.addSenderTo(
        section,
        QStringLiteral("%1 ! audioconvert ! audioresample ! volume name=mic ! opusenc ! rtpopuspay pt=%2")
            .arg(source)
            .arg(audioPayload),
        &error);
    if (!bin) {
        if (m_log)
            m_log(QStringLiteral("Cannot send the microphone: %1").arg(error));
        return;
    }
    // Drops any earlier reference before holding the new chain's volume.
    if (m_mic)
        gst_object_unref(m_mic);
    m_mic = gst_bin_get_by_name(GST_BIN(bin), "mic");
    if (m_mic && m_window)
        g_object_set(m_mic, "mute", gboolean(m_window->micMuted()), nullptr);
}

void CallView::startVideo()
{
    // Asks for a key frame so the picture can start without waiting for the next one the robot
    // sends on its own.
    if (m_session)
        m_session->requestKeyFrame();
    present();
}

void CallView::onFrame(const QImage& frame)
{
    // Health is updated before showFrame, so the overlay that showFrame computes already counts
    // this frame.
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
