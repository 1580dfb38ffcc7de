#include "link/EmbeddedServer.h"
#include "link/XmppLink.h"
#include "shell/Clock.h"
#include "shell/ControllerState.h"
#include "shell/SignIn.h"
#include "shell/StatusLine.h"
#include "shell/Unit2.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

// The controller against the simulated robot over an XMPP server in this process: the whole
// road from Sign In to hang-up, through the real link.
class TestSessionE2E : public QObject
{
    Q_OBJECT

    struct World
    {
        static inline const QString robotJid = QStringLiteral("robot@localhost");

        explicit World(RobotBrain::Faults faults = {})
        {
            server.addAccount(QStringLiteral("robot"), QStringLiteral("robotpw"));
            server.addAccount(QStringLiteral("operator"), QStringLiteral("operator"));
            if (!server.listen())
                qFatal("no port for the server");
            dir.write(QStringLiteral("Settings.ini"),
                      "Logging:TRUE\nautoAnswer:TRUE\nspeedToMute:5\ndriveTimeOut:1000\nmastMute:FALSE\n");
            dir.write(QStringLiteral("velmorabot.ini"), "#LastSelected:1\nLab,robot@localhost,robot@localhost,,,"
                                                        "30:30:30:30:30:30,0:0:0\n");
            dir.write(QStringLiteral("link.ini"),
                      QStringLiteral("[account]\njid=operator@localhost\npassword=operator\n"
                                     "host=127.0.0.1\nport=%1\ntls=disabled\n")
                          .arg(server.port())
                          .toUtf8());
            brain.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), true}});
            brain.setFaults(faults);
            connect(&brain, &RobotBrain::logged, [this](const QString& line) { robotLog << line; });
            QSignalSpy online(&robot, &SimRobot::loggedIn);
            robot.start(robotJid, QStringLiteral("robotpw"), QStringLiteral("127.0.0.1"), server.port());
            if (!online.wait(5000))
                qFatal("the simulated robot did not log in");

            TForm2Options options;
            options.dpi = 96;
            options.activateRunningInstance = [](const QString&) { return false; };
            options.blockingWait = [](int) { QThread::msleep(20); };
            form = std::make_unique<TForm2>(
                state, boxes, clock, [](int) {},
                [] { return std::unique_ptr<RobotLink>(std::make_unique<XmppLink>()); }, options);
            form->setUpdateCheck([] {});
            if (!form->FormCreate())
                qFatal("FormCreate failed");
            connect(form.get(), &TForm2::statusDisplayed, [this](const QString& text) { statuses << text; });
            form->findChild<QLineEdit*>(QStringLiteral("UserName"))->setText(QStringLiteral("demo"));
            form->findChild<QLineEdit*>(QStringLiteral("PassWord"))->setText(QStringLiteral("demo"));
            form->show();
        }
        ~World()
        {
            form.reset();
            state.skypeLink.reset();
        }

        QString status() { return form->statusLine().caption(); }
        bool robotReceived(const QString& text) const
        {
            for (const QString& line : robotLog)
                if (line.endsWith(QStringLiteral("< ") + text))
                    return true;
            return false;
        }

        TempWorkDir dir;
        EmbeddedServer server;
        Clock clock;
        RobotBrain brain{clock};
        SimRobot robot{brain};
        ControllerState state;
        MessageBoxRecorder boxes;
        std::unique_ptr<TForm2> form;
        QStringList statuses;
        QStringList robotLog;
    };

private slots:
    void signInDriveAndHangUp()
    {
        World w;
        w.form->signIn().SignInClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.form->keyPreview(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("Connected"), 3000);
        QVERIFY(w.robotReceived(QStringLiteral("Udemo:demo:1.66:50:1000")));
        QVERIFY(w.boxes.boxes.isEmpty());
        QVERIFY(w.state.robotConnected);
        QVERIFY(w.state.isAdmin);
        // The road: attach, connect, the robot's call, the drive view. "Waking Up" shows only when
        // the robot's answer is handled before its call has come in.
        QStringList statuses = w.statuses;
        statuses.removeAll(QStringLiteral("Waking Up"));
        const QStringList road{QStringLiteral("Connecting to Skype"), QStringLiteral("Connecting"),
                               QStringLiteral("Calling..."), QStringLiteral("Connected")};
        int at = 0;
        for (const QString& text : statuses)
            if (at < road.size() && text == road[at])
                ++at;
        QVERIFY2(at == road.size(), qPrintable(w.statuses.join(QStringLiteral(" | "))));

        w.form->signIn().DisconnectClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.form->keyPreview(), 5000);
        QCOMPARE(w.status(), QStringLiteral("Ready"));
        QVERIFY(!w.state.robotConnected);
        QVERIFY(w.form->findChild<QWidget*>(QStringLiteral("SignIn"))->isEnabled());
    }

    void acceptedWithoutACall()
    {
        World w{RobotBrain::NoCall};
        w.form->signIn().SignInClick();
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("Waking Up"), 5000);
        QVERIFY(w.form->timers().startTimer.isActive());
        QVERIFY(!w.form->timers().Timer3.isActive());
        QVERIFY(w.state.sessionAuthorized);
        // The 20-second wait for the call, run at once.
        w.form->signIn().CallTimer();
        QVERIFY(!w.form->timers().startTimer.isActive());
        QVERIFY(w.form->findChild<QWidget*>(QStringLiteral("SignIn"))->isEnabled());
        QVERIFY(!w.form->keyPreview());
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << int(RobotBrain::WrongPassword) << "Login Error"
                                        << "Username/Password Error";
        QTest::newRow("version mismatch")
            << int(RobotBrain::VersionMismatch) << "Error"
            << "Current VelmoraBot Controller version not compatible with Robot Application\r\nUpgrade to the latest "
               "version";
    }
    void refusedSignIn()
    {
        QFETCH(int, fault);
        World w{RobotBrain::Faults(fault)};
        w.form->signIn().SignInClick();
        QTRY_COMPARE_WITH_TIMEOUT(w.boxes.boxes.size(), 1, 5000);
        QTEST(w.boxes.boxes[0].caption, "caption");
        QTEST(w.boxes.boxes[0].text, "text");
        QVERIFY(!w.form->keyPreview());
        QVERIFY(!w.form->timers().Timer3.isActive());
        QVERIFY(w.form->findChild<QWidget*>(QStringLiteral("SignIn"))->isEnabled());
    }
};

QTEST_MAIN(TestSessionE2E)
#include "tst_session_e2e.moc"
