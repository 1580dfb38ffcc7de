/*
 * Checks JoystickDrive by calling its stick and button handlers directly, on a Rig that holds a
 * window, the camera sliders, the knob label and a CameraHead and Laser sharing the fake link from
 * LinkRig. Button rows compare the texts the link recorded. Stick rows compare the wheel speeds
 * the drive leaves in the shared state and where it puts the knob label; the wheels themselves are
 * not written to the link here. Further tests cover display scale, repeated positions, a drive
 * held after a stalled link, a missing robot and stopping at the centre. The last test drives the
 * same object through a TNLDJoystick over a fake device and a fake tick clock.
 */
#include "joystick/FakeJoystickDevice.h"
#include "joystick/JoystickSlots.h"
#include "motion/CameraHead.h"
#include "motion/JoystickDrive.h"
#include "motion/Laser.h"
#include "protocol/Messages.h"
#include "shell/Unit2.h"
#include "support/LinkRig.h"

#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

namespace {
// The drive's widgets and collaborators, wired to the fake link, state and log that LinkRig
// provides.
struct Rig : LinkRig<>
{
    // Declared before the widgets that take it as parent so it exists first, and destroyed after
    // the unique_ptr members below, which refer to those widgets.
    QWidget window;
    // The stick knob; tests read its position and whether it is hidden.
    QLabel* Image4 = new QLabel(&window);
    QSlider* panBar = new QSlider(Qt::Horizontal, &window);
    QSlider* tiltBar = new QSlider(Qt::Vertical, &window);
    QToolButton* laserButton = new QToolButton(&window);
    std::unique_ptr<CameraHead> camera;
    std::unique_ptr<Laser> laser;
    std::unique_ptr<JoystickDrive> drive;

    Rig()
    {
        // Without a connected robot the drive ignores the stick entirely, as ignoredWithoutARobot
        // shows.
        state.robotConnected = true;
        state.padSensitivity = 3;
        // The coarse aiming range, centred; fine aiming widens it to 0..180.
        for (QSlider* bar : {panBar, tiltBar}) {
            bar->setRange(0, 60);
            bar->setValue(30);
        }
        Image4->resize(20, 20);
        // Starts hidden so the stick tests can see that a move shows it.
        Image4->hide();
        // Status messages are dropped; none of these tests read them.
        auto status = [](const QString&, bool) {};
        CameraHead::Widgets cw;
        cw.panBar = panBar;
        cw.tiltBar = tiltBar;
        camera = std::make_unique<CameraHead>(cw, state, sender, boxes, log, status, nullptr);
        // Hooks the sliders to the head so that a slider step becomes a link write, which is what
        // the button rows compare.
        camera->connectWidgets();
        laser = std::make_unique<Laser>(Laser::Widgets{laserButton, panBar, tiltBar}, state, sender, log, status);
        // Built last because it holds references to the camera head and the laser.
        drive = std::make_unique<JoystickDrive>(JoystickDrive::Widgets{&window, Image4, panBar, tiltBar}, state,
                                                *camera, *laser);
    }

    // Feeds one stick position with no buttons held; z is a third axis, left at 0 unless a test
    // moves it alone.
    void move(double x, double y, double z = 0)
    {
        TJoyRelPos pos;
        pos.X = x;
        pos.Y = y;
        pos.Z = z;
        drive->JoyStickMove(pos, TJoyButtons());
    }
    QPair<int, int> wheels() const { return {state.leftWheel, state.rightWheel}; }
};
} // namespace

class TestJoystickDrive : public QObject
{
    Q_OBJECT

private slots:
    void buttons_data()
    {
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<QStringList>("writes");
        // Button 1 toggles the laser, so its row expects the laser writes followed by the
        // recentred head.
        QTest::newRow("1: laser") << QList<int>{1} << false
                                  << QStringList{"XGD01100", "XGW01100", "MKP09000", "MKT09000"};
        QTest::newRow("2: tilt one step down") << QList<int>{2} << false << QStringList{"MKT08700"};
        // With the sliders at 90 of 180 the button still moves one slider step, so the text
        // differs from the coarse row.
        QTest::newRow("2 in fine aiming: still one step") << QList<int>{2} << true << QStringList{"MKT08900"};
        QTest::newRow("3: tilt one step up") << QList<int>{3} << false << QStringList{"MKT09100"};
        // Both buttons in one set: each step is written, then the head is centred.
        QTest::newRow("2 and 3: a step down, then centre")
            << QList<int>{2, 3} << false << QStringList{"MKT08700", "MKT09100", "MKP08700", "MKT09000", "MKP09000"};
        QTest::newRow("4: pan left") << QList<int>{4} << false << QStringList{"MKP08700"};
        QTest::newRow("5: pan right") << QList<int>{5} << false << QStringList{"MKP09300"};
        QTest::newRow("4 and 5 cancel out") << QList<int>{4, 5} << false << QStringList{"MKP08700", "MKP09000"};
        // Buttons outside 1..5 are ignored, including high numbers such as 32.
        QTest::newRow("6 and above do nothing") << QList<int>{6, 7, 32} << false << QStringList{};
    }
    void buttons()
    {
        QFETCH(QList<int>, buttons);
        QFETCH(bool, fine);
        QFETCH(QStringList, writes);
        Rig rig;
        // Without hasLaser, button 1 would write nothing.
        rig.state.hasLaser = true;
        if (fine) {
            rig.state.laserOn = true;
            for (QSlider* bar : {rig.panBar, rig.tiltBar}) {
                // Blocked so that widening the range and centring is not sent, leaving only the
                // button's own writes in the list.
                const QSignalBlocker blocker(bar);
                bar->setMaximum(180);
                bar->setValue(90);
            }
        }
        TJoyButtons set;
        for (int b : buttons)
            set.insert(b);
        rig.drive->JoyStickButtonDown(set);
        QCOMPARE(rig.takeWrites(), writes);
    }

    void stick_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<QPoint>("knob");
        // Knob positions follow a straight map from the stick values: x from 0 to 1 moves the knob
        // from 104 to 214, and y from -1 through 0 to 1 moves it from -2 through 78 to 158. For
        // example, 0.5/-0.5 lands at 104+55, 78-40 = (159, 38).
        QTest::newRow("full ahead") << 0.0 << -1.0 << 99 << 99 << QPoint(104, -2);
        QTest::newRow("ahead and right") << 0.5 << -0.5 << 55 << 45 << QPoint(159, 38);
        // Full sideways deflection spins the robot on the spot at a quarter of full speed, 25/-25.
        QTest::newRow("spin right") << 1.0 << 0.0 << 25 << -25 << QPoint(214, 78);
        QTest::newRow("full reverse") << 0.0 << 1.0 << -99 << -99 << QPoint(104, 158);
    }
    void stick()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(QPoint, knob);
        Rig rig;
        rig.move(x, y);
        QCOMPARE(rig.wheels(), qMakePair(left, right));
        // The move has shown the knob that the Rig hid.
        QVERIFY(!rig.Image4->isHidden());
        QCOMPARE(rig.Image4->pos(), knob);
        QVERIFY(rig.takeWrites().isEmpty()); // the drive tick sends the wheels
    }

    void knobAtAnotherScale()
    {
        Rig rig;
        rig.state.scaleFactor = 1.5;
        // At scale 1 the knob for (1, 1) sits at (214, 158); scaled by 1.5 that gives (321, 237).
        rig.move(1.0, 1.0);
        QCOMPARE(rig.Image4->pos(), QPoint(321, 237));
    }

    // The stick spans the scaled pad the mix works in, so it drives as at 96 dpi at every display
    // scale, give or take the one percent the pad's own rounding makes: barely touched it barely
    // moves, and its ends are full speed.
    void stickAtDisplayScales_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        // Every row is repeated at three display densities.
        for (const double dpi : {96.0, 120.0, 144.0}) {
            const auto row = [dpi](const char* name) -> QTestData& {
                // Names each row after its dpi and puts the dpi in the first column.
                return QTest::addRow("%g dpi, %s", dpi, name) << dpi;
            };
            // Deflections this small stay at or within one of a standstill.
            row("barely off centre") << 0.001 << -0.001 << 0 << 0;
            row("a touch right") << 0.01 << 0.0 << 0 << 0;
            row("a touch left") << -0.01 << 0.0 << 0 << 0;
            row("a touch ahead") << 0.0 << -0.01 << 1 << 1;
            row("a touch back") << 0.0 << 0.01 << -1 << -1;
            row("half back") << 0.0 << 0.5 << -50 << -50;
            row("ahead and right") << 0.5 << -0.5 << 55 << 45;
            row("full ahead") << 0.0 << -1.0 << 99 << 99;
            row("full back") << 0.0 << 1.0 << -99 << -99;
            row("full right: spin right") << 1.0 << 0.0 << 25 << -25;
            row("full left: spin left") << -1.0 << 0.0 << -25 << 25;
        }
    }
    void stickAtDisplayScales()
    {
        QFETCH(double, dpi);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(int, left);
        QFETCH(int, right);
        Rig rig;
        rig.state.scaleFactor = TForm2::scaleFactorForDpi(dpi);
        rig.move(0.5, 0.5); // the stick comes from elsewhere
        rig.move(x, y);
        const QPair<int, int> wheels = rig.wheels();
        // Allows one unit either way for the pad's rounding at the larger scales.
        QVERIFY2(qAbs(wheels.first - left) <= 1 && qAbs(wheels.second - right) <= 1,
                 qPrintable(QStringLiteral("wheels %1/%2").arg(wheels.first).arg(wheels.second)));
        // And back at the centre it stops: the tick sends the idle command.
        rig.move(0.0, 0.0);
        // Whatever the scale, the centre must leave wheel values that format to the idle command.
        QCOMPARE(Messages::wheels(rig.state.leftWheel, rig.state.rightWheel), QStringLiteral("L100R100"));
    }

    void repeatedPositionChangesNothing()
    {
        Rig rig;
        // A first move so that the stick has a last position.
        rig.move(0.5, -0.5);
        // Marker values: if the next move recomputed the wheels, they would no longer be 7.
        rig.state.leftWheel = 7;
        rig.state.rightWheel = 7;
        // Same X and Y, only Z differs, so the wheel state must stay as it is.
        rig.move(0.5, -0.5, 0.8); // only another axis moved
        QCOMPARE(rig.wheels(), qMakePair(7, 7));
        // The drive keeps the last X and Y it acted on.
        QCOMPARE(rig.drive->lastStickX(), 0.5);
        QCOMPARE(rig.drive->lastStickY(), -0.5);
    }

    // After a stalled link the wheels stay held until the stick moves once the robot answers again.
    void stickMovementReleasesAHeldDrive()
    {
        Rig rig;
        rig.move(0.0, -1.0);
        rig.state.linkStalled = true;
        rig.state.driveHeld = true;
        // A new position while the link is stalled must not release the hold.
        rig.move(0.0, -0.9); // while stalled
        QVERIFY(rig.state.driveHeld);
        rig.state.linkStalled = false;
        rig.move(0.0, -0.9, 0.3); // the same position: no movement
        QVERIFY(rig.state.driveHeld);
        // A different Y after the robot answers again ends the hold.
        rig.move(0.0, -0.8);
        QVERIFY(!rig.state.driveHeld);
    }

    void ignoredWithoutARobot()
    {
        Rig rig;
        rig.state.robotConnected = false;
        rig.move(0.0, -1.0);
        // The wheels keep their zero start and the knob stays hidden.
        QCOMPARE(rig.wheels(), qMakePair(0, 0));
        QVERIFY(rig.Image4->isHidden());
    }

    // The centre stops the robot at any display scale (the mix alone leaves ±1 at some), and
    // the same deflection afterwards drives again.
    void centreStops_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("connected");
        QTest::newRow("scale 1") << 1.0 << true;
        QTest::newRow("scale 1.3125") << 1.3125 << true;
        // The robot is marked disconnected between the deflection and the return to centre.
        QTest::newRow("robot gone meanwhile") << 1.0 << false;
    }
    void centreStops()
    {
        QFETCH(double, scale);
        QFETCH(bool, connected);
        Rig rig;
        rig.state.scaleFactor = scale;
        rig.move(0.0, -1.0);
        const QPair<int, int> ahead = rig.wheels();
        // Only near full speed is required, since the scale may shift the mix slightly.
        QVERIFY(ahead.first > 90 && ahead.second > 90);
        rig.state.robotConnected = connected;
        rig.move(0.0, 0.0);
        // The centre stops the wheels even when the robot has gone.
        QCOMPARE(rig.wheels(), qMakePair(0, 0));
        rig.state.robotConnected = true;
        rig.move(0.0, -1.0);
        // The same deflection reproduces exactly the speeds of the first move, so the stop leaves
        // nothing behind in the mix.
        QCOMPARE(rig.wheels(), ahead);
    }

    // Through the component: a stick let go, and a device unplugged while deflected.
    void componentStopsTheWheels()
    {
        Rig rig;
        FakeJoystickDevice device;
        device.caps = FakeJoystickDevice::stick(2, 10, false);
        FakeTicks ticks;
        JoystickSlots joystickSlots;
        TNLDJoystick joystick(joystickSlots, device, ticks);
        joystick.setRepeatButtonDelay(1000);
        joystick.setRepeatMoveDelay(1000);
        joystick.setAdvanced(true);
        // From here the drive receives its stick positions from the joystick component.
        rig.drive->connectJoystick(joystick);

        device.current.y = 0; // full ahead
        ticks.now = 0;
        // Polls the fake device once at the current tick.
        joystick.HandleWindowMessage();
        QCOMPARE(rig.wheels(), qMakePair(99, 99));
        // Letting go of the stick stops both wheels.
        device.current = FakeJoystickDevice::atRest();
        ticks.now = 40;
        joystick.HandleWindowMessage();
        QCOMPARE(rig.wheels(), qMakePair(0, 0));

        device.current.y = 0;
        ticks.now = 80;
        joystick.HandleWindowMessage();
        QCOMPARE(rig.wheels(), qMakePair(99, 99));
        // The device disappears while deflected: the wheels stop and the joystick reports itself
        // inactive.
        device.present = false;
        ticks.now = 120;
        joystick.HandleWindowMessage();
        QCOMPARE(rig.wheels(), qMakePair(0, 0));
        QVERIFY(!joystick.Active());
    }
};

QTEST_MAIN(TestJoystickDrive)
#include "tst_joystickdrive.moc"
