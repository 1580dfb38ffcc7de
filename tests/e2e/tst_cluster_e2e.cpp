#include "media/CallView.h"
#include "media/XmppCallLink.h"
#include "protocol/Messages.h"
#include "shell/MainMenus.h"
#include "shell/SignIn.h"
#include "shell/StatusLine.h"
#include "support/E2eRig.h"
#include "support/EjabberdCluster.h"
#include "support/EventWait.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QtTest>

#include <memory>

// The sanitizers' build runs several times slower: node 1's probes, timed in this process beside
// the controller's windows, get the room of one drive tick there; the goal itself is the
// benchmark's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_SLOW_BUILD
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
#define VELMORA_SLOW_BUILD
#endif
#ifdef VELMORA_SLOW_BUILD
constexpr double LateProbeMs = 250;
#else
constexpr double LateProbeMs = 50;
#endif

// The controller and the simulated robot on two nodes of an ejabberd cluster (node 1 on
// 10.77.0.1, node 2 on 10.77.0.2, TLS with the cluster's own authority), inside the test's network
// namespace: a session across the nodes, and what happens when the operator's node dies. Without
// a namespace or ejabberd it is skipped, except under CI.
class TestClusterE2E : public QObject
{
    Q_OBJECT

    static void skipOrFail(const QString& why)
    {
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }

    static QString nodeAddress(const EjabberdCluster& cluster, int index)
    {
        return cluster.node(index).address().toString();
    }

    // The robot logs in through node 1 (node 2 after it), the operator through `operatorHosts`.
    struct World : E2eRig
    {
        World(const EjabberdCluster& cluster, const QString& operatorHosts)
            : E2eRig(Server{cluster.domain(),
                            {{nodeAddress(cluster, 0), EjabberdCluster::ClientPort},
                             {nodeAddress(cluster, 1), EjabberdCluster::ClientPort}},
                            operatorHosts,
                            EjabberdCluster::ClientPort,
                            cluster.caFile()},
                     "padSensitivity:3\n")
        {
            form = openDriveController();
            connect(form.get(), &TForm2::statusDisplayed, [this](const QString& text) { statuses << text; });
        }

        QString status() { return form->statusLine().caption(); }
        XmppCallLink* link() { return static_cast<XmppCallLink*>(state.skypeLink.get()); }
        bool enterDriveView(int timeoutMs = 10000)
        {
            form->signIn().SignInClick();
            if (!EventWait::until(
                    [this] {
                        return form->keyPreview() && form->timers().Timer1.isActive() &&
                               status() == QLatin1String("Connected");
                    },
                    timeoutMs))
                return false;
            // The call's window opens; the test platform activates every new window (a desktop
            // does not), which would end a drag on the pad, and the operator works in the main
            // window.
            if (!EventWait::until(
                    [this] {
                        CallView* view = link()->callView(state.robotCall);
                        return view && view->window() && view->window()->isVisible();
                    },
                    timeoutMs))
                return false;
            EventWait::run(50);
            form->activateWindow();
            return EventWait::until([this] { return form->isActiveWindow(); }, 5000);
        }
        // Holds the pad at its top edge: full ahead on every drive tick.
        void driveAhead()
        {
            QTest::mousePress(pad(), Qt::LeftButton, {}, QPoint(110, 80));
            // Straight to the pad: a pointer move goes to whichever window the platform puts
            // under the pointer, and the call's window may be there on the test platform.
            QMouseEvent move(QEvent::MouseMove, QPointF(110, 0), QPointF(pad()->mapToGlobal(QPoint(110, 0))),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pad(), &move);
        }
        QLabel* pad() { return form->findChild<QLabel*>(QStringLiteral("Image1")); }
        void releasePad() { QTest::mouseRelease(pad(), Qt::LeftButton, {}, QPoint(110, 0)); }

        std::unique_ptr<TForm2> form;
        QStringList statuses;
    };

    // A session wholly on node 1: a robot of its own and an operator's link probing it every
    // 250 ms as the controller's drive tick does, each probe's round trip recorded.
    struct NodeOneSession
    {
        Clock clock;
        RobotBrain brain{clock};
        SimRobot robot{brain};
        XmppCallLink link;
        QString app;
        QString stream;
        QList<QElapsedTimer> pending;
        QVector<double> roundTripsMs;
        QTimer tick;
        bool signedIn = false;

        bool start(const EjabberdCluster& cluster, const QString& folder)
        {
            brain.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), true}});
            brain.setFaults(RobotBrain::NoMedia);
            QFile ca(cluster.caFile());
            if (!ca.open(QIODevice::ReadOnly))
                return false;
            robot.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
            QSignalSpy online(&robot, &SimRobot::loggedIn);
            app = cluster.jidOf(QStringLiteral("robot1"));
            robot.start(app, QStringLiteral("robot1pw"), {{nodeAddress(cluster, 0), EjabberdCluster::ClientPort}});
            if (!online.wait(10000))
                return false;

            QFile account(folder + QStringLiteral("/node1.ini"));
            if (!account.open(QIODevice::WriteOnly))
                return false;
            account.write(QStringLiteral("jid=%1\npassword=operator1pw\nhost=%2\nport=%3\nca_file=%4\n")
                              .arg(cluster.jidOf(QStringLiteral("operator1")), nodeAddress(cluster, 0))
                              .arg(EjabberdCluster::ClientPort)
                              .arg(cluster.caFile())
                              .toUtf8());
            account.close();
            link.setCallMedia(false);
            link.setAccountFile(account.fileName());
            QObject::connect(&link, &RobotLink::applicationReceiving, [this](const QString& a, const auto& streams) {
                for (const auto& id : streams) {
                    try {
                        for (;;) {
                            const QString text = link.readStream(a, id);
                            if (text.startsWith(QLatin1String("AUTH")))
                                signedIn = true;
                            else if (text == QLatin1String("PING") && !pending.isEmpty())
                                roundTripsMs << pending.takeFirst().nsecsElapsed() / 1e6;
                        }
                    } catch (const ELinkError&) {
                    }
                }
            });
            try {
                link.attach(5);
                link.createApplication(app);
                link.connectApplication(app, app);
                stream = link.streams(app).value(0);
                link.writeStream(
                    app, stream,
                    Messages::signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("1.66"), 50, 1000));
            } catch (const ELinkError&) {
                return false;
            }
            if (!EventWait::until([this] { return signedIn; }, 5000))
                return false;
            tick.setTimerType(Qt::PreciseTimer);
            tick.setInterval(250);
            QObject::connect(&tick, &QTimer::timeout, [this] {
                QElapsedTimer sent;
                sent.start();
                pending << sent;
                try {
                    link.writeStream(app, stream, Messages::ping());
                    link.writeStream(app, stream, Messages::wheels(0, 0));
                } catch (const ELinkError&) {
                }
            });
            tick.start();
            return true;
        }
        // Stops probing and waits for the last echoes.
        void finish()
        {
            tick.stop();
            EventWait::until([this] { return pending.isEmpty(); }, 2000);
        }
    };

    static bool startCluster(EjabberdCluster& cluster, const QStringList& users, QString* error)
    {
        if (!cluster.start(error))
            return false;
        QList<QPair<QString, QString>> accounts;
        for (const QString& user : users)
            accounts.append({user, user == QLatin1String("operator") ? user : user + QStringLiteral("pw")});
        // The first as an administrator makes it (ejabberdctl register), the others at once.
        return cluster.addAccount(accounts.first().first, accounts.first().second, error) &&
               cluster.addAccounts(accounts.mid(1), error);
    }

private slots:
    void initTestCase()
    {
        const QString why = EjabberdCluster::unavailable();
        if (!why.isEmpty())
            skipOrFail(why);
    }

    // The robot on node 1, its operator on node 2: sign-in, the call with the robot's picture,
    // driving and a high-resolution snapshot all cross the cluster.
    void sessionAcrossTheNodes()
    {
        EjabberdCluster cluster;
        QString error;
        QVERIFY2(startCluster(cluster, {QStringLiteral("robot"), QStringLiteral("operator")}, &error),
                 qPrintable(error));
        QStringList members[] = {cluster.members(0, &error), cluster.members(1, &error)};
        members[0].sort();
        members[1].sort();
        QCOMPARE(members[0], (QStringList{cluster.node(0).nodeName(), cluster.node(1).nodeName()}));
        QCOMPARE(members[1], members[0]);

        QByteArray picture(2 * 5120 + 333, Qt::Uninitialized);
        for (char& c : picture)
            c = char(QRandomGenerator::global()->bounded(256));
        World w(cluster, nodeAddress(cluster, 1));
        w.brain.setSnapshot(QStringLiteral("shot.jpg"), picture);
        QCOMPARE(w.robot.currentNode().host, nodeAddress(cluster, 0));

        QVERIFY2(w.enterDriveView(), qPrintable(w.statuses.join(QStringLiteral(" | "))));
        QVERIFY(w.statuses.contains(QStringLiteral("Connecting to the XMPP server at %1:%2")
                                        .arg(nodeAddress(cluster, 1))
                                        .arg(EjabberdCluster::ClientPort)));
        QVERIFY(w.boxes.boxes.isEmpty());
        // The robot's picture reaches the operator's window.
        QSignalSpy painted(w.link(), &XmppCallLink::framePainted);
        QVERIFY(painted.wait(15000));

        w.driveAhead();
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 99, 3000);
        QCOMPARE(w.brain.rightWheel(), 99);
        w.releasePad();
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 0, 3000);

        w.form->menus().HighResolutionPicture1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w.opened.size(), 1, 10000);
        QFile file(w.opened.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), picture);

        w.form->signIn().DisconnectClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.form->keyPreview(), 5000);
        QVERIFY(w.boxes.boxes.isEmpty());
    }

    // Node 2 dies (SIGKILL of its VM) while its operator drives the robot on node 1: the robot
    // stops within its drive time-out, the operator is told, Sign In again reaches the robot
    // through node 1 and drives, and a session wholly on node 1 loses nothing.
    void operatorsNodeDies()
    {
        EjabberdCluster cluster;
        QString error;
        QVERIFY2(startCluster(cluster,
                              {QStringLiteral("robot"), QStringLiteral("operator"), QStringLiteral("robot1"),
                               QStringLiteral("operator1")},
                              &error),
                 qPrintable(error));
        // Node 2 first: the operator signs in there while it lives, through node 1 once it is dead.
        World w(cluster, nodeAddress(cluster, 1) + QStringLiteral(", ") + nodeAddress(cluster, 0));
        NodeOneSession other;
        QVERIFY(other.start(cluster, w.dir.path()));

        QVERIFY2(w.enterDriveView(), qPrintable(w.statuses.join(QStringLiteral(" | "))));
        QVERIFY(w.statuses.contains(QStringLiteral("Connecting to the XMPP server at %1:%2")
                                        .arg(nodeAddress(cluster, 1))
                                        .arg(EjabberdCluster::ClientPort)));
        w.driveAhead();
        QVERIFY(EventWait::until([&] { return w.brain.leftWheel() == 99; }, 3000));
        EventWait::run(500);

        QElapsedTimer sinceKill;
        cluster.node(1).kill();
        sinceKill.start();
        QVERIFY(!cluster.node(1).running());

        // Each as soon as it happens: the robot stops, the operator is told.
        qint64 stoppedMs = -1, toldMs = -1;
        EventWait::until(
            [&] {
                if (stoppedMs < 0 && w.brain.leftWheel() == 0 && w.brain.rightWheel() == 0)
                    stoppedMs = sinceKill.elapsed();
                if (toldMs < 0 && !w.boxes.boxes.isEmpty())
                    toldMs = sinceKill.elapsed();
                return stoppedMs >= 0 && toldMs >= 0;
            },
            XmppAppStreams::DefaultPingTimeoutMs + 1000);
        QVERIFY2(stoppedMs >= 0 && stoppedMs <= w.brain.driveTimeoutMs() + 250, qPrintable(QString::number(stoppedMs)));
        QVERIFY2(toldMs >= 0 && toldMs <= XmppAppStreams::DefaultPingTimeoutMs + 1000,
                 qPrintable(QString::number(toldMs)));
        QCOMPARE(w.boxes.texts(), QStringList{QStringLiteral("The connection to the XMPP server was lost")});
        QVERIFY(EventWait::until([&] { return !w.form->keyPreview(); }, 2000));
        w.releasePad();

        QElapsedTimer again;
        again.start();
        w.statuses.clear();
        QVERIFY2(w.enterDriveView(), qPrintable(w.statuses.join(QStringLiteral(" | "))));
        w.driveAhead();
        QVERIFY(EventWait::until([&] { return w.brain.leftWheel() == 99; }, 3000));
        const qint64 drivingAgainMs = again.elapsed();
        QVERIFY2(drivingAgainMs <= 3000, qPrintable(QString::number(drivingAgainMs)));
        QVERIFY(w.statuses.contains(QStringLiteral("Connecting to the XMPP server at %1:%2")
                                        .arg(nodeAddress(cluster, 0))
                                        .arg(EjabberdCluster::ClientPort)));
        QCOMPARE(w.robot.currentNode().host, nodeAddress(cluster, 0));
        w.releasePad();

        other.finish();
        QVERIFY(other.roundTripsMs.size() >= 8);
        QCOMPARE(other.pending.size(), 0);
        const double worst = *std::max_element(other.roundTripsMs.cbegin(), other.roundTripsMs.cend());
        QVERIFY2(worst <= LateProbeMs, qPrintable(QString::number(worst)));
        qInfo("robot stopped after %lld ms, operator told after %lld ms, driving again after %lld ms; node 1's "
              "probes: %d, worst %.1f ms",
              stoppedMs, toldMs, drivingAgainMs, int(other.roundTripsMs.size()), worst);
    }
};

QTEST_MAIN(TestClusterE2E)
#include "tst_cluster_e2e.moc"
