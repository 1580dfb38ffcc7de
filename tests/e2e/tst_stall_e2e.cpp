#include "link/XmppAppStreams.h"
#include "media/XmppCallLink.h"
#include "motion/DrivePad.h"
#include "shell/SignIn.h"
#include "support/E2eRig.h"
#include "support/ProsodyServer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <sys/types.h>

// The XMPP server stops in the middle of a drive and goes on again later: controller and
// simulated robot reach each other through Prosody in a process of its own, which the test stops
// with SIGSTOP while the operator holds the pad full ahead. The robot must move on no command
// older than its drive time-out, and the session either recovers or ends through the loss path.
// The stall is a few seconds against a drive time-out of one; STALL_MS sets another length (the
// field report was 20 s).
class TestStallE2E : public QObject
{
    Q_OBJECT

    static constexpr int DriveTimeOutMs = 1000;

    // Continues the server whatever the test's outcome, so that it can be shut down.
    struct Stopped
    {
        qint64 pid;
        explicit Stopped(qint64 p) : pid(p) { ::kill(pid_t(pid), SIGSTOP); }
        void resume()
        {
            if (pid > 0)
                ::kill(pid_t(pid), SIGCONT);
            pid = 0;
        }
        ~Stopped() { resume(); }
    };

    struct World
    {
        ProsodyServer prosody;
        TempWorkDir dir;
        Clock clock;
        RobotBrain brain{clock};
        SimRobot robot{brain};
        ControllerState state;
        MessageBoxRecorder boxes;
        std::unique_ptr<TForm2> form;
        QStringList robotLog;
        QStringList statuses;

        // pingIntervalMs/pingTimeoutMs: the controller link's liveness check; 0 keeps its own.
        bool start(int pingIntervalMs, int pingTimeoutMs, QString* error)
        {
            if (!prosody.start(error) || !prosody.addAccount("robot", "robotpw", error) ||
                !prosody.addAccount("operator", "operator", error))
                return false;
            dir.write("Settings.ini", "Logging:TRUE\nautoAnswer:TRUE\nspeedToMute:5\ndriveTimeOut:" +
                                          QByteArray::number(DriveTimeOutMs) + "\npadSensitivity:3\n");
            dir.write("velmorabot.ini", "#LastSelected:1\nLab,robot@localhost,robot@localhost,,,"
                                        "30:30:30:30:30:30,0:0:0\n");
            dir.write("link.ini", QStringLiteral("jid=operator@localhost\npassword=operator\nhost=127.0.0.1\n"
                                                 "port=%1\ntls=disabled\n")
                                      .arg(prosody.port())
                                      .toUtf8());
            brain.setUsers({{"demo", "demo", true}});
            QObject::connect(&brain, &RobotBrain::logged, [this](const QString& line) { robotLog << line; });
            QSignalSpy online(&robot, &SimRobot::loggedIn);
            robot.start("robot@localhost", "robotpw", "127.0.0.1", prosody.port());
            if (!online.wait(10000)) {
                *error = "the simulated robot did not log in";
                return false;
            }

            auto link = [pingIntervalMs, pingTimeoutMs] {
                auto xmpp = std::make_unique<XmppCallLink>();
                if (pingIntervalMs > 0)
                    xmpp->appStreams().setPingTiming(pingIntervalMs, pingTimeoutMs);
                return std::unique_ptr<RobotLink>(std::move(xmpp));
            };
            form = std::make_unique<TForm2>(
                state, boxes, clock, [](int) {}, link, E2eRig::formOptions());
            form->setUpdateCheck([] {});
            if (!form->FormCreate()) {
                *error = "FormCreate failed";
                return false;
            }
            QObject::connect(form.get(), &TForm2::statusDisplayed, [this](const QString& text) { statuses << text; });
            form->drivePad().setCursorMover([](const QPoint&) {});
            E2eRig::setCredentials(form.get(), "demo", "demo");
            form->show();
            form->signIn().SignInClick();
            if (!QTest::qWaitFor([this] { return form->keyPreview() && form->timers().Timer1.isActive(); }, 10000)) {
                *error = "no drive view";
                return false;
            }
            // The call's window has opened meanwhile; the test platform activates every new window
            // (a desktop does not), and the operator works in the main window.
            QTest::qWait(100);
            form->activateWindow();
            if (!QTest::qWaitForWindowActive(form.get())) {
                *error = "the main window did not become active";
                return false;
            }
            return true;
        }
        ~World()
        {
            form.reset();
            state.skypeLink.reset();
        }

        QLabel* pad() { return form->findChild<QLabel*>("Image1"); }
        void fullAhead()
        {
            QTest::mousePress(pad(), Qt::LeftButton, {}, QPoint(110, 80));
            // Straight to the pad: a pointer move goes to whichever window the platform puts
            // under the pointer, and the call's window may be there on the test platform.
            QMouseEvent move(QEvent::MouseMove, QPointF(110, 0), QPointF(pad()->mapToGlobal(QPoint(110, 0))), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(pad(), &move);
        }
        int count(const QString& part) const { return robotLog.filter(part).size(); }
    };

private slots:
    void initTestCase()
    {
        if (!ProsodyServer::installed()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("prosody is not installed");
            QSKIP("prosody is not installed");
        }
    }

    void robotMovesOnNothingStale_data()
    {
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("pingIntervalMs");
        QTest::addColumn<int>("pingTimeoutMs");
        QTest::addColumn<QString>("outcome"); // "recovers", "lost" or "either"
        const int asked = qEnvironmentVariableIntValue("STALL_MS");
        if (asked > 0) {
            QTest::newRow("asked") << asked << 0 << 0 << "either";
            return;
        }
        // The link's own liveness check (10 s) outlasts the stall: driving resumes.
        QTest::newRow("short stall") << 3000 << 0 << 0 << "recovers";
        // A liveness check shorter than the stall gives the session up.
        QTest::newRow("past the liveness check") << 3000 << 500 << 1500 << "lost";
    }

    void robotMovesOnNothingStale()
    {
        QFETCH(int, stallMs);
        QFETCH(int, pingIntervalMs);
        QFETCH(int, pingTimeoutMs);
        QFETCH(QString, outcome);
        World w;
        QString error;
        QVERIFY2(w.start(pingIntervalMs, pingTimeoutMs, &error), qPrintable(error));
        QCOMPARE(w.brain.driveTimeoutMs(), DriveTimeOutMs);

        w.fullAhead();
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 99, 3000);

        // From here on, any wheel movement of the robot comes from a command given during the
        // stall or before it: stale by at least the stall less the drive time-out.
        bool watching = false;
        QStringList moves;
        QObject::connect(&w.brain, &RobotBrain::logged, [&](const QString& line) {
            if (watching && (w.brain.leftWheel() || w.brain.rightWheel()))
                moves << line;
        });

        QElapsedTimer stalled;
        stalled.start();
        Stopped server(w.prosody.processId());
        // The robot stops by itself once commands stop coming; the controller stops sending them.
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 0, DriveTimeOutMs + 1500);
        QVERIFY(w.count("wheels stopped: no wheel command") >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.state.linkStalled || !w.form->keyPreview(), DriveTimeOutMs + 2000);
        if (w.form->keyPreview())
            QCOMPARE(w.form->findChild<QLabel*>("connectionDelayLabel")->text(), QString(" stalled"));
        QTest::qWait(qMax(0, int(stallMs - stalled.elapsed())));
        watching = true;
        const int aheadBefore = w.count("< L199R199");
        server.resume();

        const auto lost = [&] { return !w.form->keyPreview(); };
        const auto answered = [&] { return w.form->keyPreview() && !w.state.linkStalled; };
        QVERIFY(QTest::qWaitFor([&] { return lost() || answered(); }, 15000));
        // The burst that was held in the server has arrived by the time the probe's echo has.
        QTest::qWait(1000);
        QVERIFY2(moves.isEmpty(), qPrintable(moves.join('\n')));
        QCOMPARE(w.brain.leftWheel(), 0);
        // Commands written before the controller held that reached the robot late were each
        // discarded and logged. (A session given up may take them down with its connection.)
        const int aheadLate = w.count("< L199R199") - aheadBefore;
        QCOMPARE(w.count("discarded stale wheel command L199R199"), aheadLate);

        if (lost()) {
            QVERIFY2(outcome != "recovers", "the session was lost");
            QVERIFY(!w.form->timers().Timer1.isActive());
            QVERIFY(w.statuses.contains("Call Failed - No Response"));
            return;
        }
        QVERIFY2(outcome != "lost", "the session survived a stall past its liveness check");
        QVERIFY2(aheadLate >= 1, qPrintable(w.robotLog.join('\n')));
        // Answers are back, the hand still holds the pad: the robot stays still.
        QVERIFY(w.state.driveHeld);
        QTest::qWait(600);
        QVERIFY2(moves.isEmpty(), qPrintable(moves.join('\n')));
        watching = false;

        // A new press drives again.
        QTest::mouseRelease(w.pad(), Qt::LeftButton, {}, QPoint(110, 0));
        w.fullAhead();
        QVERIFY2(QTest::qWaitFor([&] { return w.brain.leftWheel() == 99; }, 3000),
                 qPrintable(w.robotLog.mid(qMax(0, w.robotLog.size() - 30)).join('\n')));
        QVERIFY(!w.state.driveHeld);
        QTest::mouseRelease(w.pad(), Qt::LeftButton, {}, QPoint(110, 0));
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 0, 2000);
    }
};

QTEST_MAIN(TestStallE2E)
#include "tst_stall_e2e.moc"
