#include "joystick/FakeJoystickDevice.h"
#include "joystick/JoystickSlots.h"
#include "joystick/VAZJoystick.h"
#include "motion/DrivePad.h"
#include "shell/MainMenus.h"
#include "shell/SignIn.h"
#include "support/E2eRig.h"
#include "support/EventWait.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include <memory>

// Driving the simulated robot through the real link: the drive tick, the pad, the camera head,
// mast and laser, the game controller, the indicators and the high-resolution snapshot.
class TestDriveE2E : public QObject
{
    Q_OBJECT

    struct World : E2eRig
    {
        World() : E2eRig("padSensitivity:3\n") { form = openDriveController(); }

        // Signs in and waits until the call is up and the drive tick runs.
        bool enterDriveView()
        {
            form->signIn().SignInClick();
            if (!QTest::qWaitFor([this] { return form->keyPreview(); }, 5000) || !form->timers().Timer1.isActive())
                return false;
            // The call's window has opened meanwhile; the test platform activates every new window
            // (a desktop does not), and the operator works in the main window.
            QTest::qWait(100);
            form->activateWindow();
            return QTest::qWaitForWindowActive(form.get());
        }
        // A key typed by the operator goes to the control that has the focus.
        void type(char key)
        {
            QWidget* target = QApplication::focusWidget();
            QTest::keyClick(target ? target : form.get(), key);
        }
        template <typename T> T* child(const char* name) { return form->findChild<T*>(QLatin1String(name)); }

        std::unique_ptr<TForm2> form;
    };

private slots:
    void driveTickProbesAndSendsWheelsFourTimesASecond()
    {
        World w;
        QVERIFY(w.enterDriveView());
        w.robotLog.clear();
        QTest::qWait(1000);
        // Nominally four of each; a loaded machine may lose ticks, never gain several.
        QCOMPARE(w.form->timers().Timer1.interval(), 250);
        const int pings = w.received(QStringLiteral("PING"));
        const int stops = w.received(QStringLiteral("L100R100"));
        QVERIFY2(pings >= 2 && pings <= 5, qPrintable(QString::number(pings)));
        QVERIFY2(stops >= 2 && stops <= 5, qPrintable(QString::number(stops)));
        QVERIFY(w.child<QLabel>("connectionDelayLabel")->text().endsWith(QLatin1Char('s')));

        // Hanging up stops the tick: nothing more reaches the robot.
        w.form->signIn().DisconnectClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.form->keyPreview(), 5000);
        QVERIFY(!w.form->timers().Timer1.isActive());
        // What the last tick sent may still be on its way to the robot (a slow, sanitized build
        // took longer than the tick's end): the robot's log settles before it is cleared.
        for (int before = -1, turns = 0; before != w.robotLog.size() && turns < 13; ++turns) {
            before = w.robotLog.size();
            EventWait::run(150);
        }
        w.robotLog.clear();
        QTest::qWait(600);
        QCOMPARE(w.received(QStringLiteral("L100R100")), 0);
        QCOMPARE(w.received(QStringLiteral("PING")), 0);
    }

    void padDragToTheTopEdgeDrivesFullAhead()
    {
        World w;
        QVERIFY(w.enterDriveView());
        auto* pad = w.child<QLabel>("Image1");
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(110, 80));
        QTest::mouseMove(pad, QPoint(110, 0));
        QTRY_VERIFY_WITH_TIMEOUT(w.received(QStringLiteral("L199R199")) > 0, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 99, 2000);
        QCOMPARE(w.brain.rightWheel(), 99);

        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(110, 0));
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 0, 2000);
        QCOMPARE(w.brain.rightWheel(), 0);
        QVERIFY(w.child<QLabel>("Image4")->isHidden());
    }

    void cameraMastAndLaserReachTheRobot()
    {
        World w;
        QVERIFY(w.enterDriveView());
        auto* panBar = w.child<QSlider>("panBar");
        auto* tiltBar = w.child<QSlider>("tiltBar");

        QTest::mouseClick(w.child<QPushButton>("PanLeft"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.receivedStartingWith(QStringLiteral("MKP")), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.pan(), 3 * panBar->value(), 2000);
        tiltBar->setValue(20);
        QTRY_VERIFY_WITH_TIMEOUT(w.receivedStartingWith(QStringLiteral("MKT")), 2000);
        const int tiltAfterSlider = w.brain.tilt();

        // The keys of the drive view act on the same controls.
        w.type('w');
        QTRY_VERIFY_WITH_TIMEOUT(w.brain.tilt() != tiltAfterSlider, 2000);
        const int panBefore = panBar->value();
        w.type('d');
        QCOMPARE(panBar->value(), panBefore + 1);

        // The robot reports its mast again when its call is answered, which ends the slider's
        // synchronisation: the operator's first mast move of the session reaches the robot.
        auto* mastBar = w.child<QSlider>("mastControlBar");
        QTRY_VERIFY_WITH_TIMEOUT(!w.state.mastBarSync, 2000);
        mastBar->setValue(10);
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.mast(), 10, 2000);
        mastBar->setValue(40);
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.mast(), 40, 2000);

        QTest::mouseClick(w.child<QAbstractButton>("laserButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.brain.laserOn(), 2000);
        QVERIFY(w.state.laserOn);
        QCOMPARE(panBar->maximum(), 180);
        w.type('l');
        QTRY_VERIFY_WITH_TIMEOUT(!w.brain.laserOn(), 2000);

        // Leaving the drive view with the laser on resets the button's look.
        QTest::mouseClick(w.child<QAbstractButton>("laserButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.brain.laserOn(), 2000);
        QVERIFY(w.child<QAbstractButton>("laserButton")->font().bold());
        w.form->signIn().DisconnectClick();
        QTRY_VERIFY_WITH_TIMEOUT(!w.form->keyPreview(), 5000);
        QVERIFY(!w.child<QAbstractButton>("laserButton")->font().bold());
        // Keys do nothing outside the drive view.
        const int panAfter = panBar->value();
        w.type('d');
        QCOMPARE(panBar->value(), panAfter);
    }

    void reportsReachTheIndicators()
    {
        World w;
        w.brain.setProximity({10, 60, 70, 55});
        w.brain.setBattery(50, false);
        w.brain.setWifi(QStringLiteral("VelmoraLab"), 72);
        QVERIFY(w.enterDriveView());
        w.brain.sendReports();
        QTRY_VERIFY_WITH_TIMEOUT(w.child<QWidget>("Panel2")->isVisible(), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(w.child<QWidget>("wifipanel")->isVisible(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(w.state.obstacleDistance[0], 10, 2000);
        QVERIFY(w.child<QWidget>("shTop")->height() > w.child<QWidget>("shBottom")->height());
        QCOMPARE(w.child<QWidget>("wifipanel")->toolTip().contains(QStringLiteral("VelmoraLab")), true);
    }

    void gameControllerDrivesAndStopsAtTheCentre()
    {
        World w;
        JoystickSlots joystickSlots;
        FakeJoystickDevice device;
        device.caps = FakeJoystickDevice::stick(3, 6, false); // polled mode
        TickSource ticks;
        TNLDJoystick joystick(joystickSlots, device, ticks);
        w.form->wireJoystick(joystick);
        QVERIFY(joystick.Active());
        QVERIFY(joystick.Advanced());
        QCOMPARE(joystick.RepeatMoveDelay(), 1000u);
        QCOMPARE(joystick.RepeatButtonDelay(), 1000u);

        QVERIFY(w.enterDriveView());
        device.current.y = 0; // full ahead
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 99, 2000);
        QCOMPARE(w.brain.rightWheel(), 99);
        device.current = FakeJoystickDevice::atRest();
        QTRY_COMPARE_WITH_TIMEOUT(w.brain.leftWheel(), 0, 2000);
        QCOMPARE(w.brain.rightWheel(), 0);
    }

    void snapshotArrivesByteIdentical()
    {
        World w;
        QByteArray picture(3 * 5120 + 777, Qt::Uninitialized);
        for (char& c : picture)
            c = char(QRandomGenerator::global()->bounded(256));
        w.brain.setSnapshot(QStringLiteral("shot.jpg"), picture);
        QVERIFY(w.enterDriveView());

        // Upper case "P", as the menu item.
        w.type('P');
        QTRY_COMPARE_WITH_TIMEOUT(w.opened.size(), 1, 5000);
        QFile file(w.opened.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), picture);
        QCOMPARE(QFileInfo(file).absolutePath(), QDir(w.dir.path() + QStringLiteral("/Pictures")).absolutePath());
        QVERIFY(QFileInfo(file).fileName().startsWith(QStringLiteral("shot")));
        QVERIFY(!w.state.transferActive);
        QVERIFY(w.form->timers().Timer1.isActive());
        QVERIFY(w.child<QWidget>("PanLeft")->isEnabled());

        // The menu item asks again; the robot's error is reported and driving goes on.
        w.brain.setSnapshot(QString(), QByteArray());
        w.robotLog.clear();
        w.form->menus().HighResolutionPicture1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w.received(QStringLiteral("HIGHRES")) == 1, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.state.snapshotPending, 2000);
        QCOMPARE(w.opened.size(), 1);
    }
};

QTEST_MAIN(TestDriveE2E)
#include "tst_drive_e2e.moc"
