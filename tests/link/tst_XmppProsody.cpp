#include "XmppTestClient.h"
#include "link/XmppLink.h"
#include "support/ProsodyServer.h"
#include "support/TempDir.h"

#include <QTest>

// The link against a real server: Prosody on loopback, started here. Without Prosody the test
// is skipped, except under CI, where its absence is a failure.
class tst_XmppProsody : public QObject
{
    Q_OBJECT

private slots:
    void linkExchangesTextsThroughProsody()
    {
        if (!ProsodyServer::installed()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("prosody is not installed");
            QSKIP("prosody is not installed");
        }
        ProsodyServer prosody;
        QString error;
        QVERIFY2(prosody.start(&error), qPrintable(error));
        QVERIFY2(prosody.addAccount("controller", "secret", &error), qPrintable(error));
        QVERIFY2(prosody.addAccount("robot", "secret", &error), qPrintable(error));

        // The robot: a plain client with the application streams.
        QXmppClient robot;
        auto* robotStreams = new XmppAppStreams;
        robot.addExtension(robotStreams);
        robotStreams->registerApplication("app");
        QXmppConfiguration config;
        config.setJid(prosody.jidOf("robot") + "/body");
        config.setPassword("secret");
        config.setHost("127.0.0.1");
        config.setPort(prosody.port());
        config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
        config.setAutoReconnectionEnabled(false);
        QSignalSpy robotConnected(&robot, &QXmppClient::connected);
        robot.connectToServer(config);
        QVERIFY(robotConnected.wait(5000));

        TempWorkDir dir;
        dir.write("link.ini", QStringLiteral("jid=controller@localhost\npassword=secret\nhost=127.0.0.1\n"
                                             "port=%1\ntls=disabled\n")
                                  .arg(prosody.port())
                                  .toUtf8());
        XmppLink link;
        link.attach(5);
        link.createApplication("app");
        link.connectApplication("app", prosody.jidOf("robot"));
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

        // Prosody sends unavailable presence for the directed presence when the robot leaves.
        QSignalSpy streamsChanged(&link, &RobotLink::applicationStreams);
        robot.disconnectFromServer();
        QVERIFY(QTest::qWaitFor([&] { return link.streams("app").isEmpty(); }, 5000));
    }
};

QTEST_GUILESS_MAIN(tst_XmppProsody)
#include "tst_XmppProsody.moc"
