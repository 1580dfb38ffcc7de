#include "XmppTestClient.h"
#include "link/XmppLink.h"
#include "support/EjabberdServer.h"
#include "support/ProsodyServer.h"
#include "support/TempDir.h"

#include <QTest>
#include <QXmppPingIq.h>

// The link against real servers on loopback, each started here: Prosody, and ejabberd (the one
// that clusters). Without the server the test is skipped, except under CI, where its absence is
// a failure.
class tst_XmppProsody : public QObject
{
    Q_OBJECT

    // Starts the server with accounts "controller" and "robot"; empty when it runs.
    template<typename Server>
    static QString startServer(Server& server)
    {
        QString error;
        if (!server.start(&error) || !server.addAccount("controller", "secret", &error) ||
            !server.addAccount("robot", "secret", &error))
            return error;
        return QString();
    }

private slots:
    void linkExchangesTextsThroughServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("prosody") << "prosody";
        QTest::newRow("ejabberd") << "ejabberd";
    }

    void linkExchangesTextsThroughServer()
    {
        QFETCH(QString, server);
        const bool isProsody = server == "prosody";
        if (isProsody ? !ProsodyServer::installed() : !EjabberdServer::installed()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL(qPrintable(server + " is not installed"));
            QSKIP(qPrintable(server + " is not installed"));
        }
        ProsodyServer prosodyServer;
        EjabberdServer ejabberdServer;
        const QString error = isProsody ? startServer(prosodyServer) : startServer(ejabberdServer);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const quint16 port = isProsody ? prosodyServer.port() : ejabberdServer.port();
        const auto jidOf = [](const QString& user) { return user + "@localhost"; };

        // The robot: a plain client with the application streams.
        QXmppClient robot;
        auto* robotStreams = new XmppAppStreams;
        robot.insertExtension(0, robotStreams);
        robotStreams->registerApplication("app");
        QXmppConfiguration config;
        config.setJid(jidOf("robot") + "/body");
        config.setPassword("secret");
        config.setHost("127.0.0.1");
        config.setPort(port);
        config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
        config.setAutoReconnectionEnabled(false);
        QSignalSpy robotConnected(&robot, &QXmppClient::connected);
        robot.connectToServer(config);
        QVERIFY(robotConnected.wait(5000));
        // The server handles a client's stanzas in order: once it has answered a ping sent after
        // the robot's first presence, it knows the robot is there, and a connect to its bare
        // address reaches it (a headline to an account with no resource online is dropped).
        QXmppPingIq ping;
        ping.setTo(QStringLiteral("localhost"));
        bool pinged = false;
        connect(&robot, &QXmppClient::iqReceived, this, [&](const QXmppIq& iq) { pinged |= iq.id() == ping.id(); });
        QVERIFY(robot.sendPacket(ping));
        QVERIFY(QTest::qWaitFor([&] { return pinged; }, 5000));

        TempWorkDir dir;
        dir.write("link.ini", QStringLiteral("jid=controller@localhost\npassword=secret\nhost=127.0.0.1\n"
                                             "port=%1\ntls=disabled\n")
                                  .arg(port)
                                  .toUtf8());
        XmppLink link;
        link.attach(5);
        link.createApplication("app");
        link.connectApplication("app", jidOf("robot"));
        const auto ids = link.streams("app");
        QCOMPARE(ids.size(), 1);
        const QString id = ids.first();

        const QStringList toRobot{"U:user:pw:1.66:50:3", "line\r\nbreak", " "};
        for (const QString& t : toRobot)
            link.writeStream("app", id, t);
        QVERIFY(QTest::qWaitFor([&] { return robotStreams->pendingCount("app", id) == toRobot.size(); }, 5000));
        for (const QString& t : toRobot) {
            QString got;
            QVERIFY(robotStreams->read("app", id, &got));
            QCOMPARE(got, t);
        }

        QSignalSpy receiving(&link, &RobotLink::applicationReceiving);
        QVERIFY(robotStreams->write("app", id, "AUTH:1:99:1"));
        QVERIFY(receiving.wait(5000));
        QCOMPARE(link.readStream("app", id), QString("AUTH:1:99:1"));

        // The server sends unavailable presence for the directed presence when the robot leaves.
        QSignalSpy streamsChanged(&link, &RobotLink::applicationStreams);
        robot.disconnectFromServer();
        QVERIFY(QTest::qWaitFor([&] { return link.streams("app").isEmpty(); }, 5000));
    }
};

QTEST_GUILESS_MAIN(tst_XmppProsody)
#include "tst_XmppProsody.moc"
