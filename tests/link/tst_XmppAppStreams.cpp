/*
 * Tests of the application streams carried over XMPP messages, run between clients signed in to an
 * embedded server. Each test gets a fresh server with a "controller" and a "robot" from init, and
 * cleanup destroys them again. openStream is the common first step: the controller connects
 * application "app" to the robot's bare JID, and both sides report the stream. The tests then
 * check these behaviours: exact and ordered delivery of texts, datagrams, refused and unanswered
 * connects, competing resources, dropping of forged or foreign stanzas, lateness measured from
 * sender stamps, and the ways a stream closes. The exact stanzas written are captured through
 * QXmppLogger.
 */
#include "XmppTestClient.h"

#include <QRegularExpression>
#include <QSslSocket>
#include <QTest>
#include <QXmppLogger.h>

#include <functional>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QXmppPresence.h>

namespace {
// An <app/> element of stream id as any software could write it, namespace and all.
QXmppElement appElement(const QString& ns, const QString& id, const QString& type, const QString& text)
{
    // The element is built by hand instead of by XmppAppStreams, so a test can choose the
    // namespace, type, stream id and text freely. The forged-stanza, foreign-namespace and
    // stamped-message tests depend on this.
    QXmppElement element;
    element.setTagName("app");
    element.setAttribute("xmlns", ns);
    element.setAttribute("name", "app");
    element.setAttribute("stream", id);
    element.setAttribute("type", type);
    element.setValue(text);
    return element;
}
} // namespace

// Two accounts on the embedded server: "controller" connects application "app" to "robot".
class tst_XmppAppStreams : public QObject
{
    Q_OBJECT

    std::unique_ptr<EmbeddedServer> server;
    std::unique_ptr<XmppTestClient> controller;
    std::unique_ptr<XmppTestClient> robot;

    // Opens a stream from the controller to the robot's bare JID; returns its id.
    QString openStream()
    {
        // Both spies exist before connectTo, so a streamOpened emitted during the connect is
        // recorded rather than lost.
        QSignalSpy opened(robot->streams, &XmppAppStreams::streamOpened);
        QSignalSpy mine(controller->streams, &XmppAppStreams::streamOpened);
        const QString id = controller->streams->connectTo("app", server->jidOf("robot"));
        // The controller's own report is waited for first. The robot's report may already have
        // arrived during that wait, so the robot spy is waited on only if it is still empty.
        // Either timeout yields an empty id, which callers reject with QVERIFY(!id.isEmpty()).
        if (!mine.wait(3000) || (opened.isEmpty() && !opened.wait(3000)))
            return QString();
        return id;
    }

    // Waits until the robot has n received messages on stream id.
    bool waitForMessages(const QString& id, int n)
    {
        // pendingCount is the number of messages received but not yet read. Using >= means surplus
        // messages don't make the wait fail; tests that care about surplus check the count
        // afterwards.
        return QTest::qWaitFor([&] { return robot->streams->pendingCount("app", id) >= n; }, 3000);
    }

private slots:
    // The helper is also given the extra account name "stranger". Later tests either sign that
    // account in with logIn or rely on nobody being signed in to it.
    void init() { QVERIFY(startControllerAndRobot(server, controller, robot, {"stranger"})); }

    void cleanup()
    {
        // The clients are destroyed before the server they are connected to.
        controller.reset();
        robot.reset();
        server.reset();
    }

    // Nagle's algorithm would hold a wheel command back while a probe waits for its acknowledgement.
    void theConnectionSendsWithoutDelay()
    {
        // The QXmppClient owns its socket as a child object. Requiring exactly one socket makes
        // sure the option read below belongs to the connection actually in use.
        const auto sockets = controller->client.findChildren<QSslSocket*>();
        QCOMPARE(sockets.size(), 1);
        // A value of 1 for LowDelayOption means TCP_NODELAY is set on the socket.
        QCOMPARE(sockets.first()->socketOption(QAbstractSocket::LowDelayOption).toInt(), 1);
    }

    void connectToBareJidOpensOneStreamOnBothSides()
    {
        QSignalSpy robotOpened(robot->streams, &XmppAppStreams::streamOpened);
        const QString id = openStream();
        QVERIFY(!id.isEmpty());
        QCOMPARE(controller->streams->streams("app"), QStringList{id});
        QCOMPARE(robot->streams->streams("app"), QStringList{id});
        QCOMPARE(controller->streams->peerJid("app", id), robot->jid());
        QCOMPARE(robot->streams->peerJid("app", id), controller->jid());
        // Argument 3 of streamOpened is the incoming flag. It is true on the robot because the
        // controller opened the stream.
        QCOMPARE(robotOpened.first().at(3).toBool(), true); // incoming
        // Streams are listed per application name, so a name that was never connected lists
        // nothing.
        QVERIFY(controller->streams->streams("other").isEmpty());
    }

    // The rows cover what XML character data cannot carry as written. XML parsers turn a CR into
    // LF, whitespace at the edges or alone is easily trimmed, and markup characters and control
    // characters need escaping. The rows also cover non-characters, Unicode outside the BMP, empty
    // text and a large text.
    void textsArriveExactlyAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "KPING";
        QTest::newRow("LF") << "one\ntwo\n";
        QTest::newRow("CR LF") << "line 1\r\nline 2\r\n";
        QTest::newRow("lone CR") << "a\rb";
        QTest::newRow("blank") << " ";
        QTest::newRow("blanks around") << "  U:user:pw  ";
        QTest::newRow("line breaks only") << "\r\n";
        QTest::newRow("markup") << "<app type=\"x\">&amp; & < > ]]>";
        QTest::newRow("control chars") << QString("a\x01"
                                                  "b\tc\x1f");
        QTest::newRow("non-characters") << QString("x") + QChar(0xFFFE) + QChar(0xFFFF);
        QTest::newRow("unicode") << QString::fromUtf8("Grüße € 😀");
        QTest::newRow("empty") << "";
        // Builds 6 * 1024 = 6144 characters cycling through 'A' to 'Z' (i % 26), so any lost or
        // reordered chunk changes the text.
        QString big;
        for (int i = 0; i < 6 * 1024; ++i)
            big += QChar('A' + i % 26);
        QTest::newRow("6 KB") << big;
    }

    void textsArriveExactlyAsWritten()
    {
        QFETCH(QString, text);
        const QString id = openStream();
        QVERIFY(!id.isEmpty());
        QVERIFY(controller->streams->write("app", id, text));
        QVERIFY(waitForMessages(id, 1));
        QString got;
        QVERIFY(robot->streams->read("app", id, &got));
        QCOMPARE(got, text);
        // A second read must fail: one write becomes exactly one read, with nothing split off or
        // left behind.
        QVERIFY(!robot->streams->read("app", id, &got));
    }

    void quickWritesArriveAsSeparateReadsInOrder()
    {
        const QString id = openStream();
        QSignalSpy received(robot->streams, &XmppAppStreams::dataReceived);
        // The empty text and "M2\r\n" sit between other texts, so merging or dropping a message
        // would show as a shifted comparison.
        const QStringList texts{"M1", "M2\r\n", "", "M3 with blanks ", "M4"};
        for (const QString& t : texts)
            QVERIFY(controller->streams->write("app", id, t));
        QVERIFY(waitForMessages(id, texts.size()));
        // One dataReceived per write, so quick writes must not be coalesced into fewer deliveries.
        QCOMPARE(received.size(), texts.size());
        for (const QString& t : texts) {
            QString got;
            QVERIFY(robot->streams->read("app", id, &got));
            QCOMPARE(got, t);
        }
        // And the other way round.
        QVERIFY(robot->streams->write("app", id, "AUTH"));
        // Only the count on the controller is checked, which shows that the stream carries data
        // from the side that accepted it as well.
        QVERIFY(QTest::qWaitFor([&] { return controller->streams->pendingCount("app", id) == 1; }, 3000));
    }

    // A datagram is delivered only through datagramReceived, with the stream id at argument 1 and
    // the text at argument 2. It never enters the read queue, so pendingCount stays 0.
    void datagramsAreNotQueued()
    {
        const QString id = openStream();
        QSignalSpy datagram(controller->streams, &XmppAppStreams::datagramReceived);
        QVERIFY(robot->streams->sendDatagram("app", id, "BUSY"));
        QVERIFY(datagram.wait(3000));
        QCOMPARE(datagram.first().at(1).toString(), id);
        QCOMPARE(datagram.first().at(2).toString(), QString("BUSY"));
        QCOMPARE(controller->streams->pendingCount("app", id), 0);
    }

    // A second peer, the "stranger" account, opens a stream to the controller's full JID on the
    // same application. The controller lists both streams in the order they opened.
    void secondStreamOnTheSameApplication()
    {
        const QString first = openStream();
        XmppTestClient other;
        QVERIFY(other.logIn(*server, "stranger", "pc"));
        other.streams->registerApplication("app");
        QSignalSpy opened(controller->streams, &XmppAppStreams::streamOpened);
        const QString second = other.streams->connectTo("app", controller->jid());
        QVERIFY(opened.wait(3000));
        QCOMPARE(controller->streams->streams("app"), (QStringList{first, second}));

        QSignalSpy closed(other.streams, &XmppAppStreams::streamClosed);
        // disconnectStream removes the stream locally at once, as the synchronous comparison below
        // shows. The peer only learns of it by message, with reason PeerDisconnect.
        controller->streams->disconnectStream("app", second);
        QCOMPARE(controller->streams->streams("app"), QStringList{first});
        QVERIFY(closed.wait(3000));
        QCOMPARE(closed.first().at(2).value<XmppAppStreams::CloseReason>(),
                 XmppAppStreams::CloseReason::PeerDisconnect);
        QVERIFY(other.streams->streams("app").isEmpty());
    }

    // Two failure kinds are tested. First, an application the robot never registered is refused
    // outright. Second, a connect to an account nobody is signed in to gets no answer and ends as
    // Timeout after the 200 ms set below. connectFailed carries the stream id at argument 1 and
    // the reason at argument 2.
    void refusedAndUnansweredConnectsFail()
    {
        QSignalSpy failed(controller->streams, &XmppAppStreams::connectFailed);
        controller->streams->registerApplication("nobody-has-it");
        const QString refused = controller->streams->connectTo("nobody-has-it", server->jidOf("robot"));
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.first().at(1).toString(), refused);
        QCOMPARE(failed.first().at(2).value<XmppAppStreams::ConnectFailure>(), XmppAppStreams::ConnectFailure::Refused);

        failed.clear();
        controller->streams->setConnectTimeout(200);
        controller->streams->connectTo("app", server->jidOf("stranger")); // not logged in
        QVERIFY(failed.wait(3000));
        QCOMPARE(failed.first().at(2).value<XmppAppStreams::ConnectFailure>(), XmppAppStreams::ConnectFailure::Timeout);
        // Neither failed connect leaves a stream behind.
        QVERIFY(controller->streams->streams("app").isEmpty());
    }

    // The robot's account is signed in twice, the second time with resource "spare", so the
    // connect to the bare JID reaches two resources. Both open the stream, and exactly one of them
    // is then closed.
    void onlyTheFirstAcceptCounts()
    {
        XmppTestClient secondRobot;
        QVERIFY(secondRobot.logIn(*server, "robot", "spare"));
        secondRobot.streams->registerApplication("app");
        QSignalSpy spareOpened(secondRobot.streams, &XmppAppStreams::streamOpened);
        QSignalSpy spareClosed(secondRobot.streams, &XmppAppStreams::streamClosed);
        QSignalSpy robotOpened(robot->streams, &XmppAppStreams::streamOpened);
        QSignalSpy robotClosed(robot->streams, &XmppAppStreams::streamClosed);
        const QString id = openStream();
        QVERIFY(!id.isEmpty());
        // Both resources got the connect to the bare JID; the one that lost is told so.
        QVERIFY(QTest::qWaitFor([&] { return spareOpened.size() + robotOpened.size() == 2; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return spareClosed.size() + robotClosed.size() == 1; }, 3000));
        QCOMPARE(controller->streams->streams("app"), QStringList{id});
        const QString winner = controller->streams->peerJid("app", id);
        // The controller's peerJid names the resource that won; the other one, whichever it is,
        // must have no stream left.
        XmppTestClient& loser = winner == robot->jid() ? secondRobot : *robot;
        QVERIFY(loser.streams->streams("app").isEmpty());
    }

    // The stranger sends a data stanza with the right namespace and stream id. The robot must drop
    // it because the stream's peer is the controller, not the stranger's account.
    void strangersTextIsDropped()
    {
        const QString id = openStream();
        XmppTestClient stranger;
        QVERIFY(stranger.logIn(*server, "stranger", "pc"));
        stranger.streams->registerApplication("app");
        // Forge a data stanza for the open stream from the stranger's account.
        const QXmppElement element = appElement(XmppAppStreams::Namespace, id, "data", "M0100");
        QXmppMessage forged;
        forged.setTo(robot->jid());
        forged.setType(QXmppMessage::Headline);
        forged.setExtensions({element});
        QVERIFY(stranger.client.sendPacket(forged));
        // A real message sent after it arrives; the forged one never does.
        QVERIFY(controller->streams->write("app", id, "real"));
        QVERIFY(waitForMessages(id, 1));
        // Messages from two different senders have no guaranteed order at the robot, so the short
        // wait gives a late forged stanza time to be queued before the count is checked.
        QTest::qWait(50);
        QString got;
        QVERIFY(robot->streams->read("app", id, &got));
        QCOMPARE(got, QString("real"));
        // After "real" is read nothing is pending, so the forged text never reached the queue.
        QCOMPARE(robot->streams->pendingCount("app", id), 0);
    }

    // The link takes its own messages off the stream and leaves every other message to QXmpp.
    void onlyTheLinksMessagesAreTaken()
    {
        const QString id = openStream();
        QStringList messages;
        connect(&robot->client, &QXmppClient::messageReceived, this,
                [&messages](const QXmppMessage& m) { messages << m.body(); });
        const QXmppElement foreign = appElement("urn:example:other", id, "data", "not ours");
        QXmppMessage other;
        other.setTo(robot->jid());
        other.setBody("hello");
        other.setExtensions({foreign});
        QVERIFY(controller->client.sendPacket(other));
        QVERIFY(controller->streams->write("app", id, "ours"));
        QVERIFY(waitForMessages(id, 1));
        QVERIFY(QTest::qWaitFor([&] { return messages.size() >= 1; }, 3000));
        QTest::qWait(50);
        // Only "hello" appears, so the link's own data message was taken before QXmpp could emit
        // it.
        QCOMPARE(messages, QStringList{"hello"});
        QCOMPARE(robot->streams->pendingCount("app", id), 1);
    }

    // Sends a data element for stream id from the controller's account as some other software
    // would write it: with the given stamp, or none when stamp is null.
    void sendStamped(const QString& id, const QString& text, const QString& stamp, const QString& type = "data")
    {
        QXmppElement element = appElement(XmppAppStreams::Namespace, id, type, text);
        if (!stamp.isNull())
            element.setAttribute("t", stamp);
        QXmppMessage message;
        message.setTo(robot->jid());
        message.setType(QXmppMessage::Headline);
        message.setExtensions({element});
        QVERIFY(controller->client.sendPacket(message));
    }

    // The first stamped message sets the stream's reference, so its lateness is near 0; below 200
    // ms allows for delivery time. Each later message is measured against that reference, and a
    // message stamped 5000 ms early reports about 5000 (4800 to 5300). A missing or unparsable
    // stamp reports -1, and the text is still delivered.
    void lateMessagesAreToldFromTheSendersStamps()
    {
        const QString id = openStream();
        // The link stamps what it writes; the first message sets the stream's offset.
        QVERIFY(controller->streams->write("app", id, "L199R199"));
        QVERIFY(waitForMessages(id, 1));
        QString got;
        // Starts at -2, which read never produces, so an untouched value would fail both the range
        // check and the comparisons with -1.
        qint64 late = -2;
        QVERIFY(robot->streams->read("app", id, &got, &late));
        QCOMPARE(got, QString("L199R199"));
        QVERIFY2(late >= 0 && late < 200, qPrintable(QString::number(late)));

        // Stamped 5 s before it was sent: the sender's clock says it waited that long somewhere.
        // The clocks need not agree: only the difference to the quickest delivery counts.
        sendStamped(id, "L150R150", QString::number(XmppAppStreams::monotonicMs() - 5000));
        // Software that stamps nothing, or nonsense, still gets its text through.
        sendStamped(id, "L160R160", QString());
        sendStamped(id, "L170R170", "soon");
        QVERIFY(waitForMessages(id, 3));
        QVERIFY(robot->streams->read("app", id, &got, &late));
        QCOMPARE(got, QString("L150R150"));
        QVERIFY2(late >= 4800 && late < 5300, qPrintable(QString::number(late)));
        QVERIFY(robot->streams->read("app", id, &got, &late));
        QCOMPARE(got, QString("L160R160"));
        QCOMPARE(late, qint64(-1));
        QVERIFY(robot->streams->read("app", id, &got, &late));
        QCOMPARE(got, QString("L170R170"));
        QCOMPARE(late, qint64(-1));

        // Datagrams are measured on the same stream.
        QSignalSpy datagram(robot->streams, &XmppAppStreams::datagramReceived);
        sendStamped(id, "BUSY", QString::number(XmppAppStreams::monotonicMs() - 3000), "datagram");
        QVERIFY(datagram.wait(3000));
        // Argument 3 of datagramReceived is the datagram's lateness, measured against the same
        // per-stream reference as the data messages.
        const qint64 datagramLate = datagram.first().at(3).toLongLong();
        QVERIFY2(datagramLate >= 2800 && datagramLate < 3300, qPrintable(QString::number(datagramLate)));
    }

    // Each row gives local arrival times, sender stamps and the expected lateness values. In
    // "steady link" every arrival minus its stamp is 99993, so all are 0. In "stalled burst" the
    // raw differences to the first row are 19750, 19501 and 12, and the expected values are 19730,
    // 19481 and 0: 20 s after the reference the measure gives 20 less than the raw difference and
    // does not go below 0. In "quicker later", 100300 - 305 = 99995 beats the first row's 100000
    // and becomes the reference, so the third row's 100000 gives 5.
    void latenessEstimate_data()
    {
        QTest::addColumn<QList<qint64>>("arrivals");
        QTest::addColumn<QStringList>("stamps");
        QTest::addColumn<QList<qint64>>("late");
        // The sender's clock started long after ours: only differences matter.
        QTest::newRow("steady link") << QList<qint64>{100000, 100250, 100500} << QStringList{"7", "257", "507"}
                                     << QList<qint64>{0, 0, 0};
        QTest::newRow("stalled burst") << QList<qint64>{100000, 120000, 120001, 120002}
                                       << QStringList{"0", "250", "500", "19990"} << QList<qint64>{0, 19730, 19481, 0};
        // A quicker delivery than the first becomes the reference.
        QTest::newRow("quicker later") << QList<qint64>{100000, 100300, 100600} << QStringList{"0", "305", "600"}
                                       << QList<qint64>{0, 0, 5};
        // The first four stamps each give -1 and set no reference. "400" arriving at 100400 is
        // then the first valid stamp, so it gives 0.
        QTest::newRow("no or bad stamps")
            << QList<qint64>{100000, 100100, 100200, 100300, 100400}
            << QStringList{"", "-5", "abc", "9007199254740993", "400"} << QList<qint64>{-1, -1, -1, -1, 0};
        // A clock that runs slow against ours by 0.05 % for an hour does not make commands late.
        QTest::newRow("clock rates differ")
            << QList<qint64>{0, 3600000} << QStringList{"0", "3598200"} << QList<qint64>{0, 0};
    }

    void latenessEstimate()
    {
        QFETCH(QList<qint64>, arrivals);
        QFETCH(QStringList, stamps);
        QFETCH(QList<qint64>, late);
        // A fresh Lateness per row, since the reference it keeps from earlier measures would
        // otherwise carry over. measure(stamp, arrival) returns milliseconds or -1.
        XmppAppStreams::Lateness lateness;
        QList<qint64> measured;
        for (int i = 0; i < arrivals.size(); ++i)
            measured << lateness.measure(stamps[i], arrivals[i]);
        QCOMPARE(measured, late);
    }

    // The robot sends an unavailable presence straight to the controller. The controller closes
    // the streams with that peer at once, with reason PeerUnavailable, without waiting for a ping
    // to fail.
    void unavailablePeerClosesItsStreamsAtOnce()
    {
        const QString id = openStream();
        QSignalSpy closed(controller->streams, &XmppAppStreams::streamClosed);
        QXmppPresence gone(QXmppPresence::Unavailable);
        gone.setTo(controller->jid());
        robot->client.sendPacket(gone);
        QVERIFY(closed.wait(3000));
        QCOMPARE(closed.first().at(2).value<XmppAppStreams::CloseReason>(),
                 XmppAppStreams::CloseReason::PeerUnavailable);
        QVERIFY(controller->streams->streams("app").isEmpty());
    }

    // Both sides get short ping timing so the test runs in well under a second. The first 500 ms
    // wait shows that answered pings keep the stream open.
    void pingsKeepALiveStreamAndCloseADroppedOne()
    {
        controller->streams->setPingTiming(50, 300);
        robot->streams->setPingTiming(50, 300);
        const QString id = openStream();
        QSignalSpy closed(controller->streams, &XmppAppStreams::streamClosed);
        QTest::qWait(500); // several pings answered
        QVERIFY(closed.isEmpty());
        QCOMPARE(controller->streams->streams("app"), QStringList{id});

        // The embedded server sends no unavailable presence for a client that leaves.
        robot.reset();
        // No presence arrives when the robot is destroyed, so only unanswered pings can close the
        // stream, and the reason must be PingFailed.
        QVERIFY(closed.wait(3000));
        QCOMPARE(closed.first().at(2).value<XmppAppStreams::CloseReason>(), XmppAppStreams::CloseReason::PingFailed);
        QVERIFY(controller->streams->streams("app").isEmpty());
    }

    // Losing the server connection closes every stream once with reason ClientOffline. Afterwards
    // a write to the old id returns false instead of queueing.
    void losingTheServerClosesEverything()
    {
        const QString id = openStream();
        QSignalSpy closed(controller->streams, &XmppAppStreams::streamClosed);
        controller->client.disconnectFromServer();
        QVERIFY(QTest::qWaitFor([&] { return closed.size() == 1; }, 3000));
        QCOMPARE(closed.first().at(2).value<XmppAppStreams::CloseReason>(), XmppAppStreams::CloseReason::ClientOffline);
        QVERIFY(!controller->streams->write("app", id, "x"));
    }

    // What the link writes, with the changing parts (stream ids, stamps, stanza ids) masked.
    static QStringList sentStanzas(QXmppLogger& logger, const std::function<void()>& act)
    {
        QStringList sent;
        auto c = QObject::connect(&logger, &QXmppLogger::message, [&sent](QXmppLogger::MessageType type, const QString& text) {
            if (type == QXmppLogger::SentMessage && text.contains(QLatin1String(XmppAppStreams::Namespace)))
                sent << text;
        });
        act();
        QObject::disconnect(c);
        // The patterns are static, so they are compiled once for all calls.
        static const QRegularExpression uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
        static const QRegularExpression stamp(" t=\"[0-9]+\"");
        for (QString& s : sent)
            s.replace(uuid, "S").replace(stamp, " t=\"T\"");
        return sent;
    }

    // Pins the exact stanzas. Each goes as a headline message with the no-store hint. The connect
    // goes to the robot's bare JID, the accept to the controller's full JID (resource "desk"), and
    // data to the robot's full JID (resource "body"). Data and datagram messages carry a t stamp,
    // and the disconnect does not.
    void bytesOnTheWireKeepTheContract()
    {
        QXmppLogger controllerLog, robotLog;
        controllerLog.setLoggingType(QXmppLogger::SignalLogging);
        robotLog.setLoggingType(QXmppLogger::SignalLogging);
        controllerLog.setMessageTypes(QXmppLogger::SentMessage);
        robotLog.setMessageTypes(QXmppLogger::SentMessage);
        controller->client.setLogger(&controllerLog);
        robot->client.setLogger(&robotLog);
        QString id;
        // The robot's log is captured around the controller's capture, so the accept it writes in
        // reply to the connect is collected in the same step.
        const QStringList accepted = sentStanzas(robotLog, [&] {
            const QStringList connects = sentStanzas(controllerLog, [&] { id = openStream(); });
            QCOMPARE(connects, QStringList{
                "<message to=\"robot@localhost\" type=\"headline\"><no-store xmlns=\"urn:xmpp:hints\"/>"
                "<app xmlns=\"urn:velmorabot:link:1\" name=\"app\" stream=\"S\" type=\"connect\"/></message>"});
        });
        QVERIFY(!id.isEmpty());
        QCOMPARE(accepted, QStringList{
            "<message to=\"controller@localhost/desk\" type=\"headline\"><no-store xmlns=\"urn:xmpp:hints\"/>"
            "<app xmlns=\"urn:velmorabot:link:1\" name=\"app\" stream=\"S\" type=\"accept\"/></message>"});
        const QStringList sent = sentStanzas(controllerLog, [&] {
            QVERIFY(controller->streams->write("app", id, "M0100 <&>\"'"));
            QVERIFY(controller->streams->sendDatagram("app", id, "a\tb\nc"));
            QVERIFY(controller->streams->write("app", id, "a\rb"));
            QVERIFY(controller->streams->write("app", id, QString(QChar(0xD800))));
            QVERIFY(controller->streams->write("app", id, QString()));
            controller->streams->disconnectStream("app", id);
        });
        const QString head = "<message to=\"robot@localhost/body\" type=\"headline\"><no-store xmlns=\"urn:xmpp:hints\"/>"
                             "<app xmlns=\"urn:velmorabot:link:1\" ";
        // In the expected stanzas, <, &, > and the double quote are escaped and the single quote
        // is not. Tab and LF go as plain text. A CR forces enc="base64" with the base64 of the
        // UTF-8 bytes. Empty text gives a self-closing <app/> without enc.
        QCOMPARE(sent, QStringList({
            head + "name=\"app\" stream=\"S\" t=\"T\" type=\"data\">M0100 &lt;&amp;&gt;&quot;'</app></message>",
            head + "name=\"app\" stream=\"S\" t=\"T\" type=\"datagram\">a\tb\nc</app></message>",
            head + "enc=\"base64\" name=\"app\" stream=\"S\" t=\"T\" type=\"data\">YQ1i</app></message>",
            // A lone surrogate does not survive UTF-8; it goes as '?' rather than breaking the stream.
            head + "enc=\"base64\" name=\"app\" stream=\"S\" t=\"T\" type=\"data\">Pw==</app></message>",
            head + "name=\"app\" stream=\"S\" t=\"T\" type=\"data\"/></message>",
            head + "name=\"app\" stream=\"S\" type=\"disconnect\"/></message>",
        }));
        // The loggers are locals of this test, so the clients must stop pointing at them before
        // the test returns and they are destroyed.
        controller->client.setLogger(nullptr);
        robot->client.setLogger(nullptr);
    }

    // These rows match the wire test above: tab and LF go as they are, while CR, NUL,
    // whitespace-only text and a lone surrogate need encoding. A valid surrogate pair is ordinary
    // Unicode and does not.
    void needsEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("encoded");
        QTest::newRow("plain") << "U:a:b:1.66:50:3" << false;
        QTest::newRow("tab and LF") << "a\tb\nc" << false;
        QTest::newRow("CR") << "a\rb" << true;
        QTest::newRow("NUL") << QString(QChar(0)) << true;
        QTest::newRow("blanks only") << "  \n" << true;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << true;
        QTest::newRow("surrogate pair") << QString::fromUtf8("😀") << false;
    }

    void needsEncoding()
    {
        QFETCH(QString, text);
        QFETCH(bool, encoded);
        QCOMPARE(XmppAppStreams::needsEncoding(text), encoded);
    }
};

// Runs the test with a QCoreApplication event loop, which the signal spies and waits need; no GUI
// is created.
QTEST_GUILESS_MAIN(tst_XmppAppStreams)
#include "tst_XmppAppStreams.moc"
