#include "motion/DrivePad.h"
#include "shell/RingingWindow.h"
#include "shell/SessionFixture.h"
#include "shell/SignIn.h"

#include <QtTest>

namespace {

// The link the sign-in creates: attach succeeds with the success status raised inside the wait,
// and the connect opens the robot's stream and reports it.
void behaveLikeAClient(FakeLink& link)
{
    link.onAttach = [&link](int) { emit link.attachmentStatusChanged(RobotLink::AttachSuccess); };
    link.onConnect = [&link](const QString& app, const QString& user) {
        link.addStream(app);
        emit link.applicationConnecting(app, {user});
    };
}

// The whole window signing in to a robot that behaves like a client.
struct SignInWindow : SessionFixture
{
    SignInWindow()
        : SessionFixture("Logging:TRUE\nspeedToMute:5\ndriveTimeOut:1000\n",
                         "#LastSelected:1\nLab,labapp,labbot@localhost,,,,\n")
    {
        prepareLink = behaveLikeAClient;
        w<QLineEdit>("UserName")->setText(QStringLiteral("ann"));
        w<QLineEdit>("PassWord")->setText(QStringLiteral("secret"));
    }
    bool signInEnabled() const { return w<QAbstractButton>("SignIn")->isEnabled(); }
};

const char* const driveControls[] = {
    "PageControl1", "PanLeft", "PanRight",          "TiltUp",         "TiltDown", "Center", "panBar",  "tiltBar", "M1",
    "M2",           "M3",      "adminOptionButton", "mastControlBar", "mast1",    "mast2",  "Button4", "Image1"};

} // namespace

// A sign-in attempt through the window: its keys, the robot's answers and calls, and how each
// attempt ends ready for the next one.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void enterKeySignsIn_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("UserName") << "UserName";
        QTest::newRow("PassWord") << "PassWord";
        QTest::newRow("ListBox1") << "ListBox1";
    }
    void enterKeySignsIn()
    {
        QFETCH(QString, control);
        SignInWindow f;
        QTest::keyClick(f.w(control.toLatin1().constData()), Qt::Key_Return);
        QCOMPARE(f.writes().size(), 1);
    }

    // Every attempt that ends without a session leaves the sign-in ready for the next one and a
    // kept status that says what went wrong; the next Sign In then runs the whole road again.
    void attemptEndsReadyForTheNext_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::newRow("no answer") << "no answer"
                                   << "VelmoraBot did not respond, check VelmoraBot";
        QTest::newRow("busy") << "busy"
                              << "Busy - Try Again";
        QTest::newRow("accepted, no call") << "no call"
                                           << "VelmoraBot did not call, check VelmoraBot";
        // Someone else's call is left alone.
        QTest::newRow("another caller's call") << "other caller"
                                               << "VelmoraBot did not call, check VelmoraBot";
        QTest::newRow("call rang unanswered") << "unanswered"
                                              << "Call Failed - the call was not answered";
        QTest::newRow("robot gone before its answer") << "gone before answer"
                                                      << "VelmoraBot connection lost. Try again.";
        QTest::newRow("robot gone before its call") << "gone before call"
                                                    << "VelmoraBot connection lost. Try again.";
        QTest::newRow("robot hung up while ringing") << "hung up"
                                                     << "Call ended by VelmoraBot";
        QTest::newRow("operator declined the call") << "declined"
                                                    << "Call declined";
    }
    void attemptEndsReadyForTheNext()
    {
        QFETCH(QString, how);
        SignInWindow f;
        const QString app = QStringLiteral("labapp");
        f.form->signIn().SignInClick();
        if (how != QLatin1String("no answer") && how != QLatin1String("busy") &&
            how != QLatin1String("gone before answer")) {
            f.receive(QStringLiteral("AUTH:1:80:FALSE:x1y2ff123"));
            QCOMPARE(f.status(), QStringLiteral("Waking Up"));
            QVERIFY(f.form->timers().startTimer.isActive());
            // Its call is expected from now on.
            QCOMPARE(f.link->acceptedCaller, SessionFixture::robot);
        }
        if (how == QLatin1String("no answer")) {
            f.form->signIn().Timer3Timer();
        } else if (how == QLatin1String("busy")) {
            emit f.link->applicationDatagram(app, QStringLiteral("s1"), QStringLiteral("BUSY"));
        } else if (how == QLatin1String("no call")) {
            f.form->signIn().CallTimer();
        } else if (how == QLatin1String("other caller")) {
            f.link->addCall(QStringLiteral("friend@localhost"));
            f.form->signIn().CallTimer();
            QVERIFY(f.link->finishedCalls.isEmpty());
        } else if (how == QLatin1String("unanswered")) {
            const auto call = f.link->addCall(SessionFixture::robot);
            emit f.link->callStatusChanged(call, RobotLink::CallRinging); // auto answer is off
            QCOMPARE(f.status(), QStringLiteral("Calling..."));
            f.form->signIn().CallTimer();
            QCOMPARE(f.link->finishedCalls, QList<RobotLink::CallId>{call});
            emit f.link->callStatusChanged(call, RobotLink::CallFinished);
        } else if (how.startsWith(QLatin1String("gone"))) {
            f.link->appStreams[app].clear();
            emit f.link->applicationStreams(app, {});
        } else if (how == QLatin1String("declined")) {
            const auto call = f.link->addCall(SessionFixture::robot);
            emit f.link->callStatusChanged(call, RobotLink::CallRinging); // auto answer is off
            QVERIFY(f.form->ringingWindow()->isVisible());
            f.form->ringingWindow()->findChild<QAbstractButton*>(QStringLiteral("declineButton"))->click();
            QCOMPARE(f.link->finishedCalls, QList<RobotLink::CallId>{call});
            emit f.link->callStatusChanged(call, RobotLink::CallFinished);
        } else if (how == QLatin1String("hung up")) {
            const auto call = f.link->addCall(SessionFixture::robot);
            emit f.link->callStatusChanged(call, RobotLink::CallRinging);
            f.link->calls[0].finished = true;
            emit f.link->callStatusChanged(call, RobotLink::CallFinished);
        }
        QTEST(f.status(), "status");
        QVERIFY(!f.form->timers().statusBarTimer.isActive());
        QVERIFY(!f.form->timers().Timer3.isActive());
        QVERIFY(!f.form->timers().startTimer.isActive());
        QVERIFY(f.signInEnabled());
        QCOMPARE(f.w<QAbstractButton>("SignIn")->text(), QStringLiteral("Sign In"));
        QVERIFY(!f.state.sessionAuthorized);
        QVERIFY(!f.form->keyPreview());
        QVERIFY(f.boxes.boxes.isEmpty());
        // No call is taken until the robot accepts the next sign-in.
        QVERIFY(f.link->acceptedCaller.isEmpty());
        QCOMPARE(f.state.robotCall, 0);
        QVERIFY(!f.form->ringingWindow()->isVisible());

        // The next attempt: the robot accepts again and its call is awaited again.
        f.form->signIn().SignInClick();
        QCOMPARE(f.writes().last(), QStringLiteral("Uann:secret:1.66:50:1000"));
        QCOMPARE(f.status(), QStringLiteral("Connecting"));
        f.receive(QStringLiteral("AUTH:1:80:FALSE:x1y2ff123"));
        QCOMPARE(f.status(), QStringLiteral("Waking Up"));
        QVERIFY(f.form->timers().startTimer.isActive());
    }

    // The robot's call takes the window into the drive view and back; another caller's call puts
    // the drive controls out of use until the robot's call resumes.
    void robotCallDrivesTheWindow()
    {
        SessionFixture f("Logging:TRUE\nmastMute:TRUE\nautoAnswer:TRUE\nAlwaysontop:TRUE\n");
        f.session();
        f.form->show();
        auto controlsEnabled = [&f] {
            for (const char* name : driveControls)
                if (!f.w(name)->isEnabled())
                    return false;
            return true;
        };
        f.receive(QStringLiteral("AUTH:1:80:TRUE:x1y2ff123:20"));
        const auto robotCall = f.link->addCall(SessionFixture::robot, QStringLiteral("Lab Robot"));
        emit f.link->callStatusChanged(robotCall, RobotLink::CallInProgress);
        QVERIFY(f.form->keyPreview());
        QVERIFY(f.form->timers().cameraTimer.isActive());
        QVERIFY(f.form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(controlsEnabled());

        const auto other = f.link->addCall(QStringLiteral("friend@localhost"));
        emit f.link->callStatusChanged(other, RobotLink::CallInProgress);
        QCOMPARE(f.status(), QStringLiteral("Call with VelmoraBot on hold. Disabling controller."));
        QVERIFY(!controlsEnabled());
        f.link->calls[1].finished = true;
        emit f.link->callStatusChanged(other, RobotLink::CallFinished);
        emit f.link->callStatusChanged(robotCall, RobotLink::CallInProgress);
        QVERIFY(controlsEnabled());

        f.form->signIn().DisconnectClick();
        QCOMPARE(f.link->finishedCalls, QList<RobotLink::CallId>{robotCall});
        f.link->calls[0].finished = true;
        emit f.link->callStatusChanged(robotCall, RobotLink::CallFinished);
        QCOMPARE(f.status(), QStringLiteral("Ready"));
        QVERIFY(!f.form->keyPreview());
        QVERIFY(!f.form->timers().cameraTimer.isActive());
        QVERIFY(!f.form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(f.link->deletedApps, QStringList{SessionFixture::app});
    }

    // The robot calls again from its other camera while a probe is out: the auto-answer pause
    // holds the whole window, so no answer can be read meanwhile and the next drive tick must
    // not take the robot for stalled. Time with the window running still counts.
    void autoAnswerPauseIsNoStall()
    {
        SessionFixture f;
        f.session();
        f.form->show();
        f.receive(QStringLiteral("AUTH:1:80:TRUE:x1y2ff123:20"));
        const auto first = f.link->addCall(SessionFixture::robot);
        emit f.link->callStatusChanged(first, RobotLink::CallInProgress);
        QVERIFY(f.form->keyPreview());
        f.form->drivePad().Timer1Timer();
        QVERIFY(f.writes().contains(QStringLiteral("PING")));

        f.state.switchingCamera = true;
        f.link->calls[0].finished = true;
        emit f.link->callStatusChanged(first, RobotLink::CallFinished);
        f.duringWait = [&f] { f.clock.advanceMs(1500); };
        const auto second = f.link->addCall(SessionFixture::robot);
        emit f.link->callStatusChanged(second, RobotLink::CallRinging);
        QCOMPARE(f.waits, QList<int>{1500});
        QVERIFY(f.state.callActive);

        f.form->drivePad().Timer1Timer();
        QVERIFY(!f.state.linkStalled);
        f.clock.advanceMs(1000); // the whole drive time-out with the window running
        f.form->drivePad().Timer1Timer();
        QVERIFY(!f.state.linkStalled);
        f.clock.advanceMs(1);
        f.form->drivePad().Timer1Timer();
        QVERIFY(f.state.linkStalled);
    }

    // With "Remember Me" the robot list keeps the login the sign-in used.
    void signInRemembersTheLogin()
    {
        SignInWindow f;
        f.w<QCheckBox>("CheckBox1")->setChecked(true);
        f.form->signIn().SignInClick();
        QCOMPARE(f.writes(), QStringList{QStringLiteral("Uann:secret:1.66:50:1000")});
        QVERIFY(f.dir.read(QStringLiteral("velmorabot.ini")).contains("Lab,labapp,labbot@localhost,ann,secret"));
    }
};

QTEST_MAIN(TestSession)
#include "tst_session.moc"
