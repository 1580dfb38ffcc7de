#include "core/Clock.h"
#include "link/EmbeddedServer.h"
#include "link/XmppAppStreams.h"
#include "media/XmppCallLink.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"
#include "support/TempDir.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "media/JingleCalls.h"
#include <QXmppClient.h>
#include <QtTest>

// The robot over a real XMPP server in this process, with a bare client playing the controller.
namespace {
// The embedded server with the robot's and the operator's accounts, and the operator's link.ini
// in a temporary working folder, for tests that drive the robot with the controller's own link.
struct ControllerLinkRig
{
    EmbeddedServer server;
    TempWorkDir dir;
    bool listening = false;

    ControllerLinkRig()
    {
        server.addAccount("robot", "robotpw");
        server.addAccount("operator", "operator");
        listening = server.listen();
        dir.write("link.ini", QStringLiteral("[account]\njid=operator@localhost\npassword=operator\n"
                                             "host=127.0.0.1\nport=%1\ntls=disabled\n")
                                  .arg(server.port())
                                  .toUtf8());
    }
};
} // namespace

class TestSimRobot : public QObject
{
    Q_OBJECT

    const QString robotJid = QStringLiteral("robot@localhost");

    struct Controller
    {
        QXmppClient client;
        XmppAppStreams* streams = new XmppAppStreams;
        JingleCalls* calls = new JingleCalls([](const QString&) { return CallGate::Verdict::Take; }, {});

        Controller()
        {
            client.addExtension(streams);
            client.addExtension(calls);
            client.insertExtension(0, calls->gate());
        }
        void login(const QString& user, quint16 port)
        {
            QXmppConfiguration config;
            config.setJid(user + QStringLiteral("@localhost"));
            config.setPassword(user);
            config.setResource(QStringLiteral("desk"));
            config.setHost(QStringLiteral("127.0.0.1"));
            config.setPort(port);
            config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
            client.connectToServer(config);
        }
    };

private slots:
    // A cluster's nodes: the robot logs in through the first that takes it and, when that node is
    // lost, through the next one; with none to be had it says so once.
    void logsInThroughTheNextNode()
    {
        EmbeddedServer first;
        EmbeddedServer second;
        for (EmbeddedServer* s : {&first, &second}) {
            s->addAccount("robot", "robotpw");
            QVERIFY(s->listen());
        }
        Clock clock;
        RobotBrain brain(clock);
        SimRobot robot(brain);
        QSignalSpy online(&robot, &SimRobot::loggedIn);
        QSignalSpy failed(&robot, &SimRobot::loginFailed);
        // Nothing listens on 127.0.0.2.
        robot.start(robotJid, "robotpw",
                    {SimRobot::Node{"127.0.0.2", first.port()}, SimRobot::Node{"127.0.0.1", first.port()},
                     SimRobot::Node{"127.0.0.1", second.port()}});
        QTRY_COMPARE_WITH_TIMEOUT(online.count(), 1, 5000);
        QCOMPARE(robot.currentNode().port, first.port());
        QCOMPARE(second.clientCount(), 0);

        first.close();
        QTRY_COMPARE_WITH_TIMEOUT(online.count(), 2, 5000);
        QCOMPARE(robot.currentNode().port, second.port());
        QCOMPARE(second.clientCount(), 1);
        QVERIFY(failed.isEmpty());

        SimRobot lonely(brain);
        QSignalSpy lonelyFailed(&lonely, &SimRobot::loginFailed);
        lonely.start(robotJid, "robotpw",
                     {SimRobot::Node{"127.0.0.2", first.port()}, SimRobot::Node{"127.0.0.3", first.port()}});
        QTRY_COMPARE_WITH_TIMEOUT(lonelyFailed.count(), 1, 5000);
        QTest::qWait(200);
        QCOMPARE(lonelyFailed.count(), 1);
    }

    void signInCallAndLog()
    {
        EmbeddedServer server;
        server.addAccount("robot", "robotpw");
        server.addAccount("operator", "operator");
        server.addAccount("other", "other");
        QVERIFY(server.listen());

        QTemporaryDir dir;
        const QString logPath = dir.filePath("robot.log");
        Clock clock;
        RobotBrain brain(clock);
        brain.setUsers({{"demo", "demo", true}});
        brain.setLogPath(logPath);
        SimRobot robot(brain);
        QSignalSpy robotOnline(&robot, &SimRobot::loggedIn);
        robot.start(robotJid, "robotpw", "127.0.0.1", server.port());

        Controller controller;
        controller.login("operator", server.port());
        QTRY_VERIFY(controller.client.isConnected());
        QTRY_COMPARE(robotOnline.count(), 1);

        // Connect and sign in.
        const QString app = robotJid; // a robot added in the controller uses its address
        controller.streams->registerApplication(app);
        QSignalSpy opened(controller.streams, &XmppAppStreams::streamOpened);
        QSignalSpy received(controller.streams, &XmppAppStreams::dataReceived);
        QSignalSpy incomingCall(controller.calls, &JingleCalls::callReceived);
        const QString stream = controller.streams->connectTo(app, robotJid);
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(2).toString(), robotJid + "/robot");

        QVERIFY(controller.streams->write(app, stream, "Udemo:demo:1.66:50:1000"));
        QTRY_VERIFY(received.count() >= 2);
        QString text;
        QVERIFY(controller.streams->read(app, stream, &text));
        QCOMPARE(text, QString("AUTH:1:100:TRUE:x1x2ffA01:E0"));
        QVERIFY(controller.streams->read(app, stream, &text));
        QCOMPARE(text, QString("OP00")); // the mast's position

        // The robot calls the controller that connected the stream.
        QTRY_COMPARE(incomingCall.count(), 1);
        QPointer<JingleCall> call = incomingCall.at(0).at(0).value<JingleCall*>();
        QCOMPARE(call->peer(), robotJid + "/robot");
        QVERIFY(robot.currentCall());
        QCOMPARE(robot.currentCall()->peer(), QString("operator@localhost/desk"));
        call->accept({}, {});
        QTRY_COMPARE(call->state(), JingleCall::State::Active);
        QTRY_VERIFY(robot.currentCall() && robot.currentCall()->state() == JingleCall::State::Active);

        // The answered call brings the mast position once more.
        QStringList afterAuth;
        const auto readAll = [&] {
            while (controller.streams->read(app, stream, &text))
                afterAuth << text;
            return afterAuth.contains("OP00");
        };
        QTRY_VERIFY2(readAll(), qPrintable(afterAuth.join(',')));
        received.clear();
        controller.streams->write(app, stream, "PING");
        controller.streams->write(app, stream, "L150R150");
        QTRY_VERIFY(!received.isEmpty());
        QVERIFY(controller.streams->read(app, stream, &text));
        QCOMPARE(text, QString("PING"));
        QTRY_COMPARE(brain.leftWheel(), 50);

        // A second controller is turned away with a BUSY datagram and its stream closed.
        Controller other;
        other.login("other", server.port());
        QTRY_VERIFY(other.client.isConnected());
        other.streams->registerApplication(app);
        QSignalSpy otherDatagram(other.streams, &XmppAppStreams::datagramReceived);
        QSignalSpy otherClosed(other.streams, &XmppAppStreams::streamClosed);
        other.streams->connectTo(app, robotJid);
        QTRY_COMPARE(otherDatagram.count(), 1);
        QCOMPARE(otherDatagram.at(0).at(2).toString(), QString("BUSY"));
        QTRY_COMPARE(otherClosed.count(), 1);
        QCOMPARE(brain.sessionPeer(), QString("operator@localhost/desk"));

        // Closing the stream stops the robot and ends its call.
        controller.streams->disconnectStream(app, stream);
        QTRY_VERIFY(!brain.hasSession());
        QCOMPARE(brain.leftWheel(), 0);
        QTRY_VERIFY(call && call->state() == JingleCall::State::Ended);

        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QStringList received_;
        for (const QString& line : QString::fromUtf8(log.readAll()).split('\n'))
            if (line.contains(" < "))
                received_ << line.section(" < ", 1);
        // The log masks the sign-in's password.
        QCOMPARE(received_, (QStringList{"Udemo:********:1.66:50:1000", "PING", "L150R150"}));
    }

    // The controller's own link signs in, answers the robot's call, and sees the link drop.
    void controllerLinkAndDroppedLink()
    {
        ControllerLinkRig rig;
        QVERIFY(rig.listening);
        EmbeddedServer& server = rig.server;

        Clock clock;
        RobotBrain brain(clock);
        brain.setUsers({{"demo", "demo", false}});
        brain.setFaults(RobotBrain::DropLink);
        SimRobot robot(brain);
        QSignalSpy robotOnline(&robot, &SimRobot::loggedIn);
        robot.start(robotJid, "robotpw", "127.0.0.1", server.port());
        QTRY_COMPARE(robotOnline.count(), 1);

        XmppCallLink link;
        // The embedded server sends no unavailable presence for a client that leaves: the
        // pings find out, quickly here.
        link.appStreams().setPingTiming(100, 200);
        QSignalSpy receiving(&link, &RobotLink::applicationReceiving);
        QSignalSpy calls(&link, &RobotLink::callStatusChanged);
        link.attach(5);
        link.createApplication(robotJid);
        link.connectApplication(robotJid, robotJid);
        link.acceptCallsFrom(robotJid);
        const auto streams = link.streams(robotJid);
        QCOMPARE(streams.size(), 1);
        link.writeStream(robotJid, streams.first(), "Udemo:demo:1.66:50:1000");
        QTRY_VERIFY(!receiving.isEmpty());
        QCOMPARE(link.readStream(robotJid, streams.first()), QString("AUTH:0:100:TRUE:x1x2ffA01:E0"));

        QTRY_VERIFY(!calls.isEmpty());
        const auto call = calls.at(0).at(0).value<RobotLink::CallId>();
        QCOMPARE(calls.at(0).at(1).toInt(), int(RobotLink::CallRinging));
        QCOMPARE(link.callPartnerHandle(call), robotJid);
        link.answerCall(call);
        QTRY_VERIFY(link.activeCalls().contains(call));

        brain.dropLinkNow();
        QTRY_VERIFY(link.streams(robotJid).isEmpty());
        QTRY_VERIFY(link.activeCalls().isEmpty());
    }
    // Video added by the controller, and a change of Wi-Fi network against the controller's own link: the robot
    // drops its stream, opens it again to the controller and acknowledges; the call stays up.
    void wifiSwitchOverTheControllersLink()
    {
        ControllerLinkRig rig;
        QVERIFY(rig.listening);
        EmbeddedServer& server = rig.server;

        Clock clock;
        RobotBrain brain(clock);
        brain.setUsers({{"demo", "demo", true}});
        brain.setCaps(0x80);
        SimRobot robot(brain);
        QSignalSpy robotOnline(&robot, &SimRobot::loggedIn);
        robot.start(robotJid, "robotpw", "127.0.0.1", server.port());
        QTRY_COMPARE(robotOnline.count(), 1);

        XmppCallLink link;
        QSignalSpy calls(&link, &RobotLink::callStatusChanged);
        link.attach(5);
        link.createApplication(robotJid);
        link.connectApplication(robotJid, robotJid);
        link.acceptCallsFrom(robotJid);
        const QString first = link.streams(robotJid).value(0);
        QVERIFY(!first.isEmpty());
        // Every text the robot sent on a stream so far, reports left out.
        QStringList got;
        const auto drain = [&](const QString& stream) {
            while (link.appStreams().pendingCount(robotJid, stream) > 0) {
                const QString text = link.readStream(robotJid, stream);
                if (!text.startsWith('K') && !text.startsWith('b') && !text.startsWith('W'))
                    got << text;
            }
            return got;
        };
        link.writeStream(robotJid, first, "Udemo:demo:1.66:50:1000");
        QTRY_COMPARE(drain(first), QStringList{"AUTH:1:100:TRUE:x1x2ffA01:80"});
        QTRY_VERIFY(!calls.isEmpty());
        const auto call = calls.at(0).at(0).value<RobotLink::CallId>();
        link.answerCall(call);
        QTRY_VERIFY(link.activeCalls().contains(call));
        // The camera is in the robot's offer; "F" restarts it. A picture not decoded yet is not
        // running video.
        link.writeStream(robotJid, first, "F");
        link.startVideo(call);
        QTRY_VERIFY(robot.callHasVideo());
        QCOMPARE(link.videoStatus(call), 0);

        QSignalSpy streamCounts(&link, &RobotLink::applicationStreams);
        link.writeStream(robotJid, first, "YVelmora Guest");
        QTRY_VERIFY(link.streams(robotJid).isEmpty());
        QTRY_VERIFY(!streamCounts.isEmpty());
        QVERIFY(streamCounts.last().at(1).value<QList<RobotLink::StreamId>>().isEmpty());

        brain.finishWifiSwitch(); // the robot is on its new network
        QTRY_COMPARE(link.streams(robotJid).size(), 1);
        const QString second = link.streams(robotJid).first();
        QVERIFY(second != first);
        got.clear();
        QTRY_COMPARE(drain(second), QStringList{"ACKWIFI"});
        QCOMPARE(brain.network(), QString("Velmora Guest"));
        QVERIFY(link.activeCalls().contains(call));
        QVERIFY(robot.callHasVideo());

        // The session goes on over the new stream.
        link.writeStream(robotJid, second, "L150R150");
        QTRY_COMPARE(brain.leftWheel(), 50);
        link.writeStream(robotJid, second, "WList");
        got.clear();
        QTRY_VERIFY(!drain(second).isEmpty());
        QVERIFY(got.first().startsWith("E0:VelmoraLab,72:Velmora Guest,41"));
    }

    // The robot requires TLS of a server that is not on this computer. One that answers with an
    // iq:auth result (XEP-0078) before STARTTLS gets neither the password nor a sign-in. The
    // server is on the namespace's own address, as loopback would let the robot go without TLS.
    void noPasswordLeavesBeforeTls()
    {
        const QStringList netns = qEnvironmentVariable("VELMORA_NETNS").split(' ', Qt::SkipEmptyParts);
        if (netns.isEmpty())
            QSKIP("not in a network namespace (VELMORA_NETNS is not set)");
        QTcpServer fake;
        QVERIFY(fake.listen(QHostAddress(netns.first())));
        QByteArray written;
        QPointer<QTcpSocket> socket;
        connect(&fake, &QTcpServer::newConnection, this, [&] {
            socket = fake.nextPendingConnection();
            connect(socket, &QIODevice::readyRead, this, [&] {
                const bool first = written.isEmpty();
                written += socket->readAll();
                if (first)
                    socket->write("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                  "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' "
                                  "version='1.0'><iq type='result' id='a1'><query xmlns='jabber:iq:auth'>"
                                  "<username/><password/><resource/></query></iq><stream:features><starttls "
                                  "xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>");
            });
        });

        Clock clock;
        RobotBrain brain(clock);
        SimRobot robot(brain);
        QSignalSpy failed(&robot, &SimRobot::loginFailed);
        robot.start(robotJid, "Pw-robot-5f3a", netns.first(), fake.serverPort());
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(),
                 QString("the server sent <iq> of jabber:iq:auth before TLS was set up"));
        QVERIFY(!robot.client().configuration().useNonSASLAuthentication());
        QTest::qWait(100);
        QVERIFY(!written.isEmpty());
        QVERIFY2(!written.contains("Pw-robot-5f3a"), written.constData());
        QVERIFY2(!written.contains("jabber:iq:auth"), written.constData());
        robot.client().disconnectFromServer();
    }
};

QTEST_GUILESS_MAIN(TestSimRobot)
#include "tst_simrobot.moc"
