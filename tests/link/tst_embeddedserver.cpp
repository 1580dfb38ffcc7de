#include "XmppTestClient.h"

#include "link/ForwardingClientStream.h"
#include "link/SignInThrottle.h"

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

    // The robot has received everything sent to it before now: a marker from the controller,
    // which travels behind it on the robot's connection, has arrived.
    bool robotCaughtUp()
    {
        static int n = 0;
        const QString marker = QStringLiteral("marker%1;").arg(++n);
        controller->client.sendPacket(QXmppMessage(QString(), robot->jid(), marker));
        return QTest::qWaitFor([&] { return received.contains(marker); }, 5000);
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

    // A connection that has not signed in and bound a resource gets nothing routed: the first
    // element it may not send yet ends its stream with not-authorized.
    void onlySignedInAndBoundClientsAreServed_data()
    {
        QTest::addColumn<QString>("before"); // "nothing", "sign-in" or "bind": how far it got
        QTest::addColumn<bool>("waitForFeatures");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray message = "<message to='robot@localhost/body' type='chat'><body>sneak1</body></message>";
        const QByteArray iq = "<iq to='robot@localhost/body' type='get' id='sneak2'><ping xmlns='urn:xmpp:ping'/></iq>";
        const QByteArray link = "<message to=\"robot@localhost/body\" type=\"headline\"><app "
                                "xmlns=\"urn:velmorabot:link:1\" name=\"app\" stream=\"s\" type=\"data\">sneak3</app>"
                                "<no-store xmlns=\"urn:xmpp:hints\"/></message>";
        const QByteArray presence = "<presence to='robot@localhost/body'><status>sneak4</status></presence>";
        const QByteArray bindFirst = "<iq type='set' id='b1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                                     "<resource>sneak5</resource></bind></iq>" +
                                     message;
        const QByteArray fromSomeone =
            "<message from='controller@localhost/desk' to='robot@localhost/body'><body>sneak6</body></message>";
        QTest::newRow("message") << "nothing" << true << message;
        QTest::newRow("message with the header") << "nothing" << false << message;
        QTest::newRow("IQ") << "nothing" << true << iq;
        QTest::newRow("link message") << "nothing" << true << link;
        QTest::newRow("presence") << "nothing" << true << presence;
        QTest::newRow("bind without sign-in") << "nothing" << true << bindFirst;
        QTest::newRow("as someone else") << "nothing" << true << fromSomeone;
        QTest::newRow("message after sign-in") << "sign-in" << true << message;
        QTest::newRow("IQ after sign-in") << "sign-in" << true << iq;
        QTest::newRow("link message after sign-in") << "sign-in" << true << link;
        QTest::newRow("bind, get, then message") << "sign-in" << true
                                                 << "<iq type='get' id='b2'><bind "
                                                    "xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>" +
                                                        message;
        QTest::newRow("second sign-in") << "sign-in" << true << RawStreamClient::plainAuth("robot", "secret") + message;
    }
    void onlySignedInAndBoundClientsAreServed()
    {
        QFETCH(QString, before);
        QFETCH(bool, waitForFeatures);
        QFETCH(QByteArray, bytes);
        server->addAccount("visitor", "secret");
        RawStreamClient raw;
        QVERIFY(raw.connectTo(server->port()));
        if (before == "sign-in") {
            QVERIFY(raw.open());
            QCOMPARE(raw.signIn("visitor", "secret"), QByteArray("success"));
            QVERIFY(raw.open());
        } else if (waitForFeatures) {
            QVERIFY(raw.open());
        } else {
            bytes.prepend(RawStreamClient::header());
        }
        raw.in.clear();
        raw.send(bytes);
        QVERIFY(raw.waitClosed());
        QVERIFY2(raw.in.contains("<stream:error><not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                 "</stream:error>"),
                 raw.in.constData());
        QVERIFY(robotCaughtUp());
        QVERIFY2(!received.contains("sneak"), qPrintable(received));
        QVERIFY(controller->client.isConnected() && robot->client.isConnected());
        QTRY_COMPARE(server->clientCount(), 2);
    }

    // The same connection, bound, is served; from then on it may send as much as it likes.
    void aBoundClientIsServed()
    {
        server->addAccount("visitor", "secret");
        RawStreamClient raw;
        QVERIFY(raw.connectTo(server->port()));
        QVERIFY(raw.bind("visitor", "secret", "hand"));
        QVERIFY2(raw.in.contains("visitor@localhost/hand"), raw.in.constData());
        const QByteArray big(100 * 1024, 'b');
        raw.send("<message to='robot@localhost/body' type='chat'><body>first" + big + "</body></message>");
        QVERIFY(QTest::qWaitFor([&] { return received.contains("first" + big); }, 5000));
        QVERIFY(raw.socket.state() == QAbstractSocket::ConnectedState);
        QVERIFY(received.contains("from=\"visitor@localhost/hand\""));
    }

    // At most 64 connections at once, signed in or not: a further one is closed at once, and
    // there is room again when one goes.
    void connectionsBeyondTheLimitAreClosedAtOnce()
    {
        QCOMPARE(server->clientCount(), 2);
        std::vector<std::unique_ptr<RawStreamClient>> raws;
        for (int i = 2; i < EmbeddedServer::MaxClients; ++i) {
            raws.push_back(std::make_unique<RawStreamClient>());
            QVERIFY(raws.back()->connectTo(server->port()));
        }
        QTRY_COMPARE(server->clientCount(), EmbeddedServer::MaxClients);

        RawStreamClient late;
        QVERIFY(late.connectTo(server->port()));
        late.send(RawStreamClient::header());
        QVERIFY(late.waitClosed(3000));
        QVERIFY2(late.in.isEmpty(), late.in.constData());
        QCOMPARE(server->clientCount(), EmbeddedServer::MaxClients);
        // Those already in are served as before.
        QVERIFY(raws.front()->open());
        QVERIFY(robotCaughtUp());

        raws.back()->socket.abort();
        QTRY_COMPARE(server->clientCount(), EmbeddedServer::MaxClients - 1);
        RawStreamClient next;
        QVERIFY(next.connectTo(server->port()));
        QVERIFY(next.open());
    }

    // A connection that does not sign in and bind in time is closed; a bound one stays.
    void aConnectionMustBindInTime()
    {
        server->setBindTimeout(300);
        server->addAccount("visitor", "secret");
        RawStreamClient idle;
        QVERIFY(idle.connectTo(server->port()));
        QVERIFY(idle.open());
        RawStreamClient bound;
        QVERIFY(bound.connectTo(server->port()));
        QVERIFY(bound.bind("visitor", "secret", "hand"));
        QVERIFY(idle.waitClosed(3000));
        QVERIFY2(idle.in.contains("<connection-timeout xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"),
                 idle.in.constData());
        QTest::qWait(400);
        QCOMPARE(bound.socket.state(), QAbstractSocket::ConnectedState);
        QVERIFY(robotCaughtUp());
    }

    // 64 KiB is more than any sign-in needs: more before the bind ends the stream.
    void bytesBeforeTheBindAreLimited_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("before the header") << "nothing";
        QTest::newRow("before the sign-in") << "header";
        QTest::newRow("after the sign-in") << "sign-in";
    }
    void bytesBeforeTheBindAreLimited()
    {
        QFETCH(QString, before);
        server->addAccount("visitor", "secret");
        RawStreamClient raw;
        QVERIFY(raw.connectTo(server->port()));
        if (before != "nothing")
            QVERIFY(raw.open());
        if (before == "sign-in") {
            QCOMPARE(raw.signIn("visitor", "secret"), QByteArray("success"));
            QVERIFY(raw.open());
        }
        raw.in.clear();
        // An element that never ends, a piece at a time.
        raw.send("<message to='robot@localhost/body'><body>");
        const QByteArray piece(4096, 'x');
        for (int sent = 0;
             sent <= ForwardingClientStream::MaxUnboundBytes && raw.socket.state() == QAbstractSocket::ConnectedState;
             sent += piece.size()) {
            raw.send(piece);
            QTest::qWait(1);
        }
        QVERIFY(raw.waitClosed());
        QVERIFY2(raw.in.contains("<stream:error><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                 "</stream:error>"),
                 raw.in.constData());
        QTRY_COMPARE(server->clientCount(), 2);
    }

    // The delay before the answer to a failed sign-in doubles with each failure from the same
    // address, is the same 30 times the base at most, and starts over after a success; another
    // address has its own. Here the base is 40 ms rather than 1 s.
    void failedSignInsAreAnsweredLaterAndLater()
    {
        const int base = 40;
        server->signInThrottle().setBaseMs(base);
        const auto failOnce = [&](const QHostAddress& from, qint64* ms) {
            RawStreamClient raw;
            if (!raw.connectTo(server->port(), from) || !raw.open())
                return false;
            if (raw.signIn("robot", "wrong", ms) != "failure")
                return false;
            // The answer is the last thing on the stream.
            return raw.waitClosed();
        };
        const QHostAddress here(QStringLiteral("127.0.0.1"));
        QList<qint64> took;
        for (int i = 0; i < 7; ++i) {
            qint64 ms = 0;
            QVERIFY(failOnce(here, &ms));
            took << ms;
        }
        const QList<qint64> expected{base, 2 * base, 4 * base, 8 * base, 16 * base, 30 * base, 30 * base};
        for (int i = 0; i < took.size(); ++i) {
            QVERIFY2(took[i] >= expected[i], qPrintable(QString("failure %1 after %2 ms").arg(i + 1).arg(took[i])));
            QVERIFY2(took[i] < expected[i] + 500,
                     qPrintable(QString("failure %1 after %2 ms").arg(i + 1).arg(took[i])));
        }
        QVERIFY2(took[6] < 32 * base, "capped");
        QCOMPARE(server->signInThrottle().failures(here), 7);

        // Another address: its first failure.
        qint64 ms = 0;
        QVERIFY(failOnce(QHostAddress(QStringLiteral("127.0.0.2")), &ms));
        QVERIFY2(ms >= base && ms < 2 * base + 200, qPrintable(QString::number(ms)));

        // A success starts the address over.
        RawStreamClient good;
        QVERIFY(good.connectTo(server->port(), here));
        QVERIFY(good.open());
        QCOMPARE(good.signIn("robot", "secret", &ms), QByteArray("success"));
        QVERIFY2(ms < base, qPrintable(QString::number(ms)));
        QCOMPARE(server->signInThrottle().failures(here), 0);
        QVERIFY(failOnce(here, &ms));
        QVERIFY2(ms >= base && ms < 2 * base + 200, qPrintable(QString::number(ms)));
    }

    // While a failure waits, what the client sends is not read: a second guess on the same stream
    // gets no answer of its own, and the right password sent behind a wrong one signs nobody in.
    void aGuessBehindAFailureIsNotTaken()
    {
        server->signInThrottle().setBaseMs(200);
        RawStreamClient raw;
        QVERIFY(raw.connectTo(server->port()));
        QVERIFY(raw.open());
        raw.in.clear();
        raw.send(RawStreamClient::plainAuth("robot", "wrong"));
        QTest::qWait(50);
        raw.send(RawStreamClient::plainAuth("robot", "secret"));
        QVERIFY(raw.waitClosed());
        QVERIFY2(raw.in.contains("<failure"), raw.in.constData());
        QVERIFY2(!raw.in.contains("<success"), raw.in.constData());
        QCOMPARE(raw.in.count("<failure"), 1);
    }

    // Closing the server ends a connection whose failure is being held back at once.
    void closingTheServerDoesNotWaitForAHeldAnswer()
    {
        server->signInThrottle().setBaseMs(20000);
        RawStreamClient raw;
        QVERIFY(raw.connectTo(server->port()));
        QVERIFY(raw.open());
        raw.in.clear();
        raw.send(RawStreamClient::plainAuth("robot", "wrong"));
        QTest::qWait(100);
        QElapsedTimer took;
        took.start();
        server->close();
        QVERIFY(raw.waitClosed(3000));
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(!raw.in.contains("<failure"), raw.in.constData());
    }

    // The same through QXmpp's own client (DIGEST-MD5 or PLAIN, as it picks): a wrong password
    // is refused after the delay, the right one signs in at once.
    void qxmppClientsSeeTheDelay()
    {
        server->signInThrottle().setBaseMs(150);
        XmppTestClient wrong;
        QElapsedTimer took;
        took.start();
        QVERIFY(!wrong.logIn(*server, "robot", "again", "wrong"));
        QVERIFY2(took.elapsed() >= 150, qPrintable(QString::number(took.elapsed())));
        XmppTestClient right;
        QVERIFY(right.logIn(*server, "robot", "again"));
    }

    // The delays themselves, at the real base of one second: 1, 2, 4, 8, 16, then 30 s for good;
    // an address's count is forgotten an hour after its last failure.
    void signInThrottleDelays()
    {
        QCOMPARE(SignInThrottle::delayFor(1), 1000);
        QCOMPARE(SignInThrottle::delayFor(2), 2000);
        QCOMPARE(SignInThrottle::delayFor(3), 4000);
        QCOMPARE(SignInThrottle::delayFor(4), 8000);
        QCOMPARE(SignInThrottle::delayFor(5), 16000);
        QCOMPARE(SignInThrottle::delayFor(6), 30000);
        QCOMPARE(SignInThrottle::delayFor(7), 30000);
        QCOMPARE(SignInThrottle::delayFor(1000000), 30000);
        QCOMPARE(SignInThrottle::delayFor(3, 10), 40);

        SignInThrottle throttle;
        qint64 now = 5;
        throttle.setClock([&] { return now; });
        const QHostAddress a(QStringLiteral("127.0.0.1")), b(QStringLiteral("::1"));
        QCOMPARE(throttle.failed(a), 1000);
        QCOMPARE(throttle.failed(a), 2000);
        QCOMPARE(throttle.failed(QHostAddress(QStringLiteral("::ffff:127.0.0.1"))), 4000); // the same address
        QCOMPARE(throttle.failed(b), 1000);
        now += SignInThrottle::ForgetAfterMs - 1;
        QCOMPARE(throttle.failures(a), 3);
        now += 1;
        QCOMPARE(throttle.failures(a), 0);
        QCOMPARE(throttle.failed(a), 1000);
        throttle.succeeded(a);
        QCOMPARE(throttle.failures(a), 0);
    }
};

QTEST_GUILESS_MAIN(tst_EmbeddedServer)
#include "tst_embeddedserver.moc"
