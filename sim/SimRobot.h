#pragma once

#include <QObject>
#include "sim/CallMedia.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QXmppCall.h>
#include <QXmppConfiguration.h>

#include <memory>


class QXmppCallManager;
class SceneCamera;
class QXmppClient;
class RobotBrain;
class XmppAppStreams;

// The simulated robot on the network: an XMPP client that carries the brain's texts over the
// application streams of the link contract and places its Jingle calls.
class SimRobot : public QObject
{
    Q_OBJECT

public:
    static constexpr int ReconnectDelayMs = 5000;

    explicit SimRobot(RobotBrain& brain, QObject* parent = nullptr);
    ~SimRobot() override;

    // The application the controller connects to; a robot added in the controller uses its
    // address as application name, so that is the default.
    void setApplicationName(const QString& app) { m_app = app; }
    QString applicationName() const { return m_app; }

    // Logs in. TLS is required unless the server is on this machine.
    void start(const QString& jid, const QString& password, const QString& host, quint16 port);

    QXmppClient& client() { return *m_client; }
    XmppAppStreams& streams() { return *m_streams; }
    // The call to the controller, while there is one.
    QXmppCall* currentCall() const { return m_call; }
    // The current call carries video.
    bool callHasVideo() const { return m_call && m_callVideo; }
    // The camera's picture size and rate (640x480 at 30 by default).
    void setVideo(QSize size, int fps);
    // The media of the current call, while there is one.
    CallMedia* callMedia() const { return m_media; }
    SceneCamera& camera() { return *m_camera; }

signals:
    void loggedIn();
    void loginFailed(const QString& why);

private:
    void onStreamOpened(const QString& app, const QString& stream, const QString& peer, bool incoming);
    void placeCall(const QString& peer);
    void endCall();
    void dropLink();
    void restartCamera();
    QImage cameraFrame(qint64 captureMs);
    void reopenStream(const QString& peer);

    RobotBrain& m_brain;
    QXmppClient* m_client;
    XmppAppStreams* m_streams;
    QXmppCallManager* m_calls;
    QXmppConfiguration m_config;
    QString m_app;
    QPointer<QXmppCall> m_call;
    bool m_callVideo = false;
    // The stream the robot is opening after a change of network.
    QString m_reopening;
    bool m_everConnected = false;
    QSize m_videoSize{640, 480};
    int m_fps = 30;
    std::unique_ptr<SceneCamera> m_camera;
    QPointer<CallMedia> m_media;
    QElapsedTimer m_sinceFrame;
};
