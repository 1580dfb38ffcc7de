/*
 * Drives CallStatus through the call-status signal of a fake robot link and checks how each status
 * (ringing, in progress, on hold, finished, failed, refused, busy) changes the shared
 * ControllerState, the link's lists of answered calls and started video, the status line, the
 * ringing window and the help dialog. CallFixture builds the object over real widgets and timers,
 * and gives it hooks that only record what they were asked. Every effect on the rest of the
 * controller therefore shows up as a fixture field. Each test builds its own fixture, emits
 * statuses in order through callStatus, and then compares those fields.
 */
#include "dialogs/HelpPage.h"
#include "shell/CallStatus.h"
#include "shell/PartFixture.h"
#include "shell/RingingWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// The call status on the controls it uses, over a signed-in session; what it asks of the rest
// of the controller is recorded as the state it leaves.
struct CallFixture : PartFixture
{
    // The defaults turn auto-answer and always-on-top on, so a test that passes nothing gets a
    // call that is answered on ringing and a window kept on top once the call is up.
    explicit CallFixture(bool autoAnswer = true, bool onTop = true)
    {
        state.autoAnswer = autoAnswer;
        state.alwaysOnTop = onTop;
        // Set so that entering the drive view has a mute state to send;
        // inProgressEntersTheDriveView expects V:mastMute:True as the last write.
        state.mastMute = true;
        session();
        // Widgets holds raw pointers into the fixture. Every widget and timer handed over must
        // stay alive for as long as calls does.
        CallStatus::Widgets w;
        w.window = &window;
        w.SignIn = SignIn;
        w.ListBox1 = ListBox1;
        w.Timer3 = &Timer3;
        w.startTimer = &startTimer;
        w.ringing = ringingWindow;
        CallStatus::Hooks hooks;
        // Each hook only bumps a counter, flips a flag or forwards to the status line. A test
        // reads the controller's requests back as plain fields instead of running the real
        // controller.
        hooks.declineRobotCall = [this] { ++declines; };
        hooks.statusBarDisplay = [this](const QString& text, bool transient) {
            statusLine.statusBarDisplay(text, transient);
        };
        hooks.setCaption = [this](const QString& text) { statusLine.setCaption(text); };
        hooks.enableDriveView = [this] { driveView = true; };
        hooks.disableDriveView = [this] { driveView = false; };
        hooks.enableButtons = [this] { controlsEnabled = true; };
        hooks.disableButtons = [this] { controlsEnabled = false; };
        hooks.startVideoWatchdog = [this] { watchdog = true; };
        hooks.stopVideoWatchdog = [this] { watchdog = false; };
        // Records the requested pause in waits and then runs duringWait, so a test can look at
        // what had been painted at the moment the pause begins.
        hooks.blockingWait = [this](int ms) {
            waits << ms;
            if (duringWait)
                duringWait();
        };
        // Built only after every hook is set. The hooks capture this, so they stay valid for the
        // fixture's lifetime.
        calls = std::make_unique<CallStatus>(w, state, sender, logFile, hooks);
        // Status changes reach CallStatus only through this connection, and callStatus below emits
        // the same signal, so every test goes through the real slot.
        QObject::connect(link, &RobotLink::callStatusChanged, calls.get(), &CallStatus::OnSkypeCallStatus);
        // The help dialog shares state and boxes with the rest. CallStatus fills its robot heading
        // with the call partner's display name and shows or hides it with the call.
        help = std::make_unique<TPagesDlg>(state, boxes);
        calls->setHelpDialog(help.get());
        // Each close is recorded by name in call order; callEndReturnsToTheMainView expects the
        // player to close before the settings.
        calls->setCloseVideoPlayer([this] { closed << QStringLiteral("player"); });
        calls->setCloseRemoteSettings([this] { closed << QStringLiteral("settings"); });
        // Shown at a fixed 600x400 so that paint events are real and the bottom-of-screen position
        // check has a known window height.
        window.resize(600, 400);
        window.show();
    }

    // Emits the link's signal directly, so the test controls the exact order of statuses and which
    // call they belong to.
    void callStatus(RobotLink::CallId call, int status) { emit link->callStatusChanged(call, status); }
    // The robot's accepted sign-in followed by its answered call.
    RobotLink::CallId connectedCall()
    {
        // In-progress is only taken up after sign-in is accepted; inProgressBeforeSignInAnswer
        // shows that without this flag nothing changes.
        state.sessionAuthorized = true;
        // The display name Lab Robot is what the help heading is expected to contain later.
        const auto call = link->addCall(robot, QStringLiteral("Lab Robot"));
        // Skips ringing and goes straight to in progress, so no answer or wait is recorded for
        // this call.
        callStatus(call, RobotLink::CallInProgress);
        return call;
    }
    // isVisibleTo asks about visibility relative to the dialog, so the answer does not depend on
    // whether the dialog itself is on screen.
    bool helpShown() const
    {
        return help->findChild<QWidget*>(QStringLiteral("robotHeading"))->isVisibleTo(help.get());
    }

    // Both are children of window, so window deletes them; the fixture never deletes these raw
    // pointers.
    QWidget* ListBox1 = new QWidget(&window);
    RingingWindow* ringingWindow = new RingingWindow(&window);
    // Counts calls of the declineRobotCall hook; a call that simply stops ringing must leave it at
    // 0.
    int declines = 0;
    std::unique_ptr<CallStatus> calls;
    std::unique_ptr<TPagesDlg> help;
    QStringList closed;
    bool driveView = false;
    bool controlsEnabled = false;
    bool watchdog = false;
    // Milliseconds of each requested blocking wait, in order; an answered ring adds exactly 1500.
    QList<int> waits;
    // Runs inside each blocking wait.
    std::function<void()> duringWait;
};

// Records which widgets were painted.
struct PaintWatch : QObject
{
    // Every widget that got a paint event after the filter was installed, repeats included, in
    // arrival order.
    QList<QObject*> painted;
    // Returns false, so every event, paint included, still reaches the watched widget; the filter
    // only observes.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted << watched;
        return false;
    }
};

} // namespace

class TestCallStatus : public QObject
{
    Q_OBJECT

private slots:
    // A row's status column is the expected status text; an empty one means the caption the test
    // cleared is left untouched.
    void ringing_data()
    {
        QTest::addColumn<bool>("autoAnswer");
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("answered");
        // Only with auto-answer on and the robot's exact address does ringing answer, wait 1500 ms
        // and mark the call active.
        QTest::newRow("auto-answer") << true << "labbot@localhost"
                                     << "Calling..." << true;
        // Without auto-answer the status still reads Calling..., but the choice is left to the
        // ringing window, so nothing is answered.
        QTest::newRow("no auto-answer") << false << "labbot@localhost"
                                        << "Calling..." << false;
        // Ringing compares the partner exactly.
        QTest::newRow("other letter case") << true << "LabBot@localhost"
                                           << "" << false;
        // A caller other than the robot is ignored entirely: no status text, no answer, no wait.
        QTest::newRow("another caller") << true << "friend@localhost"
                                        << "" << false;
    }
    // The second ringing of the same call checks that a repeated status cannot answer the call
    // twice.
    void ringing()
    {
        QFETCH(bool, autoAnswer);
        QFETCH(QString, partner);
        QFETCH(bool, answered);
        CallFixture f(autoAnswer);
        // Cleared first, so the rows that expect an empty status prove nothing was written.
        f.statusLine.setCaption(QString());
        const auto call = f.link->addCall(partner);
        f.callStatus(call, RobotLink::CallRinging);
        QTEST(f.status(), "status");
        QCOMPARE(f.link->answeredCalls, answered ? QList<RobotLink::CallId>{call} : QList<RobotLink::CallId>{});
        // The only pause ever requested is 1500 ms, and only when the call is answered.
        QCOMPARE(f.waits, answered ? QList<int>{1500} : QList<int>{});
        QCOMPARE(f.state.callActive, answered);
        // Answered only once.
        f.callStatus(call, RobotLink::CallRinging);
        QCOMPARE(f.link->answeredCalls.size(), answered ? 1 : 0);
    }

    // The answer, the picture and the About page go to the robot's call, whatever other call
    // was listed before it.
    void theRobotsCallIsTheOneAnswered()
    {
        CallFixture f;
        f.state.sessionAuthorized = true;
        // The stranger's call is added and rings first, so it sits before the robot's in the
        // link's list; the robot's call must be picked by partner, not by position.
        const auto stranger = f.link->addCall(QStringLiteral("friend@localhost"), QStringLiteral("Friend"));
        f.callStatus(stranger, RobotLink::CallRinging);
        const auto robot = f.link->addCall(PartFixture::robot, QStringLiteral("Lab Robot"));
        f.callStatus(robot, RobotLink::CallRinging);
        // Only the robot's call is answered, and its id becomes robotCall.
        QCOMPARE(f.link->answeredCalls, QList<RobotLink::CallId>{robot});
        QCOMPARE(f.state.robotCall, robot);
        f.callStatus(robot, RobotLink::CallInProgress);
        // Video is started once, on the robot's call, when it goes in progress.
        QCOMPARE(f.link->videoStarted, QList<RobotLink::CallId>{robot});
        // The About page heading carries the partner's display name, so it belongs to the robot's
        // call rather than the stranger's.
        QVERIFY(
            f.help->findChild<QLabel*>(QStringLiteral("robotHeading"))->text().contains(QLatin1String("Lab Robot")));
        // A second call of the robot's own while its first is up changes nothing.
        const auto second = f.link->addCall(PartFixture::robot);
        // The second call rings and finishes while the first is up, and none of this touches
        // robotCall, the answers or the drive view.
        f.callStatus(second, RobotLink::CallRinging);
        f.callStatus(second, RobotLink::CallFinished);
        QCOMPARE(f.link->answeredCalls, QList<RobotLink::CallId>{robot});
        QCOMPARE(f.state.robotCall, robot);
        QVERIFY(f.driveView);
    }

    void ringingWindowAnswersOrDeclines_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answered");
        // how is either the objectName of a ringing-window button or a key name; Enter acts like
        // Answer and Escape like Decline.
        QTest::newRow("Answer") << "answerButton" << true;
        QTest::newRow("Enter") << "Enter" << true;
        QTest::newRow("Decline") << "declineButton" << false;
        QTest::newRow("Escape") << "Escape" << false;
    }
    void ringingWindowAnswersOrDeclines()
    {
        QFETCH(QString, how);
        QFETCH(bool, answered);
        // Auto-answer off, so the ringing window asks the operator and no wait is recorded before
        // the choice.
        CallFixture f(false);
        const auto call = f.link->addCall(PartFixture::robot);
        f.callStatus(call, RobotLink::CallRinging);
        QVERIFY(f.ringingWindow->isVisible());
        QCOMPARE(f.ringingWindow->windowTitle(), QStringLiteral("Lab"));
        QVERIFY(f.link->answeredCalls.isEmpty());
        QVERIFY(f.waits.isEmpty());
        // Keys go to the ringing window itself and buttons are clicked by objectName; both paths
        // must close the window the same way.
        if (how == QLatin1String("Enter"))
            QTest::keyClick(f.ringingWindow, Qt::Key_Return);
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(f.ringingWindow, Qt::Key_Escape);
        else
            f.ringingWindow->findChild<QPushButton*>(how)->click();
        QVERIFY(!f.ringingWindow->isVisible());
        QCOMPARE(f.link->answeredCalls, answered ? QList<RobotLink::CallId>{call} : QList<RobotLink::CallId>{});
        // Declining calls the declineRobotCall hook exactly once; answering never does.
        QCOMPARE(f.declines, answered ? 0 : 1);
        QCOMPARE(f.state.callActive, answered);
    }

    // The window goes when the call stops ringing without the operator, and says nothing.
    void ringingWindowLeavesWithTheCall()
    {
        CallFixture f(false);
        const auto call = f.link->addCall(PartFixture::robot);
        f.callStatus(call, RobotLink::CallRinging);
        QVERIFY(f.ringingWindow->isVisible());
        // A finish with no button pressed closes the window but is not counted as a decline, and
        // nothing is answered.
        f.callStatus(call, RobotLink::CallFinished);
        QVERIFY(!f.ringingWindow->isVisible());
        QCOMPARE(f.declines, 0);
        QVERIFY(f.link->answeredCalls.isEmpty());
    }

    // When the session ends the link takes no further call; through a camera switch it still
    // takes the robot's next one.
    void sessionEndRefusesCalls()
    {
        CallFixture f;
        const auto call = f.connectedCall();
        // Set as if the session had admitted the robot, so the test can see whether each finish
        // keeps or clears it.
        f.link->acceptedCaller = PartFixture::robot;
        // With a camera switch pending, the first call's finish keeps the accepted caller and only
        // resets robotCall to 0.
        f.state.switchingCamera = true;
        f.callStatus(call, RobotLink::CallFinished);
        QCOMPARE(f.link->acceptedCaller, PartFixture::robot);
        QCOMPARE(f.state.robotCall, 0);
        // The robot's next call rings and goes in progress, becomes robotCall, and clears the
        // pending switch.
        const auto next = f.link->addCall(PartFixture::robot);
        f.callStatus(next, RobotLink::CallRinging);
        f.callStatus(next, RobotLink::CallInProgress);
        QCOMPARE(f.state.robotCall, next);
        // With no switch pending any more, this finish is a session end and empties the accepted
        // caller.
        f.callStatus(next, RobotLink::CallFinished);
        QVERIFY(f.link->acceptedCaller.isEmpty());
        QCOMPARE(f.state.robotCall, 0);
    }

    // Nothing is painted during the blocking wait before the answer, so the whole window,
    // "Calling..." included, is painted before it starts.
    void windowIsPaintedBeforeTheWait()
    {
        CallFixture f;
        // Waiting for exposure and processing events lets the first paints after show() happen
        // before the watch is installed, so they do not count.
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QCoreApplication::processEvents();
        QLabel* label = f.statusBarLabel;
        PaintWatch watch;
        f.window.installEventFilter(&watch);
        label->installEventFilter(&watch);
        QStringList paintedAtWait;
        // Snapshots the painted list when the 1500 ms wait starts. The status label is recorded by
        // its text, so the check sees that Calling... itself was drawn.
        f.duringWait = [&] {
            for (QObject* o : watch.painted)
                paintedAtWait << (o == label ? label->text() : o->objectName());
        };
        // The default fixture auto-answers, so this ring answers the call and requests the one
        // wait.
        f.callStatus(f.link->addCall(PartFixture::robot), RobotLink::CallRinging);
        QCOMPARE(f.waits, QList<int>{1500});
        QVERIFY2(paintedAtWait.contains(QStringLiteral("window")), qPrintable(paintedAtWait.join(',')));
        QVERIFY2(paintedAtWait.contains(QStringLiteral("Calling...")), qPrintable(paintedAtWait.join(',')));
    }

    void ringingAnswerFailureIsLogged()
    {
        CallFixture f;
        // Makes the link's answer fail; the test expects a log line naming the ringing state.
        f.link->failing << QStringLiteral("answer");
        f.callStatus(f.link->addCall(PartFixture::robot), RobotLink::CallRinging);
        QVERIFY(f.log().contains(QLatin1String("Failure in clsRinging")));
    }

    void inProgressBeforeSignInAnswer()
    {
        CallFixture f;
        const auto call = f.link->addCall(PartFixture::robot);
        // sessionAuthorized is still false because connectedCall is not used, so the in-progress
        // status is ignored: no drive view, no active call, no video.
        f.callStatus(call, RobotLink::CallInProgress);
        QVERIFY(!f.driveView);
        QVERIFY(!f.state.callActive);
        QVERIFY(f.link->videoStarted.isEmpty());
    }

    void inProgressEntersTheDriveView()
    {
        CallFixture f;
        // Started first to check that taking up the call stops it.
        f.startTimer.start();
        const auto call = f.connectedCall();
        QVERIFY(f.driveView);
        QVERIFY(f.state.robotConnected);
        QVERIFY(f.state.callActive);
        QVERIFY(!f.startTimer.isActive());
        QVERIFY(f.watchdog);
        QVERIFY(f.controlsEnabled);
        QCOMPARE(f.link->videoStarted, QList<RobotLink::CallId>{call});
        QCOMPARE(f.status(), QStringLiteral("Connected"));
        // The mute state set in the fixture is the last thing written to the robot.
        QCOMPARE(f.writes().last(), QStringLiteral("V:mastMute:True"));
        QVERIFY(f.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(f.window.isVisible());
        QVERIFY(f.helpShown());
        QCOMPARE(f.help->findChild<QLabel*>(QStringLiteral("robotHeading"))->text(),
                 QStringLiteral("\"Lab Robot\" Configuration"));
        // The window sits 30 pixels above the bottom of its screen. For example, a 1080-pixel
        // screen and the 400-pixel window give y = 1080 - 400 - 30 = 650.
        const QRect screen = f.window.screen()->geometry();
        QCOMPARE(f.window.y(), screen.height() - f.window.height() - 30);
    }

    void callEndReturnsToTheMainView_data()
    {
        QTest::addColumn<QString>("endPartner");
        QTest::addColumn<int>("endStatus");
        QTest::addColumn<bool>("hungUpHere");
        QTest::addColumn<QString>("status");
        // hangUpRequested runs first in this row, so the end is the operator's own and the status
        // is just Ready.
        QTest::newRow("End pressed") << "labbot@localhost" << int(RobotLink::CallFinished) << true << "Ready";
        // Ended by the robot, or by its going away: the operator is told so.
        QTest::newRow("finished") << "labbot@localhost" << int(RobotLink::CallFinished) << false
                                  << "Call ended by VelmoraBot";
        // A failed call gets its own text; finished, refused and busy all read as ended by the
        // robot.
        QTest::newRow("failed") << "labbot@localhost" << int(RobotLink::CallFailed) << false << "Call Failed";
        QTest::newRow("refused") << "labbot@localhost" << int(RobotLink::CallRefused) << false
                                 << "Call ended by VelmoraBot";
        QTest::newRow("busy") << "labbot@localhost" << int(RobotLink::CallBusy) << false << "Call ended by VelmoraBot";
        // The end of the robot's call is recognised in any letter case.
        QTest::newRow("other letter case")
            << "LABBOT@localhost" << int(RobotLink::CallFinished) << false << "Call ended by VelmoraBot";
    }
    void callEndReturnsToTheMainView()
    {
        QFETCH(QString, endPartner);
        QFETCH(int, endStatus);
        QFETCH(bool, hungUpHere);
        CallFixture f;
        const auto call = f.connectedCall();
        if (hungUpHere) // the End button
            f.calls->hangUpRequested();
        // calls[0] is the robot's call that connectedCall added. Its partner is rewritten to the
        // row's spelling and it is marked finished before the status arrives.
        f.link->calls[0].partner = endPartner;
        f.link->calls[0].finished = true;
        f.callStatus(call, endStatus);
        QVERIFY(!f.driveView);
        QVERIFY(!f.state.robotConnected);
        QVERIFY(!f.state.callActive);
        // The mast is forgotten and the mast bar is marked for resync at the next connection.
        QVERIFY(!f.state.hasMast);
        QVERIFY(f.state.mastBarSync);
        QVERIFY(!f.watchdog);
        QTEST(f.status(), "status");
        QVERIFY(f.SignIn->isEnabled());
        QCOMPARE(f.SignIn->text(), QStringLiteral("Sign In"));
        // The robot's application on the link is deleted exactly once.
        QCOMPARE(f.link->deletedApps, QStringList{PartFixture::app});
        QCOMPARE(f.closed, (QStringList{QStringLiteral("player"), QStringLiteral("settings")}));
        QVERIFY(!f.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!f.helpShown());
    }

    void cameraSwitchKeepsTheDriveView()
    {
        CallFixture f;
        const auto first = f.connectedCall();
        // The switch is flagged before the first call ends, so the finish reads as Switching
        // Complete instead of a session end.
        f.state.switchingCamera = true;
        f.link->calls[0].finished = true;
        f.callStatus(first, RobotLink::CallFinished);
        // The drive view stays, the robot stays connected, and neither the player nor the settings
        // dialog is closed.
        QCOMPARE(f.status(), QStringLiteral("Switching Complete"));
        QVERIFY(f.driveView);
        QVERIFY(f.state.robotConnected);
        QVERIFY(f.closed.isEmpty());

        const auto second = f.link->addCall(PartFixture::robot);
        // The second camera's call goes straight to in progress without ringing. It is still taken
        // up and clears the switch flag.
        f.callStatus(second, RobotLink::CallInProgress);
        QVERIFY(!f.state.switchingCamera);
        QVERIFY(f.state.callActive);
        // The other camera's call needs its own picture started.
        QCOMPARE(f.link->videoStarted, (QList<RobotLink::CallId>{first, second}));
    }

    void anotherCallPutsTheRobotOnHold()
    {
        CallFixture f;
        const auto robotCall = f.connectedCall();
        const auto other = f.link->addCall(QStringLiteral("friend@localhost"));
        // Holding the robot's call alone only changes the status text.
        f.callStatus(robotCall, RobotLink::CallOnHold);
        QCOMPARE(f.status(), QStringLiteral("On hold"));
        // Another call coming up while the robot's is held disables the controls.
        f.callStatus(other, RobotLink::CallInProgress);
        QCOMPARE(f.status(), QStringLiteral("Call with VelmoraBot on hold. Disabling controller."));
        QVERIFY(!f.controlsEnabled);

        // calls[1] is the other call, marked finished before its status arrives.
        f.link->calls[1].finished = true;
        f.callStatus(other, RobotLink::CallFinished);
        QCOMPARE(f.status(), QStringLiteral("Resume the call with VelmoraBot to enable the controller."));

        // Resuming the robot's call enables the controls again and shows Connected.
        f.callStatus(robotCall, RobotLink::CallInProgress);
        QVERIFY(f.controlsEnabled);
        QCOMPARE(f.status(), QStringLiteral("Connected"));
    }

    void anotherCallWithoutTheRobotChangesNothing()
    {
        CallFixture f;
        // A known caption, so an unchanged text is visible.
        f.statusLine.setCaption(QStringLiteral("Ready"));
        const auto other = f.link->addCall(QStringLiteral("friend@localhost"));
        // A stranger rings, talks and hangs up with no robot call present; caption, answers and
        // drive view must stay as they were.
        for (int status : {RobotLink::CallRinging, RobotLink::CallInProgress, RobotLink::CallFinished})
            f.callStatus(other, status);
        QCOMPARE(f.status(), QStringLiteral("Ready"));
        QVERIFY(f.link->answeredCalls.isEmpty());
        QVERIFY(!f.driveView);
    }
};

// QTEST_MAIN creates a full QApplication, which the real widgets and windows here need.
QTEST_MAIN(TestCallStatus)
#include "tst_callstatus.moc"
