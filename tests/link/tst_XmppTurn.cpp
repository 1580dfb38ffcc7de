#include "XmppTestClient.h"
#include "media/JingleCalls.h"
#include "media/XmppCallLink.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// A call whose media can only go through a TURN relay: a real coturn server inside this test's
// network namespace, and nftables dropping every direct UDP packet between the namespace's
// addresses. The controller's link learns the relay from link.ini.
class tst_XmppTurn : public QObject
{
    Q_OBJECT

    static constexpr int TurnPort = 3478;
    static constexpr int RelayFirst = 40000;
    static constexpr int RelayLast = 40099;

    QStringList addresses; // the namespace's two ends: TURN listens on one, relays from the other
    QString nft;
    bool blocked = false; // the nftables rules are in place
    std::unique_ptr<TempWorkDir> dir;
    QProcess turn;

    static QString tool(const QString& name)
    {
        return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
    }

    bool runNft(const QStringList& args, QByteArray* out = nullptr)
    {
        QProcess p;
        p.start(nft, args);
        if (!p.waitForFinished(5000) || p.exitCode() != 0) {
            qWarning("nft %s: %s", qPrintable(args.join(' ')), p.readAllStandardError().constData());
            return false;
        }
        if (out)
            *out = p.readAllStandardOutput();
        return true;
    }

    qint64 packets(const QString& counter)
    {
        QByteArray out;
        if (!runNft({"list", "counter", "inet", "velmora_turn", counter}, &out))
            return -1;
        const auto m = QRegularExpression("packets (\\d+)").match(QString::fromLatin1(out));
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }

    // Direct UDP between the two addresses is dropped; only TURN and its relay ports pass.
    bool blockDirectUdp()
    {
        const QString rules = QStringLiteral("table inet velmora_turn {\n"
                                             "  counter relayed {}\n"
                                             "  counter direct {}\n"
                                             "  chain out {\n"
                                             "    type filter hook output priority 0; policy accept;\n"
                                             "    udp dport %1 accept\n"
                                             "    udp sport %1 accept\n"
                                             "    udp sport %2-%3 counter name relayed accept\n"
                                             "    udp dport %2-%3 counter name relayed accept\n"
                                             "    ip daddr { %4, %5 } meta l4proto udp counter name direct drop\n"
                                             // The veth's IPv6 link-local addresses are direct paths too.
                                             "    meta nfproto ipv6 meta l4proto udp counter name direct drop\n"
                                             "  }\n"
                                             "}\n")
                                  .arg(TurnPort)
                                  .arg(RelayFirst)
                                  .arg(RelayLast)
                                  .arg(addresses[0], addresses[1]);
        dir->write("rules.nft", rules.toUtf8(), true);
        blocked = runNft({"-f", dir->path() + "/rules.nft"});
        return blocked;
    }

    // Signs the link in with link.ini's TURN lines, lets the robot call, answers, waits until the
    // call's media has connected and hangs up. False when the media never connected.
    bool callMediaConnects(const QString& turnLines, int limitMs)
    {
        EmbeddedServer server;
        server.addAccount("controller", "secret");
        server.addAccount("robot", "secret");
        if (!server.listen())
            return false;
        dir->write("link.ini", QStringLiteral("jid = controller@localhost\npassword = secret\nhost = 127.0.0.1\n"
                                              "port = %1\ntls = disabled\n%2")
                                   .arg(server.port())
                                   .arg(turnLines)
                                   .toUtf8());
        XmppCallLink link;
        link.attach(5);
        link.acceptCallsFrom(server.jidOf("robot"));

        XmppTestClient robot;
        auto* robotCalls = new JingleCalls([](const QString&) { return CallGate::Verdict::Decline; }, {});
        robot.client.addExtension(robotCalls);
        robot.client.insertExtension(0, robotCalls->gate());
        if (!robot.logIn(server, "robot", "body"))
            return false;

        QSignalSpy status(&link, &RobotLink::callStatusChanged);
        // The robot's voice only; the relay is the controller's, the robot has none.
        QPointer<JingleCall> robotCall =
            robotCalls->call(link.client().configuration().jid(), {}, [](MediaSession& session) {
                session.addSender(QStringLiteral("audiotestsrc is-live=true ! opusenc ! rtpopuspay pt=111 ! "
                                                 "capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,"
                                                 "payload=111,clock-rate=48000,encoding-params=(string)2\""),
                                  QStringLiteral("audio"), QString(), nullptr);
            });
        if (!status.wait(3000))
            return false;
        const int id = status.first().at(0).toInt();
        link.answerCall(id);
        // ICE and DTLS up at both ends, and the robot's certificate checked by the controller.
        const bool connected = QTest::qWaitFor(
            [&] {
                return robotCall && robotCall->session() && robotCall->session()->connected() &&
                       link.callSession(id) && link.callSession(id)->verified();
            },
            limitMs);
        if (robotCall)
            robotCall->hangup();
        const bool ended =
            QTest::qWaitFor([&] { return status.last().at(1).toInt() == RobotLink::CallFinished; }, 5000);
        return connected && ended;
    }

private slots:
    void initTestCase()
    {
        // Never on the machine's own network: only in the namespace the test runner made.
        addresses = qEnvironmentVariable("VELMORA_NETNS").split(' ', Qt::SkipEmptyParts);
        if (addresses.size() != 2)
            QSKIP("needs the network namespace of scripts/lib/in-netns");
        nft = tool("nft");
        const QString turnserver = tool("turnserver");
        if (nft.isEmpty() || turnserver.isEmpty())
            QSKIP("needs turnserver (coturn) and nft (nftables)");

        dir = std::make_unique<TempWorkDir>();
        turn.setProcessChannelMode(QProcess::MergedChannels);
        turn.start(turnserver,
                   {"-n", "--listening-ip=" + addresses[0], "--relay-ip=" + addresses[1],
                    "--listening-port=" + QString::number(TurnPort), "--min-port=" + QString::number(RelayFirst),
                    "--max-port=" + QString::number(RelayLast), "--lt-cred-mech", "--user=operator:relaypass",
                    "--realm=velmora", "--userdb=" + dir->path() + "/turn.db",
                    "--pidfile=" + dir->path() + "/turn.pid", "--no-cli", "--no-tls", "--no-dtls",
                    "--log-file=stdout", "--simple-log"});
        QVERIFY(turn.waitForStarted(5000));

        // The relay is ready once its servers are made; its UDP listener follows at once.
        QByteArray log;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         log += turn.readAll();
                         return log.contains("Total General servers") || turn.state() != QProcess::Running;
                     },
                     5000),
                 "turnserver did not start");
        QTest::qWait(200);
        QVERIFY2(turn.state() == QProcess::Running, log.constData());
    }

    void cleanupTestCase()
    {
        if (turn.state() != QProcess::NotRunning) {
            turn.terminate();
            if (!turn.waitForFinished(3000))
                turn.kill();
        }
    }

    void cleanup()
    {
        if (blocked)
            runNft({"delete", "table", "inet", "velmora_turn"});
        blocked = false;
    }

    void callMediaGoesThroughTheRelay()
    {
        QVERIFY(blockDirectUdp());
        QVERIFY2(callMediaConnects(QStringLiteral("turn = %1:%2\nturn_user = operator\nturn_password = relaypass\n")
                                       .arg(addresses[0])
                                       .arg(TurnPort),
                                   20000),
                 "the call's media never connected through the relay");
        QVERIFY(packets("relayed") > 0);
        QVERIFY(packets("direct") > 0); // the direct pairs were tried and dropped
    }

    // A relay that never answers does not hold up a call that can go direct.
    void aSilentTurnServerStillLetsADirectCallConnect()
    {
        QVERIFY(callMediaConnects(QStringLiteral("turn = %1:%2\nturn_user = operator\nturn_password = relaypass\n")
                                      .arg(addresses[0])
                                      .arg(TurnPort + 1),
                                  5000));
    }
};

QTEST_MAIN(tst_XmppTurn)
#include "tst_XmppTurn.moc"
