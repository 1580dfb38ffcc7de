#include "shell/SignIn.h"
#include "shell/StatusLine.h"
#include "support/E2eRig.h"

#include <QListWidget>
#include <QtTest>

#include <memory>

// The controller against the simulated robot over an XMPP server in this process: the whole
// road from Sign In to hang-up, through the real link.
class TestSessionE2E : public QObject
{
    Q_OBJECT

    struct World : E2eRig
    {
        explicit World(RobotBrain::Faults faults = {})
            : E2eRig({}, [faults](RobotBrain& robot) { robot.setFaults(faults); })
        {
            form = openController();
            connect(form.get(), &TForm2::statusDisplayed, [this](const QString& text) { statuses << text; });
        }

        QString status() { return form->statusLine().caption(); }
        bool robotReceived(const QString& text) const { return received(text) > 0; }

        std::unique_ptr<TForm2> form;
        QStringList statuses;
    };

private slots:
    void signInDriveAndHangUp()
    {
        World w;
        w.form->signIn().SignInClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.form->keyPreview(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("Connected"), 3000);
        // The robot's log masks the sign-in's password; that it was right shows in the session.
        QVERIFY(w.robotReceived(QStringLiteral("Udemo:********:1.66:50:1000")));
        QVERIFY(w.boxes.boxes.isEmpty());
        QVERIFY(w.state.robotConnected);
        QVERIFY(w.state.isAdmin);
        // The road: attach, connect, the robot's call, the drive view. "Waking Up" shows only when
        // the robot's answer is handled before its call has come in.
        QStringList statuses = w.statuses;
        statuses.removeAll(QStringLiteral("Waking Up"));
        const QStringList road{QStringLiteral("Connecting to the XMPP server"),
                               QStringLiteral("Connecting to the XMPP server at 127.0.0.1:%1").arg(w.server.port()),
                               QStringLiteral("Connecting"), QStringLiteral("Calling..."), QStringLiteral("Connected")};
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
        QCOMPARE(w.status(), QStringLiteral("VelmoraBot did not call, check VelmoraBot"));

        // Signing in again is a new attempt that goes as far as the first one.
        w.statuses.clear();
        w.form->signIn().SignInClick();
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("Waking Up"), 5000);
        QVERIFY(w.form->timers().startTimer.isActive());
        QCOMPARE(w.received(QStringLiteral("Udemo:********:1.66:50:1000")), 2);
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

    // A robot that writes a notice and closes its stream in the same breath: the notice is acted
    // on, and the close that follows it is not taken for a lost robot.
    void noticeRightBeforeTheStreamCloses_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("driving"); // the notice comes during the drive
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("box"); // empty: none
        QTest::addColumn<QString>("status");
        QTest::newRow("UPERROR") << int(RobotBrain::WrongPassword) << false << "UPERROR"
                                 << "Username/Password Error"
                                 << "Username/Password Error";
        QTest::newRow("CALLFAILED") << int(RobotBrain::CallFailed) << false << "CALLFAILED" << QString()
                                    << "Call Failed";
        QTest::newRow("FC1") << int(RobotBrain::LowBattery) << true << "FC1"
                             << "Call ended because low battery was detected at VelmoraBot" << QString();
    }
    void noticeRightBeforeTheStreamCloses()
    {
        QFETCH(int, fault);
        QFETCH(bool, driving);
        QFETCH(QString, notice);
        QFETCH(QString, box);
        QFETCH(QString, status);
        World w{RobotBrain::Faults(fault) | RobotBrain::AbruptClose};
        w.form->signIn().SignInClick();
        if (driving) {
            QTRY_VERIFY_WITH_TIMEOUT(w.form->keyPreview() && w.status() == QLatin1String("Connected"), 5000);
            // One more report tick and the battery is flat.
            w.brain.setBattery(RobotBrain::LowBatteryPercent + 1, false);
            w.brain.sendReports();
        }
        const QString closed = QStringLiteral("closing the stream after ") + notice;
        QTRY_VERIFY_WITH_TIMEOUT(w.robotLog.filter(closed).size() == 1, 5000);
        if (!box.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(w.boxes.texts(), QStringList{box}, 3000);
        if (!status.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(status), 3000);
        // Long enough for the close to have been handled too.
        QTest::qWait(300);
        QCOMPARE(w.boxes.texts(), box.isEmpty() ? QStringList() : QStringList{box});
        for (const QString& lost :
             {QStringLiteral("VelmoraBot connection lost. Try again."), QStringLiteral("Call Failed - No Response")})
            QVERIFY2(!w.statuses.contains(lost), qPrintable(w.statuses.join(QStringLiteral(" | "))));
        QVERIFY(!w.form->keyPreview());
        QVERIFY(!w.form->timers().Timer3.isActive());
        QVERIFY(!w.form->timers().startTimer.isActive());
        QVERIFY(w.form->findChild<QWidget*>(QStringLiteral("SignIn"))->isEnabled());
    }
};

QTEST_MAIN(TestSessionE2E)
#include "tst_session_e2e.moc"
