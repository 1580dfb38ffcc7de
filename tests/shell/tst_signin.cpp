#include "link/OperatorWords.h"
#include "shell/SessionFixture.h"
#include "shell/SignIn.h"

#include <QtTest>

namespace {

const QString notRunning = QLatin1String(OperatorWords::noAccount);
const QString notLoggedIn = QLatin1String(OperatorWords::notLoggedIn);
const QString timeoutText = QLatin1String(OperatorWords::serverTimeout);
const QString exitingText = QLatin1String(OperatorWords::serverUnreachableExit);
const QString deniedText = QLatin1String(OperatorWords::accessRefused);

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

struct SignInFixture : SessionFixture
{
    SignInFixture(const QByteArray& robots = "#LastSelected:1\nLab,labapp,labbot@localhost,,,,\n")
        : SessionFixture("Logging:TRUE\nspeedToMute:5\ndriveTimeOut:1000\n", robots)
    {
        prepareLink = behaveLikeAClient;
        w<QLineEdit>("UserName")->setText(QStringLiteral("ann"));
        w<QLineEdit>("PassWord")->setText(QStringLiteral("secret"));
    }
    SignInControl& signIn() { return form->signIn(); }
    QString log() const { return QString::fromLatin1(dir.read(QStringLiteral("log.txt"))); }
    bool signInEnabled() const { return w<QAbstractButton>("SignIn")->isEnabled(); }
};

} // namespace

class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    void signInSendsTheCredentials()
    {
        SignInFixture f;
        f.w<QCheckBox>("CheckBox1")->setChecked(true);
        f.signIn().SignInClick();
        QVERIFY(f.link);
        QCOMPARE(f.link->attachProtocols, QList<int>{5});
        QCOMPARE(f.link->createdApps, QStringList{QStringLiteral("labapp")});
        QCOMPARE(f.link->connects.size(), 1);
        QCOMPARE(f.link->connects[0].second, QStringLiteral("labbot@localhost"));
        // The call's picture is titled as the robot is listed.
        QCOMPARE(f.link->robotDescription, QStringLiteral("Lab"));
        QCOMPARE(f.writes(), QStringList{QStringLiteral("Uann:secret:1.66:50:1000")});
        QCOMPARE(f.status(), QStringLiteral("Connecting"));
        QVERIFY(f.form->timers().Timer3.isActive());
        QVERIFY(!f.signInEnabled());
        QVERIFY(f.state.skypeAttached);
        QCOMPARE(f.state.activeAppName, QStringLiteral("labapp"));
        QVERIFY(f.dir.read(QStringLiteral("velmorabot.ini")).contains("Lab,labapp,labbot@localhost,ann,secret"));
    }

    void promptsCountAsCredentials()
    {
        SignInFixture f;
        f.w<QLineEdit>("UserName")->setText(QStringLiteral("Username"));
        f.w<QLineEdit>("PassWord")->setText(QStringLiteral("********"));
        f.signIn().SignInClick();
        QCOMPARE(f.writes(), QStringList{QStringLiteral("UUsername:********:1.66:50:1000")});
    }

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
        SignInFixture f;
        QTest::keyClick(f.w(control.toLatin1().constData()), Qt::Key_Return);
        QCOMPARE(f.writes().size(), 1);
    }

    void refusedBeforeTheLink_data()
    {
        QTest::addColumn<QByteArray>("robots");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("box");
        const QByteArray one = "#LastSelected:1\nLab,labapp,labbot@localhost,,,,\n";
        QTest::newRow("empty list") << QByteArray("#LastSelected:1\n") << "ann"
                                    << "pw" << true
                                    << "Add a VelmoraBot to the VelmoraBot contact list before signing in";
        QTest::newRow("no user") << one << ""
                                 << "pw" << true << "Enter a Username and Password before continuing";
        QTest::newRow("no password") << one << "ann"
                                     << "" << true << "Enter a Username and Password before continuing";
        QTest::newRow("no selection") << one << "ann"
                                      << "pw" << false << "No VelmoraBot selected";
        // ":" separates the sign-in message's fields: it would shift the rest of them.
        QTest::newRow("colon in user") << one << "a:b"
                                       << "pw" << true
                                       << "A Username or Password cannot contain \":\".\r\nCorrect it and try again.";
        QTest::newRow("colon in password")
            << one << "ann"
            << "p:w" << true << "A Username or Password cannot contain \":\".\r\nCorrect it and try again.";
    }
    void refusedBeforeTheLink()
    {
        QFETCH(QByteArray, robots);
        SignInFixture f(robots);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, select);
        f.w<QLineEdit>("UserName")->setText(user);
        f.w<QLineEdit>("PassWord")->setText(password);
        if (!select)
            f.w<QListWidget>("ListBox1")->clearSelection();
        f.signIn().SignInClick();
        QCOMPARE(f.boxes.boxes.size(), 1);
        QTEST(f.boxes.boxes[0].text, "box");
        QCOMPARE(f.boxes.boxes[0].caption, QStringLiteral("Error"));
        QCOMPARE(int(f.boxes.boxes[0].icon), int(MessageBoxes::Icon::Error));
        QCOMPARE(f.linksCreated, 0);
        QVERIFY(f.signInEnabled());
    }

    void linkCannotStart_data()
    {
        QTest::addColumn<bool>("failCreate");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("box");
        QTest::newRow("not running") << false << "Error" << notRunning;
        QTest::newRow("create error") << true << QString(QLatin1String(OperatorWords::linkErrorTitle))
                                      << QString(QLatin1String(OperatorWords::linkNotCreated));
    }
    void linkCannotStart()
    {
        SignInFixture f;
        QFETCH(bool, failCreate);
        f.failCreate = failCreate;
        f.clientRunning = false;
        f.signIn().SignInClick();
        f.deleteReleased();
        QCOMPARE(f.boxes.boxes.size(), 1);
        QTEST(f.boxes.boxes[0].caption, "caption");
        QTEST(f.boxes.boxes[0].text, "box");
        QVERIFY(!f.state.skypeLink);
        QVERIFY(!f.link); // released
        QCOMPARE(f.status(), QStringLiteral("Error. Try again."));
        QVERIFY(f.signInEnabled());
        QCOMPARE(f.log().contains(QLatin1String(OperatorWords::linkNotCreatedLog)), failCreate);
    }

    void attachFailures_data()
    {
        QTest::addColumn<int>("seconds"); // how long each failing attach takes
        QTest::addColumn<int>("statusDuringAttach");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QList<int>>("exits");
        QTest::addColumn<int>("attempts");
        QTest::newRow("quick failure") << 1 << -100 << QStringList{notLoggedIn} << QList<int>{} << 1;
        QTest::newRow("two time-outs") << 15 << -100 << QStringList{timeoutText, exitingText} << QList<int>{0} << 2;
        // Only the seconds field of the elapsed time counts: 61 s reads as 1 s.
        QTest::newRow("61 seconds") << 61 << -100 << QStringList{notLoggedIn} << QList<int>{} << 1;
        QTest::newRow("refused by the server")
            << 15 << int(RobotLink::AttachRefused) << QStringList{deniedText} << QList<int>{} << 1;
        QTest::newRow("status unknown") << 15 << int(RobotLink::AttachUnknown)
                                        << QStringList{QLatin1String(OperatorWords::serverLost), timeoutText}
                                        << QList<int>{} << 1;
    }
    void attachFailures()
    {
        QFETCH(int, seconds);
        QFETCH(int, statusDuringAttach);
        SignInFixture f;
        QList<int> protocols;
        f.prepareLink = [&](FakeLink& link) {
            link.onAttach = [&, seconds, statusDuringAttach](int protocol) {
                protocols << protocol;
                if (statusDuringAttach != -100)
                    emit link.attachmentStatusChanged(statusDuringAttach);
                f.clock.advanceMs(seconds * 1000);
                throw ELinkError(QStringLiteral("attach failed"));
            };
        };
        f.signIn().SignInClick();
        f.deleteReleased();
        QTEST(f.boxes.texts(), "boxes");
        QTEST(f.exitCodes, "exits");
        QTEST(int(protocols.size()), "attempts");
        QVERIFY(!f.state.skypeAttached);
        QCOMPARE(f.status(), QStringLiteral("Error. Try again."));
        QVERIFY(f.signInEnabled());
        QVERIFY(f.writes().isEmpty());
    }

    // A link account that cannot be used is neither "not logged in" nor a time-out: the box and
    // the log say what to correct, and there is no second attempt.
    void unusableAccountSaysWhatToCorrect()
    {
        SignInFixture f;
        int attempts = 0;
        f.prepareLink = [&](FakeLink& link) {
            link.onAttach = [&](int) {
                ++attempts;
                f.clock.advanceMs(15000);
                throw ELinkAccountError(QStringLiteral("link.ini: port \"abc\" is not a port number (1 to 65535)"));
            };
        };
        f.signIn().SignInClick();
        f.deleteReleased();
        QCOMPARE(attempts, 1);
        QCOMPARE(f.boxes.texts(),
                 QStringList{"The link account cannot be used:\r\nlink.ini: port \"abc\" is not a port "
                             "number (1 to 65535)\r\nCorrect it and try again."});
        QVERIFY(f.log().contains(" : link.ini: port \"abc\" is not a port number (1 to 65535)\r\n"));
        QVERIFY(!f.state.skypeLink);
        QVERIFY(f.exitCodes.isEmpty());
        QCOMPARE(f.status(), QStringLiteral("Error. Try again."));
        QVERIFY(f.signInEnabled());
    }

    // Only the drive time-outs the settings tab offers go to the robot; anything else is sent as
    // the nearest end of that range, and logged.
    void driveTimeOutHeldInRange_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("sent");
        QTest::newRow("empty settings file") << 0 << 500;
        QTest::newRow("negative") << -5 << 500;
        QTest::newRow("just below") << 499 << 500;
        QTest::newRow("low end") << 500 << 500;
        QTest::newRow("inside") << 750 << 750;
        QTest::newRow("high end") << 1000 << 1000;
        QTest::newRow("above") << 60000 << 1000;
    }
    void driveTimeOutHeldInRange()
    {
        QFETCH(int, setting);
        QFETCH(int, sent);
        SignInFixture f;
        f.state.driveTimeOut = setting;
        f.signIn().SignInClick();
        QCOMPARE(f.writes(), QStringList{QStringLiteral("Uann:secret:1.66:50:%1").arg(sent)});
        const QString logged =
            QStringLiteral(" : Drive time-out %1 ms is outside 500..1000 ms: sending %2 ms\r\n").arg(setting).arg(sent);
        QCOMPARE(f.log().contains(logged), setting != sent);
        QCOMPARE(f.state.driveTimeOut, setting); // the setting itself stays as the file has it
    }

    void timeoutThenSuccess()
    {
        SignInFixture f;
        int attempts = 0;
        f.prepareLink = [&](FakeLink& link) {
            behaveLikeAClient(link);
            link.onAttach = [&](int) {
                if (++attempts == 1) {
                    f.clock.advanceMs(20000);
                    throw ELinkError(QStringLiteral("timed out"));
                }
                emit link.attachmentStatusChanged(RobotLink::AttachSuccess);
            };
        };
        f.signIn().SignInClick();
        QCOMPARE(f.boxes.texts(), QStringList{timeoutText});
        QCOMPARE(f.writes().size(), 1);
    }

    void availableReattaches()
    {
        SignInFixture f;
        QList<int> protocols;
        f.prepareLink = [&](FakeLink& link) {
            behaveLikeAClient(link);
            link.onAttach = [&](int protocol) {
                protocols << protocol;
                if (protocol == 5)
                    emit link.attachmentStatusChanged(RobotLink::AttachAvailable);
                else
                    emit link.attachmentStatusChanged(RobotLink::AttachSuccess);
            };
        };
        f.signIn().SignInClick();
        QCOMPARE(protocols, (QList<int>{5, 8}));
        QCOMPARE(f.writes().size(), 1);
    }

    void applicationCannotBeCreated()
    {
        SignInFixture f;
        f.prepareLink = [](FakeLink& link) {
            behaveLikeAClient(link);
            link.failing << QStringLiteral("create");
        };
        f.signIn().SignInClick();
        f.deleteReleased();
        QCOMPARE(f.boxes.texts(), QStringList{QLatin1String(OperatorWords::streamNotCreated)});
        QVERIFY(f.log().contains(QLatin1String(OperatorWords::streamNotCreatedLog)));
        QVERIFY(!f.link);
        QVERIFY(f.signInEnabled());
    }

    void connectFailureIsLogged()
    {
        SignInFixture f;
        f.prepareLink = [](FakeLink& link) {
            behaveLikeAClient(link);
            link.failing << QStringLiteral("connect");
        };
        f.signIn().SignInClick();
        QVERIFY(f.log().contains(QLatin1String("Connection to application stream error")));
        QVERIFY(f.form->timers().Timer3.isActive());
        QVERIFY(f.boxes.boxes.isEmpty());
    }

    void busyDatagram()
    {
        SignInFixture f;
        f.signIn().SignInClick();
        emit f.link->applicationDatagram(QStringLiteral("labapp"), QStringLiteral("s1"), QStringLiteral("HELLO"));
        QVERIFY(f.form->timers().Timer3.isActive());
        emit f.link->applicationDatagram(QStringLiteral("labapp"), QStringLiteral("s1"), QStringLiteral("BUSY"));
        QVERIFY(!f.form->timers().Timer3.isActive());
        QCOMPARE(f.status(), QStringLiteral("Busy - Try Again"));
        QVERIFY(!f.form->timers().statusBarTimer.isActive()); // kept
        QVERIFY(f.signInEnabled());
        QCOMPARE(f.link->deletedApps, QStringList{QStringLiteral("labapp")});
    }

    void secondStreamIsTurnedAway()
    {
        SignInFixture f;
        f.signIn().SignInClick();
        const QString second = f.link->addStream(QStringLiteral("labapp"), QStringLiteral("intruder"));
        emit f.link->applicationStreams(QStringLiteral("labapp"), f.link->appStreams.value(QStringLiteral("labapp")));
        QCOMPARE(f.link->writes.last().stream, second);
        QCOMPARE(f.link->writes.last().text, QStringLiteral("BUSY"));
        QCOMPARE(f.link->disconnected, QList<RobotLink::StreamId>{second});
        QCOMPARE(f.link->appStreams.value(QStringLiteral("labapp")).size(), 1);
    }

    void streamDropDuringWifiSwitch()
    {
        SignInFixture f;
        f.signIn().SignInClick();
        f.state.wifiSwitching = true;
        f.state.pingAnswered = false;
        emit f.link->applicationStreams(QStringLiteral("labapp"), {});
        QVERIFY(f.state.pingAnswered);
        QVERIFY(!f.state.wifiSwitching);
    }

    void noAnswerTimeout()
    {
        SignInFixture f;
        f.signIn().SignInClick();
        f.signIn().Timer3Timer();
        QCOMPARE(f.status(), QStringLiteral("VelmoraBot did not respond, check VelmoraBot"));
        QCOMPARE(f.w<QAbstractButton>("SignIn")->text(), QStringLiteral("Sign In"));
        QVERIFY(!f.form->timers().Timer3.isActive());
        QVERIFY(f.signInEnabled());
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
    }
    void attemptEndsReadyForTheNext()
    {
        QFETCH(QString, how);
        SignInFixture f;
        const QString app = QStringLiteral("labapp");
        f.signIn().SignInClick();
        if (how != QLatin1String("no answer") && how != QLatin1String("busy") &&
            how != QLatin1String("gone before answer")) {
            f.receive(QStringLiteral("AUTH:1:80:FALSE:x1y2ff123"));
            QCOMPARE(f.status(), QStringLiteral("Waking Up"));
            QVERIFY(f.form->timers().startTimer.isActive());
        }
        if (how == QLatin1String("no answer")) {
            f.signIn().Timer3Timer();
        } else if (how == QLatin1String("busy")) {
            emit f.link->applicationDatagram(app, QStringLiteral("s1"), QStringLiteral("BUSY"));
        } else if (how == QLatin1String("no call")) {
            f.signIn().CallTimer();
        } else if (how == QLatin1String("other caller")) {
            f.link->addCall(QStringLiteral("friend@localhost"));
            f.signIn().CallTimer();
            QVERIFY(f.link->finishedCalls.isEmpty());
        } else if (how == QLatin1String("unanswered")) {
            const auto call = f.link->addCall(SessionFixture::robot);
            emit f.link->callStatusChanged(call, RobotLink::CallRinging); // auto answer is off
            QCOMPARE(f.status(), QStringLiteral("Calling..."));
            f.signIn().CallTimer();
            QCOMPARE(f.link->finishedCalls, QList<RobotLink::CallId>{call});
            emit f.link->callStatusChanged(call, RobotLink::CallFinished);
        } else if (how.startsWith(QLatin1String("gone"))) {
            f.link->appStreams[app].clear();
            emit f.link->applicationStreams(app, {});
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

        // The next attempt: the robot accepts again and its call is awaited again.
        f.signIn().SignInClick();
        QCOMPARE(f.writes().last(), QStringLiteral("Uann:secret:1.66:50:1000"));
        QCOMPARE(f.status(), QStringLiteral("Connecting"));
        f.receive(QStringLiteral("AUTH:1:80:FALSE:x1y2ff123"));
        QCOMPARE(f.status(), QStringLiteral("Waking Up"));
        QVERIFY(f.form->timers().startTimer.isActive());
    }

    void disconnect()
    {
        SignInFixture f;
        f.signIn().DisconnectClick();
        QVERIFY(f.log().contains(QLatin1String("Error in Disconnect")));
        f.signIn().SignInClick();
        const auto call = f.link->addCall(SessionFixture::robot);
        f.signIn().DisconnectClick();
        QCOMPARE(f.link->finishedCalls, QList<RobotLink::CallId>{call});
    }
};

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
