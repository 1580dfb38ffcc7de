#include "sim/SimRobot.h"

#include "link/ClientGuard.h"
#include "link/XmppAppStreams.h"
#include "media/JingleCalls.h"
#include "sim/CallMedia.h"
#include "sim/RobotBrain.h"
#include "sim/SceneCamera.h"

#include <QHostAddress>
#include <QTimer>
#include <QXmppClient.h>
#include <QXmppUtils.h>

namespace {
bool isLoopback(const QString& host)
{
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

SimRobot::SimRobot(RobotBrain& brain, QObject* parent)
    : QObject(parent), m_brain(brain), m_client(new QXmppClient(this)), m_streams(new XmppAppStreams),
      m_camera(std::make_unique<SceneCamera>(m_videoSize))
{
    // Nobody calls a robot: it places its calls itself, and declines everyone else's.
    m_calls = new JingleCalls([](const QString&) { return CallGate::Verdict::Decline; },
                              [this](const QString& line) { m_brain.note(line); });
    m_client->addExtension(m_calls);
    m_client->insertExtension(0, m_calls->gate());
    m_client->insertExtension(0, m_streams);
    // Before everything: what the server may send before the sign-in.
    m_guard = ClientGuard::install(*m_client);

    // The stream signals come from inside the XMPP library's stanza handling; the brain answers
    // by sending and closing streams, so its work is queued behind it.
    connect(m_streams, &XmppAppStreams::streamOpened, this, &SimRobot::onStreamOpened, Qt::QueuedConnection);
    connect(
        m_streams, &XmppAppStreams::streamClosed, this,
        [this](const QString& app, const QString& stream) {
            if (app == m_app)
                m_brain.streamClosed(stream);
        },
        Qt::QueuedConnection);
    connect(
        m_streams, &XmppAppStreams::dataReceived, this,
        [this](const QString& app, const QString& stream) {
            QString text;
            qint64 lateMs = -1;
            if (app == m_app && m_streams->read(app, stream, &text, &lateMs))
                m_brain.textReceived(stream, text, lateMs);
        },
        Qt::QueuedConnection);

    connect(&m_brain, &RobotBrain::textOut, this,
            [this](const QString& stream, const QString& text) { m_streams->write(m_app, stream, text); });
    connect(&m_brain, &RobotBrain::datagramOut, this,
            [this](const QString& stream, const QString& text) { m_streams->sendDatagram(m_app, stream, text); });
    connect(&m_brain, &RobotBrain::closeStream, this,
            [this](const QString& stream) { m_streams->disconnectStream(m_app, stream); });
    connect(&m_brain, &RobotBrain::placeCall, this, &SimRobot::placeCall);
    connect(&m_brain, &RobotBrain::endCall, this, &SimRobot::endCall);
    connect(&m_brain, &RobotBrain::dropLink, this, &SimRobot::dropLink);
    connect(&m_brain, &RobotBrain::restartCamera, this, &SimRobot::restartCamera);
    connect(&m_brain, &RobotBrain::reopenStream, this, &SimRobot::reopenStream);
    connect(
        m_streams, &XmppAppStreams::connectFailed, this,
        [this](const QString& app, const QString& stream) {
            if (app == m_app && stream == m_reopening) {
                m_reopening.clear();
                m_brain.reopenFailed();
            }
        },
        Qt::QueuedConnection);

    connect(m_client, &QXmppClient::connected, this, [this] {
        m_everConnected = true;
        m_failedNodes = 0;
        if (!m_app.isEmpty())
            m_streams->registerApplication(m_app);
        emit loggedIn();
    });
    // The node would not take the robot, or is lost: the next one. Whichever of these comes first
    // ends the attempt; the guard's refusal, when there is one, says why best.
    connect(m_guard, &ClientGuard::refused, this, &SimRobot::nodeFailed, Qt::QueuedConnection);
    connect(m_client, &QXmppClient::error, this, [this](QXmppClient::Error error) {
        const QString why = error == QXmppClient::XmppStreamError ? QStringLiteral("the server refused the account")
                                                                  : m_client->socketErrorString();
        QMetaObject::invokeMethod(
            this, [this, why] { nodeFailed(why); }, Qt::QueuedConnection);
    });
    connect(
        m_client, &QXmppClient::disconnected, this, [this] { nodeFailed(QStringLiteral("the server went away")); },
        Qt::QueuedConnection);
}

SimRobot::~SimRobot() = default;

void SimRobot::start(const QString& jid, const QString& password, const QString& host, quint16 port)
{
    start(jid, password, QList<Node>{Node{host, port}});
}

void SimRobot::start(const QString& jid, const QString& password, const QList<Node>& nodes)
{
    m_config = QXmppConfiguration();
    m_config.setJid(jid);
    m_config.setPassword(password);
    m_config.setResource(QStringLiteral("robot"));
    m_config.setCaCertificates(ClientGuard::systemAuthorities() + m_caCertificates);
    // SASL only: the password never goes out as XEP-0078 has it, in clear before TLS.
    ClientGuard::configure(m_config);
    // A lost node is left for the next one, not retried by QXmpp.
    m_config.setAutoReconnectionEnabled(false);
    if (m_app.isEmpty())
        m_app = QXmppUtils::jidToBareJid(jid);
    m_nodes = nodes;
    m_failedNodes = 0;
    m_stopped = false;
    connectToNode(0);
}

void SimRobot::connectToNode(int index)
{
    if (m_nodes.isEmpty())
        return;
    m_node = index % m_nodes.size();
    const Node& node = m_nodes.at(m_node);
    m_config.setHost(node.host);
    m_config.setPort(node.port);
    m_config.setStreamSecurityMode(isLoopback(node.host) ? QXmppConfiguration::TLSDisabled
                                                         : QXmppConfiguration::TLSRequired);
    m_attemptOver = false;
    m_client->connectToServer(m_config);
}

void SimRobot::nodeFailed(const QString& why)
{
    if (m_dropping || m_stopped || m_attemptOver || m_nodes.isEmpty())
        return;
    m_attemptOver = true;
    const QString reason = m_guard->problem().isEmpty() ? why : m_guard->problem();
    if (!m_everConnected) {
        // Every node failed the first time: the robot cannot go online.
        if (++m_failedNodes >= m_nodes.size()) {
            emit loginFailed(reason);
            return;
        }
        QTimer::singleShot(0, this, [this] { connectToNode(m_node + 1); });
        return;
    }
    // Online before: the robot has stopped with its stream; it comes back through the next node.
    QTimer::singleShot(FailoverDelayMs, this, [this] { connectToNode(m_node + 1); });
}

void SimRobot::onStreamOpened(const QString& app, const QString& stream, const QString& peer, bool incoming)
{
    if (app != m_app)
        return;
    if (incoming) {
        m_brain.streamOpened(stream, peer);
    } else if (stream == m_reopening) {
        m_reopening.clear();
        m_brain.streamReopened(stream, peer);
    }
}

void SimRobot::reopenStream(const QString& peer)
{
    m_reopening = m_streams->connectTo(m_app, peer);
}

void SimRobot::setVideo(QSize size, int fps)
{
    m_videoSize = size;
    m_fps = fps;
    m_camera = std::make_unique<SceneCamera>(size);
}

void SimRobot::restartCamera()
{
    // The camera is in the call's offer from the start: "F" only restarts the picture of a call
    // that carries one.
    if (m_media && m_media->hasVideo())
        m_media->restartCamera();
}

QImage SimRobot::cameraFrame(qint64 captureMs)
{
    SceneCamera::Pose pose;
    pose.pan = m_brain.pan();
    pose.tilt = m_brain.tilt();
    pose.mast = m_brain.mast();
    pose.laser = m_brain.laserOn();
    pose.driveCamera = m_brain.driveCamera();
    pose.leftWheel = m_brain.leftWheel();
    pose.rightWheel = m_brain.rightWheel();
    const int elapsed = m_sinceFrame.isValid() ? int(qMin<qint64>(m_sinceFrame.restart(), 1000)) : 0;
    if (!m_sinceFrame.isValid())
        m_sinceFrame.start();
    m_camera->advance(pose, elapsed);
    return m_camera->render(pose, captureMs);
}

void SimRobot::placeCall(const QString& peer)
{
    endCall();
    delete m_media;
    const auto note = [this](const QString& line) { m_brain.note(line); };
    const bool media = !m_brain.faults().testFlag(RobotBrain::NoMedia);
    MediaSession::Options options = m_callOptions;
    // Signalling only: nothing is encoded or sent, and what the far end sends is not taken.
    options.media = media;
    m_callVideo = media && !m_brain.faults().testFlag(RobotBrain::NoVideo);
    JingleCall* call = m_calls->call(peer, options, [this, media, note](MediaSession& session) {
        if (media)
            m_media = new CallMedia(
                session, m_videoSize, m_fps, m_callVideo, [this](qint64 captureMs) { return cameraFrame(captureMs); },
                note, this);
    });
    m_call = call;
    connect(call, &JingleCall::stateChanged, this, [this, call](JingleCall::State state) {
        if (m_call != call)
            return;
        if (state == JingleCall::State::Active) {
            m_brain.callAnswered();
        } else if (state == JingleCall::State::Ended) {
            delete m_media;
            m_call = nullptr;
            m_callVideo = false;
            m_brain.callEnded();
            call->deleteLater();
        }
    });
}

void SimRobot::endCall()
{
    if (m_call) {
        JingleCall* call = m_call;
        m_call = nullptr;
        m_callVideo = false;
        delete m_media;
        call->hangup();
        call->deleteLater();
    }
}

void SimRobot::stop()
{
    m_stopped = true;
    m_client->disconnectFromServer();
}

void SimRobot::dropLink()
{
    endCall();
    m_dropping = true;
    m_client->disconnectFromServer();
    QTimer::singleShot(ReconnectDelayMs, this, [this] {
        m_dropping = false;
        connectToNode(m_node);
    });
}
