#include "XmppTestClient.h"

#include <QRegularExpression>
#include <QTest>
#include <QXmppLogger.h>
#include <QXmppMessage.h>

namespace {
// Bytes a client puts on its stream as they are, well-formed or not.
class RawStanza final : public QXmppStanza
{
public:
    explicit RawStanza(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    bool isXmppStanza() const override { return true; }
    void toXml(QXmlStreamWriter* writer) const override { writer->device()->write(m_bytes); }

private:
    QByteArray m_bytes;
};
} // namespace

// The embedded server passes the link's messages on without parsing them and parses the rest:
// to the receiver it is all one stream, in the order it was sent.
class tst_EmbeddedServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<EmbeddedServer> server;
    std::unique_ptr<XmppTestClient> controller;
    std::unique_ptr<XmppTestClient> robot;
    QXmppLogger robotLog;
    QString received; // every byte the robot's client read, in order

private slots:
    void init()
    {
        QVERIFY(startControllerAndRobot(server, controller, robot));
        robotLog.setLoggingType(QXmppLogger::SignalLogging);
        robotLog.setMessageTypes(QXmppLogger::ReceivedMessage);
        received.clear();
        connect(&robotLog, &QXmppLogger::message, this,
                [this](QXmppLogger::MessageType, const QString& text) { received += text; });
        robot->client.setLogger(&robotLog);
    }

    void cleanup()
    {
        robot->client.setLogger(nullptr);
        robotLog.disconnect(this);
        controller.reset();
        robot.reset();
        server.reset();
    }

    void linksMessagesAndOthersKeepTheirOrder()
    {
        QSignalSpy opened(controller->streams, &XmppAppStreams::streamOpened);
        const QString id = controller->streams->connectTo("app", server->jidOf("robot"));
        QVERIFY(opened.wait(3000));
        QStringList sent;
        for (int i = 0; i < 40; ++i) {
            const QString marker = QString("%1%2;").arg(i % 3 ? "link" : "chat").arg(i);
            if (i % 3) {
                QVERIFY(controller->streams->write("app", id, marker));
            } else {
                QXmppMessage chat(QString(), robot->jid(), marker);
                QVERIFY(controller->client.sendPacket(chat));
            }
            sent << marker;
        }
        static const QRegularExpression markers("(?:link|chat)\\d+;");
        QStringList got;
        QVERIFY(QTest::qWaitFor(
            [&] {
                got.clear();
                for (auto it = markers.globalMatch(received); it.hasNext();)
                    got << it.next().captured();
                return got.size() >= sent.size();
            },
            5000));
        QCOMPARE(got, sent);
        // The link's message reached the robot as the server has always written it: with `from`.
        QVERIFY2(received.contains(QRegularExpression(
                     "<message to=\"robot@localhost/body\" from=\"controller@localhost/desk\" type=\"headline\">"
                     "<no-store xmlns=\"urn:xmpp:hints\"/><app xmlns=\"urn:velmorabot:link:1\" name=\"app\" "
                     "stream=\"[0-9a-f-]+\" t=\"\\d+\" type=\"data\">link1;</app></message>")),
                 qPrintable(received));
    }

    // A client that breaks its stream is cut off; everyone else carries on.
    void aBrokenStanzaEndsOnlyItsSendersStream_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("markup in a value") << QByteArray("<message to='robot@localhost/body' id='<'/>");
        QTest::newRow("mismatched tags") << QByteArray("<message to='robot@localhost/body'><body>x</message></body>");
        QTest::newRow("a comment") << QByteArray("<!-- x -->");
    }
    void aBrokenStanzaEndsOnlyItsSendersStream()
    {
        QFETCH(QByteArray, bytes);
        QSignalSpy controllerGone(&controller->client, &QXmppClient::disconnected);
        QVERIFY(controller->client.sendPacket(RawStanza(bytes)));
        QVERIFY(controllerGone.wait(3000));
        QVERIFY(robot->client.isConnected());
        XmppTestClient other;
        server->addAccount("other", "secret");
        QVERIFY(other.logIn(*server, "other", "desk"));
        QVERIFY(other.client.sendPacket(QXmppMessage(QString(), robot->jid(), "still here")));
        QVERIFY(QTest::qWaitFor([&] { return received.contains("still here"); }, 3000));
    }
};

QTEST_GUILESS_MAIN(tst_EmbeddedServer)
#include "tst_embeddedserver.moc"
