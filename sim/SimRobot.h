#pragma once

#include <QObject>
#include "sim/CallMedia.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSize>
#include <QSslCertificate>
#include <QString>
#include <QXmppConfiguration.h>
#include "media/JingleCall.h"

#include <memory>

class ClientGuard;
class JingleCalls;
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
    // How soon the robot logs in through the next node when its node is lost.
    static constexpr int FailoverDelayMs = 500;

    // A server to log in to: one node of a cluster.
    struct Node
    {
        QString host;
        quint16 port = 5222;
    };

    explicit SimRobot(RobotBrain& brain, QObject* parent = nullptr);
    ~SimRobot() override;

    // The application the controller connects to; a robot added in the controller uses its
    // address as application name, so that is the default.
    void setApplicationName(const QString& app) { m_app = app; }
    QString applicationName() const { return m_app; }

    // Logs in. TLS is required unless the server is on this machine.
    void start(const QString& jid, const QString& password, const QString& host, quint16 port);
    // Logs in through the first node that takes it; when the node it is on is lost, logs in again
    // through the next one (round the list). loginFailed once every node failed the first time.
    void start(const QString& jid, const QString& password, const QList<Node>& nodes);
    // Logs out and stays out, as a robot that is switched off (start logs in again).
    void stop();
    // Authorities trusted besides the system's, for a server with a private certificate (from
    // the next start on).
    void setCaCertificates(const QList<QSslCertificate>& certificates) { m_caCertificates = certificates; }
    // The node logged in to, or being tried.
    Node currentNode() const { return m_nodes.value(m_node); }

    QXmppClient& client() { return *m_client; }
    XmppAppStreams& streams() { return *m_streams; }
    JingleCalls& calls() { return *m_calls; }
    // The call to the controller, while there is one.
    JingleCall* currentCall() const { return m_call; }
    // The current call carries video.
    bool callHasVideo() const { return m_call && m_callVideo; }
    // The STUN and TURN servers of the calls placed from now on.
    void setCallOptions(const MediaSession::Options& options) { m_callOptions = options; }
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
    void connectToNode(int index);
    void nodeFailed(const QString& why);

    RobotBrain& m_brain;
    QXmppClient* m_client;
    ClientGuard* m_guard;
    XmppAppStreams* m_streams;
    JingleCalls* m_calls;
    MediaSession::Options m_callOptions;
    QXmppConfiguration m_config;
    QList<QSslCertificate> m_caCertificates;
    QList<Node> m_nodes;
    int m_node = 0;
    int m_failedNodes = 0;      // in a row, since the last login
    bool m_dropping = false;    // the link is dropped on purpose and comes back by itself
    bool m_attemptOver = false; // the current node failed: the next is on its way
    bool m_stopped = false;     // logged out on purpose: no other node is tried
    QString m_app;
    QPointer<JingleCall> m_call;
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
