/*
 * Checks WheelMix::mix, which turns a pointer position in a drive area into left and right wheel
 * speeds, and Messages::wheels, which formats those speeds into an L...R... command under a speed
 * limit. Each row gives a point, a scale and a turning sensitivity, chooses either the default
 * clamped mode or the joystick mode with no clamping and double-precision offsets, and lists the
 * expected speeds and command.
 */
#include "motion/WheelMix.h"
#include "protocol/Messages.h"

#include <QtTest>

class TestWheelMix : public QObject
{
    Q_OBJECT

private slots:
    void mixAndCommand_data();
    void mixAndCommand();
};

void TestWheelMix::mixAndCommand_data()
{
    QTest::addColumn<double>("px");
    QTest::addColumn<double>("py");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("sensitivity");
    QTest::addColumn<bool>("joystick"); // no clamping, offsets in double precision
    QTest::addColumn<int>("maxSpeed");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("command");

    // At scale 1 the area runs 0..220 by 0..160, so (110, 80) is the centre and gives 0 and 0,
    // sent with direction digit 1 as L100R100.
    QTest::newRow("centre") << 110.0 << 80.0 << 1.0 << 3 << false << 100 << 0 << 0 << "L100R100";
    // The digit after L or R is 1 for zero or forward and 0 for reverse, followed by the magnitude
    // as two digits: 99 gives 199, -99 gives 099.
    QTest::newRow("top edge") << 110.0 << 0.0 << 1.0 << 3 << false << 100 << 99 << 99 << "L199R199";
    QTest::newRow("bottom edge") << 110.0 << 160.0 << 1.0 << 3 << false << 100 << -99 << -99 << "L099R099";
    // maxSpeed scales each magnitude: 99 * 80 / 100 = 79.2, sent as 79.
    QTest::newRow("top edge, limit 80") << 110.0 << 0.0 << 1.0 << 3 << false << 80 << 99 << 99 << "L179R179";
    // r = 5, t = 5.5: Round(280.5) = 280 and Round(170.5) = 170, halves to even.
    QTest::newRow("forward right") << 165.0 << 40.0 << 1.0 << 3 << false << 100 << 55 << 45 << "L155R145";
    QTest::newRow("forward right, limit 80") << 165.0 << 40.0 << 1.0 << 3 << false << 80 << 55 << 45 << "L144R136";
    // Sensitivity 0 widens the split to 63/37 and 7 narrows it to 53/47, against 55/45 at 3.
    QTest::newRow("forward right, turns most") << 165.0 << 40.0 << 1.0 << 0 << false << 100 << 63 << 37 << "L163R137";
    QTest::newRow("forward right, turns least") << 165.0 << 40.0 << 1.0 << 7 << false << 100 << 53 << 47 << "L153R147";
    // At a side edge with no forward part the wheels turn opposite ways, 25 and -25.
    QTest::newRow("right edge spins") << 220.0 << 80.0 << 1.0 << 3 << false << 100 << 25 << -25 << "L125R025";
    QTest::newRow("left edge spins") << 0.0 << 80.0 << 1.0 << 3 << false << 100 << -25 << 25 << "L025R125";
    QTest::newRow("top-right, turns most") << 220.0 << 0.0 << 1.0 << 0 << false << 100 << 99 << 75 << "L199R175";
    QTest::newRow("top-right, turns least") << 220.0 << 0.0 << 1.0 << 7 << false << 100 << 99 << 98 << "L199R198";
    QTest::newRow("just below centre") << 110.0 << 81.0 << 1.0 << 3 << false << 100 << -1 << -1 << "L001R001";
    // -1 * 80 / 100 = -0.8 is cut to 0, yet the direction digit stays 0, following the sign before
    // scaling.
    QTest::newRow("just below centre, limit 80 truncates")
        << 110.0 << 81.0 << 1.0 << 3 << false << 80 << -1 << -1 << "L000R000";
    // The point is clamped into the area before mixing, so its speeds stay those of an edge point.
    QTest::newRow("far outside, clamped to the corner")
        << 300.0 << -50.0 << 1.0 << 3 << false << 100 << 99 << 96 << "L199R196";
    // hw = 144, hh = 105, Round(220 s) = 289 (not 2 hw = 288): the centre creeps.
    QTest::newRow("centre at 1.3125") << 144.0 << 105.0 << 1.3125 << 3 << false << 100 << -1 << 1 << "L001R101";

    QTest::newRow("joystick forward") << 110.0 << 0.0 << 1.0 << 3 << true << 100 << 99 << 99 << "L199R199";
    QTest::newRow("joystick forward right") << 165.0 << 40.0 << 1.0 << 3 << true << 100 << 55 << 45 << "L155R145";
    // Unclamped, the same point gives a right speed of 35 instead of 96.
    QTest::newRow("joystick point is not clamped") << 300.0 << -50.0 << 1.0 << 3 << true << 100 << 99 << 35
                                                    << "L199R135";
}

void TestWheelMix::mixAndCommand()
{
    QFETCH(double, px);
    QFETCH(double, py);
    QFETCH(double, scale);
    QFETCH(int, sensitivity);
    QFETCH(bool, joystick);
    QFETCH(int, maxSpeed);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(QString, command);

    // The joystick rows pass both mode arguments; the clamped rows use the defaults of the short
    // form.
    const WheelMix::Wheels wheels =
        joystick ? WheelMix::mix(px, py, scale, sensitivity, WheelMix::Clamp::None, WheelMix::Offsets::Double)
                 : WheelMix::mix(px, py, scale, sensitivity);
    QCOMPARE(wheels.left, left);
    QCOMPARE(wheels.right, right);
    QCOMPARE(Messages::wheels(wheels.left, wheels.right, maxSpeed), command);
}

QTEST_APPLESS_MAIN(TestWheelMix)
#include "tst_wheelmix.moc"
