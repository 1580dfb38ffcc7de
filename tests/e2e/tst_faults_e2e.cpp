#include "app/ControllerApplication.h"
#include "dialogs/wifiList.h"
#include "link/XmppAppStreams.h"
#include "shell/ControllerWindows.h"
#include "shell/SignIn.h"
#include "shell/StatusLine.h"
#include "support/E2eRig.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <QXmppClient.h>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QtTest>

#include <memory>

// Faults the controller has to live through, end to end against the simulated robot: the server
// going away during a call, the robot vanishing while it is driven, a flood of garbage from the
// robot, and another account posing as the robot.
class TestFaultsE2E : public QObject
{
    Q_OBJECT

    struct World : E2eRig
    {
        explicit World(TForm2::LinkFactory factory = quickLink())
        {
            windows = std::make_unique<ControllerWindows>(
                state, boxes, clock, [](int) {}, std::move(factory), driveOptions());
            if (!windows->create())
                qFatal("the windows were not created");
            form = windows->Form2();
            form->setUpdateCheck([] {});
            connect(form, &TForm2::statusDisplayed, [this](const QString& text) { statuses << text; });
            setCredentials(form, QStringLiteral("demo"), QStringLiteral("demo"));
            form->show();
            // Whatever escapes a handler is shown by the application's error handler.
            application()->setMessageBoxes(&boxes);
        }
        ~World() { application()->setMessageBoxes(nullptr); }

        static ControllerApplication* application() { return static_cast<ControllerApplication*>(qApp); }

        // The real link with liveness checks short enough for a test.
        static TForm2::LinkFactory quickLink() { return linkWithPingTiming(200, 400); }

        static TForm2::LinkFactory linkWithPingTiming(int intervalMs, int timeoutMs)
        {
            return [intervalMs, timeoutMs] {
                auto link = std::make_unique<XmppCallLink>();
                link->appStreams().setPingTiming(intervalMs, timeoutMs);
                return std::unique_ptr<RobotLink>(std::move(link));
            };
        }

        bool enterDriveView()
        {
            form->signIn().SignInClick();
            return QTest::qWaitFor(
                [this] {
                    return form->keyPreview() && form->timers().Timer1.isActive() &&
                           status() == QLatin1String("Connected");
                },
                5000);
        }
        // Back in the main view with nothing of the session left running.
        bool inMainView()
        {
            return !form->keyPreview() && !form->timers().Timer1.isActive() && !state.robotConnected &&
                   form->findChild<QWidget*>(QStringLiteral("SignIn"))->isVisible() &&
                   form->findChild<QWidget*>(QStringLiteral("SignIn"))->isEnabled();
        }
        bool robotOnlineAgain()
        {
            QSignalSpy online(&robot, &SimRobot::loggedIn);
            robot.start(robotJid, QStringLiteral("robotpw"), QStringLiteral("127.0.0.1"), server.port());
            return online.wait(5000);
        }
        XmppCallLink& link() { return static_cast<XmppCallLink&>(*state.skypeLink); }
        QString status() { return form->statusLine().caption(); }
        int wheelCommands() const
        {
            return int(std::count_if(robotLog.cbegin(), robotLog.cend(), [](const QString& line) {
                return line.contains(QRegularExpression(QStringLiteral("< L\\d{3}R\\d{3}$")));
            }));
        }

        std::unique_ptr<ControllerWindows> windows;
        TForm2* form = nullptr;
        QStringList statuses;
    };

    // Another account on the same server, speaking the link protocol.
    struct Stranger
    {
        QXmppClient client;
        XmppAppStreams* streams = new XmppAppStreams;
        QStringList received;

        explicit Stranger(E2eRig& rig)
        {
            rig.server.addAccount(QStringLiteral("stranger"), QStringLiteral("strangerpw"));
            client.addExtension(streams);
            QObject::connect(streams, &XmppAppStreams::dataReceived, [this](const QString& app, const QString& s) {
                QString text;
                while (streams->read(app, s, &text))
                    received << text;
            });
            QXmppConfiguration config;
            config.setJid(QStringLiteral("stranger@localhost/evil"));
            config.setPassword(QStringLiteral("strangerpw"));
            config.setHost(QStringLiteral("127.0.0.1"));
            config.setPort(rig.server.port());
            config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
            config.setAutoReconnectionEnabled(false);
            QSignalSpy connected(&client, &QXmppClient::connected);
            client.connectToServer(config);
            if (!connected.wait(5000))
                qFatal("the stranger did not log in");
        }
        // Tries to open a stream of app to jid: true when the controller leaves it unanswered
        // (a refusal would tell the stranger the operator's full JID).
        bool unansweredConnect(const QString& app, const QString& jid)
        {
            streams->registerApplication(app);
            streams->setConnectTimeout(500);
            QSignalSpy failed(streams, &XmppAppStreams::connectFailed);
            QSignalSpy opened(streams, &XmppAppStreams::streamOpened);
            streams->connectTo(app, jid);
            return failed.wait(3000) && opened.isEmpty() &&
                   failed.first().at(2).value<XmppAppStreams::ConnectFailure>() ==
                       XmppAppStreams::ConnectFailure::Timeout;
        }
        // One stream stanza of the link protocol, written by hand.
        void sendApp(const QString& to, const QString& app, const QString& stream, const QString& type,
                     const QString& text)
        {
            QXmppElement element;
            element.setTagName(QStringLiteral("app"));
            element.setAttribute(QStringLiteral("xmlns"), QLatin1String(XmppAppStreams::Namespace));
            element.setAttribute(QStringLiteral("name"), app);
            element.setAttribute(QStringLiteral("stream"), stream);
            element.setAttribute(QStringLiteral("type"), type);
            element.setValue(text);
            QXmppMessage message;
            message.setTo(to);
            message.setType(QXmppMessage::Headline);
            message.setExtensions({element});
            client.sendPacket(message);
        }
    };

    // Texts in the shape of every kind the robot sends, with random tails: delimiters, quotes,
    // markup, control characters, unpaired surrogates, and now and then 100 KB in one text.
    static QStringList hostileTexts(int count, quint32 seed)
    {
        static const QString families = QStringLiteral("PUFKVAbOC#WESH%M");
        static const QStringList keywords{
            QStringLiteral("PING"),       QStringLiteral("PD"),      QStringLiteral("AUTH:"),
            QStringLiteral("OP"),         QStringLiteral("ODF"),     QStringLiteral("K"),
            QStringLiteral("b"),          QStringLiteral("W"),       QStringLiteral("V"),
            QStringLiteral("E:"),         QStringLiteral("#"),       QStringLiteral("MAILSETTING%"),
            QStringLiteral("%scanning:"), QStringLiteral("HIGHRES"),
        };
        static const QString pieces = QStringLiteral(":%,~;|\"'<>&/\\ $-+0123456789abcxyzABCXYZ\t\r\n");
        QRandomGenerator random(seed);
        QStringList texts;
        texts.reserve(count);
        for (int i = 0; i < count; ++i) {
            QString text = random.bounded(4) == 0 ? keywords.at(random.bounded(keywords.size()))
                                                  : QString(families.at(random.bounded(families.size())));
            const bool huge = i % 1000 == 999;
            const int length = huge ? 100 * 1024 : int(random.bounded(40));
            text.reserve(text.size() + length);
            for (int k = 0; k < length; ++k) {
                const quint32 kind = random.bounded(20);
                if (kind == 0)
                    text += QChar(ushort(random.bounded(0x20))); // control characters, NUL included
                else if (kind == 1)
                    text += QChar(ushort(0xD800 + random.bounded(0x800))); // a lone surrogate
                else if (kind == 2)
                    text += QChar(ushort(0x80 + random.bounded(0xFF00)));
                else
                    text += pieces.at(random.bounded(pieces.size()));
            }
            texts << text;
        }
        return texts;
    }

private slots:
    // The server goes away in the middle of a call: the operator is told, the drive view ends and
    // nothing keeps running; once the server is back the operator signs in again.
    void serverStopsDuringACall()
    {
        World w;
        QVERIFY(w.enterDriveView());
        const quint16 port = w.server.port();
        w.server.close();

        QTRY_VERIFY_WITH_TIMEOUT(w.inMainView(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.boxes.boxes.isEmpty(), 2000);
        QTest::qWait(300); // room for a second box, should the controller show one
        QCOMPARE(w.boxes.boxes.size(), 1);
        QCOMPARE(w.boxes.boxes[0].caption, QStringLiteral("Error"));
        QCOMPARE(w.boxes.boxes[0].text, QStringLiteral("The connection to the XMPP server was lost"));
        QVERIFY(!w.state.skypeLink);
        QVERIFY(!w.form->timers().Timer3.isActive());
        QVERIFY(!w.form->timers().startTimer.isActive());

        // The server is back and the robot logged in again: still nothing reaches the robot
        // until the operator signs in.
        QVERIFY(w.server.listen(port));
        QVERIFY(w.robotOnlineAgain());
        w.robotLog.clear();
        QTest::qWait(600);
        QCOMPARE(w.wheelCommands(), 0);
        QCOMPARE(w.received(QStringLiteral("PING")), 0);

        QVERIFY(w.enterDriveView());
        QTRY_VERIFY_WITH_TIMEOUT(w.wheelCommands() > 0, 2000);
        QCOMPARE(w.boxes.boxes.size(), 1);
    }

    // The robot disappears while it is driven: the drive view ends by itself, no wheel command
    // goes on, and the operator can sign in again.
    void robotVanishesWhileDriving_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the robot's own link drop") << "drop";
        QTest::newRow("the robot goes offline") << "offline";
        QTest::newRow("the stream closes, the call stays") << "stream";
    }
    void robotVanishesWhileDriving()
    {
        QFETCH(QString, how);
        World w;
        QVERIFY(w.enterDriveView());
        auto* pad = w.form->findChild<QWidget*>(QStringLiteral("Image1"));
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(110, 80));
        QTest::mouseMove(pad, QPoint(110, 0));
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 99, 2000);

        if (how == QLatin1String("drop")) {
            w.brain.dropLinkNow();
        } else if (how == QLatin1String("offline")) {
            // Gone without a word: no hang-up, no stream disconnect reaches the controller.
            QObject::disconnect(&w.brain, &RobotBrain::endCall, &w.robot, nullptr);
            w.robot.stop();
        } else {
            // The robot's software loses its stream but keeps the call up.
            QObject::disconnect(&w.robot.streams(), &XmppAppStreams::streamClosed, &w.robot, nullptr);
            w.robot.streams().disconnectStream(w.robot.applicationName(), w.brain.stream());
        }

        QTRY_VERIFY_WITH_TIMEOUT(w.inMainView(), 5000);
        // Whichever the controller notices first, the robot's hang-up or its stream's loss, the
        // status says that the robot ended it.
        QVERIFY2(w.status() == QLatin1String("Call ended by VelmoraBot") ||
                     w.status() == QLatin1String("Call Failed - No Response"),
                 qPrintable(w.status()));
        QCOMPARE(w.state.leftWheel, 0);
        QCOMPARE(w.state.rightWheel, 0);
        w.robotLog.clear();
        QTest::qWait(600);
        QCOMPARE(w.wheelCommands(), 0);
        QCOMPARE(w.received(QStringLiteral("PING")), 0);
        QVERIFY2(w.boxes.boxes.isEmpty(), qPrintable(w.boxes.texts().join(QLatin1Char('|'))));

        if (how == QLatin1String("offline")) {
            QVERIFY(w.robotOnlineAgain());
            QVERIFY(w.enterDriveView());
            QTRY_VERIFY_WITH_TIMEOUT(w.wheelCommands() > 0, 2000);
        }
    }

    // A flood of malformed texts from the robot over the real link: nothing crashes, no storm of
    // boxes, the event loop keeps turning and the robot's reports still reach the indicators.
    void floodOfMalformedTexts()
    {
        // The link's own liveness timing: behind a flood of 100 KB texts a sanitized build answers
        // the link's ping later than the 400 ms the other cases allow, and the session would end.
        World w(World::linkWithPingTiming(XmppAppStreams::DefaultPingIntervalMs, XmppAppStreams::DefaultPingTimeoutMs));
        QVERIFY(w.enterDriveView());
        int ticks = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
        heartbeat.start(10);

        const QStringList texts = hostileTexts(10000, 20240611);
        QElapsedTimer clock;
        clock.start();
        const QString stream = w.brain.stream();
        int ticksWhileSending = 0;
        for (int i = 0; i < texts.size(); ++i) {
            emit w.brain.textOut(stream, texts.at(i));
            if (i % 100 == 99) {
                const int before = ticks;
                QTest::qWait(11);
                ticksWhileSending += ticks - before;
            }
        }
        // A report sent after the flood is shown: every text before it was taken in turn.
        w.brain.setWifi(QStringLiteral("AfterTheFlood"), 50);
        w.brain.sendReports();
        auto* wifi = w.form->findChild<QWidget*>(QStringLiteral("wifipanel"));
        // Generous: a sanitized build takes several times the 2 s the flood takes here.
        QTRY_VERIFY_WITH_TIMEOUT(wifi->toolTip().contains(QStringLiteral("AfterTheFlood")), 30000);
        qInfo("%d texts in %lld ms", int(texts.size()), clock.elapsed());
        QVERIFY(ticksWhileSending > 0);
        const int ticksAfter = ticks;
        QTest::qWait(50);
        QVERIFY2(ticks > ticksAfter, "the event loop stalled");

        // The first settings texts open their dialogs, announced once; the first garbled piece of
        // the security settings is reported once. Later ones update the open dialogs quietly.
        QStringList kinds;
        for (const MessageBoxRecorder::Box& box : w.boxes.boxes)
            kinds << box.text.left(20);
        kinds.sort();
        QCOMPARE(kinds, (QStringList{QStringLiteral("Bad Entry in setting"), QStringLiteral("Opening Security Set"),
                                     QStringLiteral("Opening emailSetting")}));
        QVERIFY(w.opened.isEmpty());
    }

    // Another account on the server speaks the robot's protocol to the controller during a
    // session: its texts change nothing and the robot's session goes on.
    void strangerPosingAsTheRobot()
    {
        World w;
        QVERIFY(w.enterDriveView());
        QVERIFY(w.state.isAdmin);
        const int maxSpeed = w.state.maxSpeed;
        const QString app = w.state.activeAppName;
        const QString controller = w.link().client().configuration().jid();
        const QString robotStream = w.link().streams(app).first();

        Stranger stranger(w);
        const QStringList lies{QStringLiteral("AUTH:0:5:FALSE:9.9:00"),
                               QStringLiteral("PING"),
                               QStringLiteral("UPERROR"),
                               QStringLiteral("CALLFAILED"),
                               QStringLiteral("FC1"),
                               QStringLiteral("%scanning:True%"),
                               QStringLiteral("SENDINGFILE:x.jpg:10")};
        // Stanzas on the robot's stream, from the wrong account.
        for (const QString& text : lies) {
            stranger.sendApp(controller, app, robotStream, QStringLiteral("data"), text);
            stranger.sendApp(controller, app, robotStream, QStringLiteral("datagram"), QStringLiteral("BUSY"));
        }
        stranger.sendApp(controller, app, robotStream, QStringLiteral("disconnect"), QString());
        // A stream of its own to the controller's application gets no answer.
        QVERIFY(stranger.unansweredConnect(app, controller));
        QTest::qWait(500);

        QVERIFY(stranger.received.isEmpty());
        QVERIFY2(w.boxes.boxes.isEmpty(), qPrintable(w.boxes.texts().join(QLatin1Char('|'))));
        QVERIFY(w.form->keyPreview());
        QVERIFY(w.form->timers().Timer1.isActive());
        QVERIFY(w.state.isAdmin);
        QCOMPARE(w.state.maxSpeed, maxSpeed);
        QVERIFY(!w.state.transferActive);
        QCOMPARE(w.link().streams(app), QList<RobotLink::StreamId>{robotStream});
        QCOMPARE(w.status(), QStringLiteral("Connected"));
        w.robotLog.clear();
        QTRY_VERIFY_WITH_TIMEOUT(w.wheelCommands() > 0, 2000);
    }

    // While the robot changes its network its stream is down for a moment. Another account that
    // connects to the controller then gets no answer at all; the stream the robot opens
    // again carries on the session without a second sign-in.
    void strangerDuringAChangeOfNetwork()
    {
        World w;
        QVERIFY(w.enterDriveView());
        const QString signIn = QStringLiteral("Udemo:********:1.66:50:1000"); // as the robot logs it
        QCOMPARE(w.received(signIn), 1);
        const QString app = w.state.activeAppName;
        const QString controller = w.link().client().configuration().jid();

        TwifiDialog& dlg = *w.windows->wifiDialog();
        dlg.wifipanelClick();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isVisible(), 5000);
        dlg.onActivate();
        dlg.checkRow(1);
        w.boxes.answers.enqueue(MessageBoxes::Yes);
        dlg.OKBtnClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.brain.switchingWifi() && w.link().streams(app).isEmpty(), 3000);

        Stranger stranger(w);
        QVERIFY(stranger.unansweredConnect(app, controller));
        QVERIFY(w.link().streams(app).isEmpty());

        w.brain.finishWifiSwitch();
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("VelmoraBot now connected to Velmora Guest"), 5000);
        const int wheels = w.wheelCommands();
        QTRY_VERIFY_WITH_TIMEOUT(w.wheelCommands() > wheels + 2, 3000);
        QCOMPARE(w.received(signIn), 1);
        QVERIFY(stranger.received.isEmpty());
        QCOMPARE(w.status(), QStringLiteral("VelmoraBot now connected to Velmora Guest"));
        QVERIFY(w.form->keyPreview());
        QVERIFY(w.boxes.boxes.size() == 1 && w.boxes.boxes[0].caption == QLatin1String("Wifi Notification"));
    }
};

int main(int argc, char** argv)
{
    ControllerApplication app(argc, argv);
    TestFaultsE2E test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults_e2e.moc"
