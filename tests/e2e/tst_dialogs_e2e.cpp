#include "dialogs/adminSetting.h"
#include "dialogs/avPlayer.h"
#include "dialogs/changePassword.h"
#include "dialogs/securitySetting.h"
#include "dialogs/wifiList.h"
#include "shell/ControllerWindows.h"
#include "shell/MainMenus.h"
#include "shell/SignIn.h"
#include "shell/StatusLine.h"
#include "support/E2eRig.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <functional>
#include <memory>

// The remote administration dialogs of the whole controller against the simulated robot over an
// XMPP server in this process. Modal openings are replaced by scripts that play the operator.
class TestDialogsE2E : public QObject
{
    Q_OBJECT

    struct World : E2eRig
    {
        explicit World(const std::function<void(RobotBrain&)>& setUp = {})
            : E2eRig({}, [&setUp](RobotBrain& robot) {
                  robot.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), true},
                                  {QStringLiteral("bob"), QStringLiteral("bobpw"), false}});
                  robot.setMaxSpeed(80);
                  if (setUp)
                      setUp(robot);
              })
        {
            windows = std::make_unique<ControllerWindows>(
                state, boxes, clock, [](int) {}, xmppLink(), formOptions());
            if (!windows->create())
                qFatal("the windows were not created");
            form = windows->Form2();
            connect(form, &TForm2::statusDisplayed, [this](const QString& text) { statuses << text; });
            setCredentials(QStringLiteral("demo"), QStringLiteral("demo"));
            form->show();
        }

        void setCredentials(const QString& user, const QString& password)
        {
            E2eRig::setCredentials(form, user, password);
        }
        bool signIn()
        {
            form->signIn().SignInClick();
            return QTest::qWaitFor([this] { return form->keyPreview() && status() == QLatin1String("Connected"); },
                                   5000);
        }
        bool hangUp()
        {
            form->signIn().DisconnectClick();
            return QTest::qWaitFor([this] { return !form->keyPreview() && status() == QLatin1String("Ready"); }, 5000);
        }
        QString status() { return form->statusLine().caption(); }
        // The last text of the robot's log that it received beginning with `prefix`.
        QString robotReceived(const QString& prefix) const { return lastReceived(prefix); }
        const RobotBrain::User* user(const QString& name) const
        {
            for (const RobotBrain::User& u : m_users = brain.users())
                if (u.name == name)
                    return &u;
            return nullptr;
        }
        template <class T> static T* child(QWidget* parent, const char* name)
        {
            T* w = parent->findChild<T*>(QLatin1String(name));
            if (!w)
                qFatal("no control %s", name);
            return w;
        }

        std::unique_ptr<ControllerWindows> windows;
        TForm2* form = nullptr;
        QStringList statuses;
        mutable QList<RobotBrain::User> m_users;
    };

private slots:
    // An administrator adds a user, changes their own password and lowers the speed; the robot
    // stores it, acknowledges, and the next sign-in needs the new password.
    void adminChangesUsersAndSpeed()
    {
        World w;
        QVERIFY(w.signIn());
        QVERIFY(w.state.isAdmin);
        TOKRightDlg& dlg = *w.windows->OKRightDlg();
        QStringList lines;
        int openings = 0;
        dlg.setRunModal([&] {
            ++openings;
            dlg.show();
            auto* list = World::child<QListWidget>(&dlg, "ListBox1");
            for (int i = 0; i < list->count(); ++i)
                lines << list->item(i)->text();
            World::child<QLineEdit>(&dlg, "userName")->setText(QStringLiteral("carol"));
            World::child<QLineEdit>(&dlg, "password")->setText(QStringLiteral("carolpw"));
            dlg.addUserClick();
            // The list is sorted: bob, carol, demo.
            list->setCurrentRow(2);
            dlg.listboxMouseDown();
            World::child<QLineEdit>(&dlg, "password")->setText(QStringLiteral("fresh"));
            dlg.editUserClick();
            World::child<QSlider>(&dlg, "speedTrackbar")->setValue(70);
            dlg.accept();
            return dlg.result();
        });

        w.form->menus().Settings2->trigger();
        QVERIFY(w.form->timers().userTimer.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(openings, 1, 5000);
        QCOMPARE(w.robotReceived(QStringLiteral("A")), QStringLiteral("A"));
        QCOMPARE(lines, (QStringList{QStringLiteral("bob(Non-Admin)"), QStringLiteral("demo(Admin)")}));
        QVERIFY(!w.form->timers().userTimer.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(QStringLiteral("Remote Setting Updated.")), 5000);
        // The robot's log masks the passwords; what it keeps shows they arrived.
        QCOMPARE(w.robotReceived(QStringLiteral("#")),
                 QStringLiteral("#70%bob:********:0%carol:********:0%demo:********:1%"));
        QCOMPARE(w.brain.maxSpeed(), 70);
        QCOMPARE(w.state.maxSpeed, 70);
        QVERIFY(w.user(QStringLiteral("carol")));
        QCOMPARE(w.user(QStringLiteral("carol"))->password, QStringLiteral("carolpw"));
        QCOMPARE(w.user(QStringLiteral("demo"))->password, QStringLiteral("fresh"));

        QVERIFY(w.hangUp());
        w.setCredentials(QStringLiteral("demo"), QStringLiteral("fresh"));
        QVERIFY(w.signIn());
        QVERIFY(w.boxes.boxes.isEmpty());
    }

    // The controller-only opening asks the robot nothing.
    void controllerSettingsAlone()
    {
        World w;
        QVERIFY(w.signIn());
        TOKRightDlg& dlg = *w.windows->OKRightDlg();
        bool admin = true;
        dlg.setRunModal([&] {
            admin = dlg.admin();
            return int(QDialog::Rejected);
        });
        w.state.isAdmin = false;
        w.form->menus().Settings2->trigger();
        QVERIFY(!admin);
        QVERIFY(!w.form->timers().userTimer.isActive());
        w.form->menus().Settings1->trigger();
        QVERIFY(!admin);
        QVERIFY(w.robotReceived(QStringLiteral("A")).isEmpty());
    }

    // The robot's security settings, asked for or sent unasked after the sign-in, open the
    // dialog; a change made there is stored in the robot and comes back the next time.
    void securitySettingsRoundTrip_data()
    {
        QTest::addColumn<bool>("unasked");
        QTest::newRow("asked for") << false;
        QTest::newRow("sent after the sign-in") << true;
    }
    void securitySettingsRoundTrip()
    {
        QFETCH(bool, unasked);
        World w([unasked](RobotBrain& brain) { brain.setSendSecurityAfterAuth(unasked); });
        QVERIFY(w.signIn());
        TOKRightDlg1& dlg = *w.windows->OKRightDlg1();
        if (!unasked)
            w.form->menus().SecuitySettings1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isVisible(), 5000);
        QCOMPARE(w.boxes.texts().value(0), QStringLiteral("Opening Security Setting"));
        QVERIFY(!dlg.flags().scanning);
        QVERIFY(dlg.flags().motionDetection);

        World::child<QCheckBox>(&dlg, "scanning")->click();
        dlg.OKBtnClick();
        QVERIFY(!dlg.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(w.robotReceived(QStringLiteral("%")).contains(QStringLiteral("%scanning:True%")),
                                 5000);

        w.form->menus().SecuitySettings1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isVisible(), 5000);
        QVERIFY(dlg.flags().scanning);
        QVERIFY(dlg.flags().motionDetection);
    }

    // The Wi-Fi selector lists the robot's networks and moves it to another one; the session
    // goes on over the robot's new stream.
    void wifiSwitch()
    {
        World w;
        QVERIFY(w.signIn());
        TwifiDialog& dlg = *w.windows->wifiDialog();
        // What a click on the Wi-Fi indicator runs.
        dlg.wifipanelClick();
        QCOMPARE(w.status(), QStringLiteral("Waiting for wifi list."));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isVisible(), 5000);
        dlg.onActivate();
        QCOMPARE(dlg.rowCount(), 4);
        QCOMPARE(dlg.rowName(1), QStringLiteral("Velmora Guest"));
        dlg.checkRow(1);
        w.boxes.answers.enqueue(MessageBoxes::Yes);
        dlg.OKBtnClick();
        QVERIFY(!dlg.isVisible());
        QVERIFY(w.state.wifiSwitching);
        QTRY_COMPARE_WITH_TIMEOUT(w.robotReceived(QStringLiteral("Y")), QStringLiteral("YVelmora Guest"), 5000);

        w.brain.finishWifiSwitch();
        QTRY_VERIFY_WITH_TIMEOUT(w.statuses.contains(QStringLiteral("VelmoraBot now connected to Velmora Guest")),
                                 5000);
        QVERIFY(!w.state.wifiSwitching);
        QCOMPARE(w.brain.network(), QStringLiteral("Velmora Guest"));
        QVERIFY(w.state.robotConnected);
        QVERIFY(w.form->keyPreview());
        // Still one session: the robot answers over the new stream.
        dlg.wifipanelClick();
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isVisible(), 5000);
    }

    void passwordChange()
    {
        World w;
        w.form->findChild<QCheckBox*>(QStringLiteral("CheckBox1"))->setChecked(true); // Remember Me
        QVERIFY(w.signIn());
        TchangePasswordForm& dlg = *w.windows->changePasswordForm();
        dlg.setModalRunner([](TchangePasswordForm& form) {
            World::child<QLineEdit>(&form, "oldPassword")->setText(QStringLiteral("demo"));
            World::child<QLineEdit>(&form, "newPassword")->setText(QStringLiteral("n3w"));
            World::child<QLineEdit>(&form, "confirmPassword")->setText(QStringLiteral("n3w"));
            form.oKBtnClick();
        });
        w.form->menus().ChangePassword1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), QStringLiteral("Password updated."), 5000);
        QCOMPARE(w.robotReceived(QStringLiteral("P:")), QStringLiteral("P:demo:********:********"));
        QCOMPARE(w.user(QStringLiteral("demo"))->password, QStringLiteral("n3w"));
        // The remembered login keeps its user name and now holds the new password.
        QVERIFY(w.dir.read(QStringLiteral("velmorabot.ini")).contains(",demo,n3w,"));
        QCOMPARE(w.form->findChild<QLineEdit*>(QStringLiteral("PassWord"))->text(), QStringLiteral("n3w"));

        // A wrong current password is refused by the robot.
        w.form->menus().ChangePassword1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w.boxes.boxes.size(), 1, 5000);
        QCOMPARE(w.boxes.boxes[0].caption, QStringLiteral("Password Error"));
        QCOMPARE(w.user(QStringLiteral("demo"))->password, QStringLiteral("n3w"));
    }

    // The player lists the robot's recordings, plays one to its end, and closes with the call.
    void videoPlayer()
    {
        World w([](RobotBrain& brain) {
            brain.player().setLibrary({{QStringLiteral("door cam.avi"), 3}, {QStringLiteral("hall.wav"), 9}});
        });
        QVERIFY(w.signIn());
        TOKRightDlg12& dlg = *w.windows->OKRightDlg12();
        QVERIFY(!w.form->menus().VideoPlayer1->isVisible());
        w.form->menus().VideoPlayer1->trigger();
        QVERIFY(dlg.isVisible());
        dlg.fileListClick();
        auto* list = World::child<QListWidget>(&dlg, "ListBox1");
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 2, 5000);
        QCOMPARE(list->item(0)->text(), QStringLiteral("door cam.avi"));
        QCOMPARE(dlg.statusText(), QStringLiteral("A/V list"));

        list->setCurrentRow(0);
        dlg.listboxMouseDown();
        dlg.playButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.brain.player().playing(), 5000);
        auto* elapsed = World::child<QLabel>(&dlg, "elapsedTime");
        auto* bar = World::child<QSlider>(&dlg, "timeBar2");
        // The robot's seconds, run at once.
        w.brain.player().tick();
        w.brain.player().tick();
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 2, 5000);
        QCOMPARE(bar->maximum(), 3);
        QVERIFY(elapsed->text().startsWith(QStringLiteral("Elapsed Time ")));
        w.brain.player().tick();
        QTRY_COMPARE_WITH_TIMEOUT(elapsed->text(), QStringLiteral("End of media reached"), 5000);
        QCOMPARE(World::child<QPushButton>(&dlg, "playButton")->text(), QStringLiteral("Play"));
        QVERIFY(!w.brain.player().playing());

        QVERIFY(w.hangUp());
        QVERIFY(!dlg.isVisible());
    }

    // The end of the call closes the settings dialog as with Cancel, puts its mast options back
    // and ends a wait for the robot's user list.
    void callEndClosesTheSettings()
    {
        World w; // the robot has a mast
        QVERIFY(w.signIn());
        TOKRightDlg& dlg = *w.windows->OKRightDlg();
        QVERIFY(dlg.mastControlsShown());
        dlg.show();
        w.form->timers().userTimer.start();
        QVERIFY(w.hangUp());
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!dlg.mastControlsShown());
        QVERIFY(!w.form->timers().userTimer.isActive());
    }
};

QTEST_MAIN(TestDialogsE2E)
#include "tst_dialogs_e2e.moc"
