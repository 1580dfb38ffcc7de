/*
 * Checks the sign-in part of the controller against a fake link, from a click on the sign-in
 * button to the session's end. Each test builds a SignInFixture, which wires a SignInControl to
 * real Qt widgets, the PartFixture timers, clock and log, and hooks that only record what they are
 * asked. The link comes from FakeLinkFactory, which runs prepareLink on each link it makes, so a
 * test replaces prepareLink before calling SignInClick to script attach, create and connect.
 * Afterwards the test reads the link, message boxes, status line, log and recorded hooks, calling
 * deleteReleased first when it checks that the link was let go.
 */
#include "core/ELinkError.h"
#include "link/OperatorWords.h"
#include "shell/PartFixture.h"
#include "shell/SignIn.h"

#include <QLineEdit>
#include <QListWidget>
#include <QtTest>

namespace {

// Operator texts as QString, to compare with message-box texts and status lines.
const QString notRunning = QLatin1String(OperatorWords::noAccount);
const QString notLoggedIn = QLatin1String(OperatorWords::notLoggedIn);
const QString timeoutText = QLatin1String(OperatorWords::serverTimeout);
const QString exitingText = QLatin1String(OperatorWords::serverUnreachableExit);
const QString deniedText = QLatin1String(OperatorWords::accessRefused);

// The link the sign-in creates: attach succeeds with the success status raised inside the wait,
// and the connect opens the robot's stream and reports it.
void behaveLikeAClient(FakeLink& link)
{
    // The success status is emitted from inside the attach call, before it returns, so the sign-in
    // already sees it when its wait ends.
    link.onAttach = [&link](int) { emit link.attachmentStatusChanged(RobotLink::AttachSuccess); };
    // The connect adds the application's stream and reports it, which is what the sign-in waits
    // for before writing its sign-in message.
    link.onConnect = [&link](const QString& app, const QString& user) {
        link.addStream(app);
        emit link.applicationConnecting(app, {user});
    };
}

// The sign-in on the controls it uses, with the robot "Lab" listed and selected; what it asks of
// the rest of the controller is recorded.
struct SignInFixture : PartFixture, FakeLinkFactory
{
    // With listed false the robot list stays empty and botCount is 0, which is the "empty list"
    // refusal case.
    explicit SignInFixture(bool listed = true)
    {
        state.speedToMute = 5;
        // This value is the last field of the expected message "Uann:secret:1.66:50:1000".
        state.driveTimeOut = 1000;
        if (listed) {
            ListBox1->addItem(QStringLiteral("Lab"));
            ListBox1->setCurrentRow(0);
        } else {
            state.botCount = 0;
        }
        UserName->setText(QStringLiteral("ann"));
        PassWord->setText(QStringLiteral("secret"));
        // revNo's text is sent as the third field of the sign-in message.
        revNo->setText(QStringLiteral("1.66"));

        // The control works on the fixture's own widgets and the PartFixture timers, so tests can
        // inspect them directly afterwards.
        SignInControl::Widgets w;
        w.window = &window;
        w.ListBox1 = ListBox1;
        w.UserName = UserName;
        w.PassWord = PassWord;
        w.revNo = revNo;
        w.SignIn = SignIn;
        w.Disconnect = Disconnect;
        w.Timer3 = &Timer3;
        w.startTimer = &startTimer;
        SignInControl::Hooks hooks;
        // Each hook only records its call, so a test can assert what the sign-in asked of the rest
        // of the controller without any of it running.
        hooks.statusBarDisplay = [this](const QString& text, bool transient) {
            statusLine.statusBarDisplay(text, transient);
        };
        hooks.setCaption = [this](const QString& text) { statusLine.setCaption(text); };
        hooks.reloadBotFile = [this](int i) { reloads << i; };
        hooks.restart = [this] { ++restarts; };
        hooks.endProgram = [this] { exitCodes << 0; };
        hooks.inDriveView = [this] { return inDriveView; };
        hooks.robotLost = [this](const QString& reason) { lost << reason; };
        hooks.hangUpRequested = [this](bool requested) { hangUps << requested; };
        // The factory callback keeps the link the sign-in creates in link; the second callable
        // runs on each made link and records its call-status changes, so tests can check that link
        // events reach a handler.
        signIn = std::make_unique<SignInControl>(
            w, state, boxes, clock, sender, logFile, factory([this](FakeLink* made) { link = made; }),
            [this](RobotLink& made) {
                QObject::connect(&made, &RobotLink::callStatusChanged, [this](RobotLink::CallId call, int status) {
                    callStatuses << qMakePair(call, status);
                });
            },
            hooks);
        // Without connectWidgets, Disconnect->click() in the disconnect test would not reach
        // DisconnectClick.
        signIn->connectWidgets();
        // Set last, as the default; tests that need other link behaviour overwrite it before
        // SignInClick.
        prepareLink = behaveLikeAClient;
    }

    bool signInEnabled() const { return SignIn->isEnabled(); }

    // The widgets are children of window, which owns and deletes them.
    QListWidget* ListBox1 = new QListWidget(&window);
    QLineEdit* UserName = new QLineEdit(&window);
    QLineEdit* PassWord = new QLineEdit(&window);
    QLabel* revNo = new QLabel(&window);
    QPushButton* Disconnect = new QPushButton(&window);
    std::unique_ptr<SignInControl> signIn;

    // Returned by the inDriveView hook; the "server in drive view" case sets it.
    bool inDriveView = false;
    QList<int> reloads;
    int restarts = 0;
    QList<int> exitCodes;
    QStringList lost;
    QList<bool> hangUps;
    QList<QPair<RobotLink::CallId, int>> callStatuses;
};

} // namespace

// Each slot drives the sign-in through one path and checks the widgets, the link, the boxes and
// the hooks afterwards.
class TestSignIn : public QObject
{
    Q_OBJECT

private slots:
    void signInSendsTheCredentials()
    {
        SignInFixture f;
        // With the default link, attach, create and connect all succeed inside this one call.
        f.signIn->SignInClick();
        QVERIFY(f.link);
        // One attach, with protocol 5; availableReattaches shows when a second one with 8 follows.
        QCOMPARE(f.link->attachProtocols, QList<int>{5});
        QCOMPARE(f.link->createdApps, QStringList{QStringLiteral("labapp")});
        QCOMPARE(f.link->connects.size(), 1);
        // The robot's address the connect goes to, as the link recorded it.
        QCOMPARE(f.link->connects[0].second, QStringLiteral("labbot@localhost"));
        // The call's picture is titled as the robot is listed.
        QCOMPARE(f.link->robotDescription, QStringLiteral("Lab"));
        // The message is "U" followed by user, password, revNo, a speed field and the drive
        // time-out, separated by ":".
        QCOMPARE(f.writes(), QStringList{QStringLiteral("Uann:secret:1.66:50:1000")});
        QCOMPARE(f.status(), QStringLiteral("Connecting"));
        // Timer3 runs while the robot's answer is awaited; Timer3Timer is what fires when it does
        // not come.
        QVERIFY(f.Timer3.isActive());
        QVERIFY(!f.signInEnabled());
        QVERIFY(f.state.skypeAttached);
        QCOMPARE(f.state.activeAppName, QStringLiteral("labapp"));
        // The entry takes the login and the robot list is written and read back.
        QCOMPARE(f.state.botList[0].userName, QStringLiteral("ann"));
        QCOMPARE(f.state.botList[0].password, QStringLiteral("secret"));
        // The reload hook got -1 and row 0 was stored as lastSelected 1.
        QCOMPARE(f.reloads, QList<int>{-1});
        QCOMPARE(f.state.lastSelected, 1);
        // The link's events reach their handlers.
        emit f.link->callStatusChanged(f.link->addCall(PartFixture::robot), RobotLink::CallRinging);
        QCOMPARE(f.callStatuses.size(), 1);
    }

    // Texts that look like field prompts are not treated as empty: they are sent as typed.
    void promptsCountAsCredentials()
    {
        SignInFixture f;
        f.UserName->setText(QStringLiteral("Username"));
        f.PassWord->setText(QStringLiteral("********"));
        f.signIn->SignInClick();
        QCOMPARE(f.writes(), QStringList{QStringLiteral("UUsername:********:1.66:50:1000")});
    }

    void refusedBeforeTheLink_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("box");
        // Value for the listed column in every row but the first.
        const bool one = true;
        QTest::newRow("empty list") << false << "ann"
                                    << "pw" << true
                                    << "Add a VelmoraBot to the VelmoraBot contact list before signing in";
        // Each row is refused before any link exists, with one error box naming what to correct.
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
        // The password check uses the same words as the user check.
        QTest::newRow("colon in password")
            << one << "ann"
            << "p:w" << true << "A Username or Password cannot contain \":\".\r\nCorrect it and try again.";
    }
    void refusedBeforeTheLink()
    {
        QFETCH(bool, listed);
        SignInFixture f(listed);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, select);
        f.UserName->setText(user);
        f.PassWord->setText(password);
        // The list keeps its item but has no selection, which is the "no selection" case.
        if (!select)
            f.ListBox1->clearSelection();
        f.signIn->SignInClick();
        // Exactly one box: the checks stop at the first failing one.
        QCOMPARE(f.boxes.boxes.size(), 1);
        QTEST(f.boxes.boxes[0].text, "box");
        QCOMPARE(f.boxes.boxes[0].caption, QStringLiteral("Error"));
        QCOMPARE(int(f.boxes.boxes[0].icon), int(MessageBoxes::Icon::Error));
        // linksCreated 0 shows the refusal came before the link factory was asked.
        QCOMPARE(f.linksCreated, 0);
        QVERIFY(f.signInEnabled());
    }

    void linkCannotStart_data()
    {
        QTest::addColumn<bool>("failCreate");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("box");
        // Both rows mark the client as not running; with failCreate set the create failure is the
        // one reported, with its own caption and a log line.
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
        f.signIn->SignInClick();
        // Deletes what the sign-in released, so link reads null below when it was given back.
        f.deleteReleased();
        QCOMPARE(f.boxes.boxes.size(), 1);
        QTEST(f.boxes.boxes[0].caption, "caption");
        QTEST(f.boxes.boxes[0].text, "box");
        QVERIFY(!f.state.skypeLink);
        QVERIFY(!f.link); // released
        // Every failed start ends with this status and the sign-in button enabled again.
        QCOMPARE(f.status(), QStringLiteral("Error. Try again."));
        QVERIFY(f.signInEnabled());
        QCOMPARE(f.log().contains(QLatin1String(OperatorWords::linkNotCreatedLog)), failCreate);
    }

    void attachFailures_data()
    {
        // Each failing attach advances the fake clock by this many seconds before throwing.
        QTest::addColumn<int>("seconds"); // how long each failing attach takes
        // -100 means no attachment status is emitted during the attach.
        QTest::addColumn<int>("statusDuringAttach");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QList<int>>("exits");
        QTest::addColumn<int>("attempts");
        // A quick failure means "not logged in" and no retry; two 15-second time-outs give a
        // second attempt, then the exit notice and one endProgram call (recorded as 0).
        QTest::newRow("quick failure") << 1 << -100 << QStringList{notLoggedIn} << QList<int>{} << 1;
        QTest::newRow("two time-outs") << 15 << -100 << QStringList{timeoutText, exitingText} << QList<int>{0} << 2;
        // Only the seconds field of the elapsed time counts: 61 s reads as 1 s.
        QTest::newRow("61 seconds") << 61 << -100 << QStringList{notLoggedIn} << QList<int>{} << 1;
        // A refusal raised during the attach wins over the elapsed time: one attempt, the refusal
        // text.
        QTest::newRow("refused by the server")
            << 15 << int(RobotLink::AttachRefused) << QStringList{deniedText} << QList<int>{} << 1;
        // An unknown status during the attach shows the lost-server text, then the time-out text,
        // without a second attempt.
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
        // The fake attach records the protocol, optionally reports a status, lets time pass and
        // then throws like a failing link.
        f.prepareLink = [&](FakeLink& link) {
            link.onAttach = [&, seconds, statusDuringAttach](int protocol) {
                protocols << protocol;
                if (statusDuringAttach != -100)
                    emit link.attachmentStatusChanged(statusDuringAttach);
                f.clock.advanceMs(seconds * 1000);
                throw ELinkError(QStringLiteral("attach failed"));
            };
        };
        f.signIn->SignInClick();
        f.deleteReleased();
        QTEST(f.boxes.texts(), "boxes");
        QTEST(f.exitCodes, "exits");
        QTEST(int(protocols.size()), "attempts");
        // The link's own reason is in the log, once an attempt.
        QCOMPARE(f.log().count(QStringLiteral(" : attach failed\r\n")), protocols.size());
        QVERIFY(!f.state.skypeAttached);
        QCOMPARE(f.status(), QStringLiteral("Error. Try again."));
        QVERIFY(f.signInEnabled());
        // No sign-in message is written when the attach never succeeds.
        QVERIFY(f.writes().isEmpty());
    }

    // A link account that cannot be used is neither "not logged in" nor a time-out: the box and
    // the log say what to correct, and there is no second attempt.
    void unusableAccountSaysWhatToCorrect()
    {
        // ELinkAccountError is handled apart from ELinkError: even after 15 seconds it is neither
        // a time-out nor retried.
        SignInFixture f;
        int attempts = 0;
        f.prepareLink = [&](FakeLink& link) {
            link.onAttach = [&](int) {
                ++attempts;
                f.clock.advanceMs(15000);
                throw ELinkAccountError(QStringLiteral("link.ini: port \"abc\" is not a port number (1 to 65535)"));
            };
        };
        f.signIn->SignInClick();
        f.deleteReleased();
        QCOMPARE(attempts, 1);
        // The box wraps the error's own text between a fixed first line and a closing request to
        // correct it.
        QCOMPARE(f.boxes.texts(),
                 QStringList{"The link account cannot be used:\r\nlink.ini: port \"abc\" is not a port "
                             "number (1 to 65535)\r\nCorrect it and try again."});
        QVERIFY(f.log().contains(" : link.ini: port \"abc\" is not a port number (1 to 65535)\r\n"));
        QVERIFY(!f.state.skypeLink);
        // An unusable account does not end the program.
        QVERIFY(f.exitCodes.isEmpty());
        QCOMPARE(f.status(), QStringLiteral("Error. Try again."));
        QVERIFY(f.signInEnabled());
    }

    // Only the drive time-outs the settings tab offers go to the robot; anything else is sent as
    // the nearest end of that range, and logged.
    void driveTimeOutHeldInRange_data()
    {
        // setting is what the state holds; sent is what must appear as the message's last field.
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("sent");
        // 0, -5 and 499 are all raised to 500; 60000 is lowered to 1000; 500, 750 and 1000 pass
        // unchanged.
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
        f.signIn->SignInClick();
        QCOMPARE(f.writes(), QStringList{QStringLiteral("Uann:secret:1.66:50:%1").arg(sent)});
        const QString logged =
            QStringLiteral(" : Drive time-out %1 ms is outside 500..1000 ms: sending %2 ms\r\n").arg(setting).arg(sent);
        // The log line appears only when the value was changed, for example 499 becomes 500 and is
        // logged, 750 is not.
        QCOMPARE(f.log().contains(logged), setting != sent);
        // Only the sent value is held in range; state.driveTimeOut keeps the value it had.
        QCOMPARE(f.state.driveTimeOut, setting); // the setting itself stays as the file has it
    }

    void timeoutThenSuccess()
    {
        SignInFixture f;
        int attempts = 0;
        // The first attach takes 20 s and throws; the second succeeds, so exactly one time-out box
        // is shown and the sign-in still completes.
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
        f.signIn->SignInClick();
        QCOMPARE(f.boxes.texts(), QStringList{timeoutText});
        QCOMPARE(f.writes().size(), 1);
    }

    void availableReattaches()
    {
        SignInFixture f;
        QList<int> protocols;
        // An "available" status on protocol 5 makes the sign-in attach again with protocol 8,
        // which succeeds.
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
        f.signIn->SignInClick();
        QCOMPARE(protocols, (QList<int>{5, 8}));
        QCOMPARE(f.writes().size(), 1);
    }

    void applicationCannotBeCreated()
    {
        SignInFixture f;
        f.prepareLink = [](FakeLink& link) {
            behaveLikeAClient(link);
            // With "create" failing the application stream cannot be made: a box, a log line, and
            // the link released.
            link.failing << QStringLiteral("create");
        };
        f.signIn->SignInClick();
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
            // A failing connect is only logged: no box, and Timer3 keeps waiting for the robot.
            link.failing << QStringLiteral("connect");
        };
        f.signIn->SignInClick();
        QVERIFY(f.log().contains(QLatin1String("Connection to application stream error")));
        QVERIFY(f.Timer3.isActive());
        QVERIFY(f.boxes.boxes.isEmpty());
    }

    void busyDatagram()
    {
        SignInFixture f;
        f.signIn->SignInClick();
        // A datagram other than BUSY leaves the wait running.
        emit f.link->applicationDatagram(QStringLiteral("labapp"), QStringLiteral("s1"), QStringLiteral("HELLO"));
        QVERIFY(f.Timer3.isActive());
        emit f.link->applicationDatagram(QStringLiteral("labapp"), QStringLiteral("s1"), QStringLiteral("BUSY"));
        // BUSY ends the wait at once instead of letting Timer3 run out.
        QVERIFY(!f.Timer3.isActive());
        QCOMPARE(f.status(), QStringLiteral("Busy - Try Again"));
        // The status bar timer is not running, so "Busy - Try Again" is not cleared on its own.
        QVERIFY(!f.statusBarTimer.isActive()); // kept
        QVERIFY(f.signInEnabled());
        // One restart request, as for the no-answer time-out below.
        QCOMPARE(f.restarts, 1);
    }

    void secondStreamIsTurnedAway()
    {
        SignInFixture f;
        f.signIn->SignInClick();
        // A second stream on the same application, from another peer.
        const QString second = f.link->addStream(QStringLiteral("labapp"), QStringLiteral("intruder"));
        // Reporting the application's streams makes the sign-in look at all of them, the first
        // from the connect and this second one.
        emit f.link->applicationStreams(QStringLiteral("labapp"), f.link->appStreams.value(QStringLiteral("labapp")));
        QCOMPARE(f.link->writes.last().stream, second);
        QCOMPARE(f.link->writes.last().text, QStringLiteral("BUSY"));
        // The newcomer is told BUSY and disconnected, leaving the robot's own stream as the only
        // one.
        QCOMPARE(f.link->disconnected, QList<RobotLink::StreamId>{second});
        QCOMPARE(f.link->appStreams.value(QStringLiteral("labapp")).size(), 1);
    }

    void streamDropDuringWifiSwitch()
    {
        SignInFixture f;
        f.signIn->SignInClick();
        // An empty stream list while wifiSwitching is set is handled as the end of a switch, not
        // as a lost robot.
        f.state.wifiSwitching = true;
        f.state.pingAnswered = false;
        emit f.link->applicationStreams(QStringLiteral("labapp"), {});
        QVERIFY(f.state.pingAnswered);
        QVERIFY(!f.state.wifiSwitching);
    }

    void noAnswerTimeout()
    {
        SignInFixture f;
        f.signIn->SignInClick();
        // Called directly, as if the robot's answer never came before Timer3 ran out.
        f.signIn->Timer3Timer();
        QCOMPARE(f.status(), QStringLiteral("VelmoraBot did not respond, check VelmoraBot"));
        // The button is back to "Sign In" and enabled, ready for another attempt.
        QCOMPARE(f.SignIn->text(), QStringLiteral("Sign In"));
        QVERIFY(!f.Timer3.isActive());
        QVERIFY(f.signInEnabled());
        QCOMPARE(f.restarts, 1);
    }

    // The robot's stream or the link going away ends the session or the attempt at once, with the
    // reason the operator is shown.
    void robotGoneEndsTheSession_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("lost");
        // A stream lost during an active call reports a failed call; while Timer3 waits it reports
        // a lost connection; otherwise nothing.
        QTest::newRow("stream lost in the call") << "stream in call" << QStringList{"Call Failed - No Response"};
        QTest::newRow("stream lost awaiting the answer")
            << "stream awaiting" << QStringList{"VelmoraBot connection lost. Try again."};
        QTest::newRow("stream lost, nothing awaited") << "stream idle" << QStringList{};
        // A server loss reports robotLost with an empty reason in the drive view or while
        // startTimer runs, and nothing when there is no session.
        QTest::newRow("server lost in the drive view") << "server in drive view" << QStringList{QString()};
        QTest::newRow("server lost awaiting the call") << "server awaiting" << QStringList{QString()};
        QTest::newRow("server lost, no session") << "server idle" << QStringList{};
    }
    void robotGoneEndsTheSession()
    {
        QFETCH(QString, how);
        SignInFixture f;
        f.signIn->SignInClick();
        // Timer3 is stopped so that only the row's own setup decides what counts as awaited.
        f.Timer3.stop();
        if (how == QLatin1String("stream in call"))
            f.state.robotConnected = f.state.callActive = true;
        if (how == QLatin1String("stream awaiting"))
            f.Timer3.start();
        if (how == QLatin1String("server in drive view"))
            f.inDriveView = true;
        if (how == QLatin1String("server awaiting"))
            f.startTimer.start();
        if (how.startsWith(QLatin1String("stream"))) {
            // PartFixture::app is the application name the sign-in created, so this empty list
            // means its stream has gone.
            emit f.link->applicationStreams(PartFixture::app, {});
            QVERIFY(f.boxes.boxes.isEmpty());
        } else {
            emit f.link->attachmentStatusChanged(RobotLink::AttachUnknown);
            QCOMPARE(f.boxes.texts(), QStringList{QLatin1String(OperatorWords::serverLost)});
            QVERIFY(!f.state.skypeLink);
        }
        QTEST(f.lost, "lost");
    }

    void disconnect()
    {
        SignInFixture f;
        // Before any sign-in there is no link: the attempt is logged as an error and a hang-up
        // without request is reported.
        f.signIn->DisconnectClick();
        QVERIFY(f.log().contains(QLatin1String("Error in Disconnect")));
        QCOMPARE(f.hangUps, QList<bool>{false});
        f.signIn->SignInClick();
        // Only the robot's call is hung up, not a call listed before it.
        f.link->addCall(QStringLiteral("stranger@localhost"));
        // The robot's call is the one state.robotCall names; Disconnect finishes only that one.
        const auto call = f.state.robotCall = f.link->addCall(PartFixture::robot);
        f.Disconnect->click();
        QCOMPARE(f.link->finishedCalls, QList<RobotLink::CallId>{call});
        // The call's end is then no failure to report.
        QCOMPARE(f.hangUps, (QList<bool>{false, true}));
    }
};

// One QApplication for the tests, since they use widgets.
QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
