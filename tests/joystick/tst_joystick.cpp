/*
 * Tests TNLDJoystick driven by the fake device and tick source. Rig builds the component the way
 * the main window does: it constructs it, sets both repeat delays, and may ask for polled
 * (Advanced) mode. Each pollAt sets the clock and handles one window message. In polled mode that
 * reads the device; in capture mode it drains the queued change events. QSignalSpy records the
 * OnMove, OnButtonDown, OnButtonUp and OnPOVChanged signals. The cases cover mode choice by device
 * size, the two-instance limit held by JoystickSlots, repeat timing across a tick wrap, the
 * dead-zone threshold, relative position arithmetic, device loss, and clamped settings.
 */
#include "FakeJoystickDevice.h"

#include "joystick/JoystickSlots.h"
#include "joystick/VAZJoystick.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The component as the main window sets it up: opened, then polled mode wanted with 1 s delays.
struct Rig
{
    // joy is declared last, so it is destroyed before the device, tick source and slots it was
    // built with.
    FakeJoystickDevice device;
    FakeTicks ticks;
    JoystickSlots joystickSlots;
    std::unique_ptr<TNLDJoystick> joy;

    // Sets the repeat delays before asking for Advanced. The default delay of 1000 ms is what the
    // repeat tests count against.
    void create(bool advanced, quint32 delay = 1000)
    {
        joy = std::make_unique<TNLDJoystick>(joystickSlots, device, ticks);
        joy->setRepeatButtonDelay(delay);
        joy->setRepeatMoveDelay(delay);
        if (advanced)
            joy->setAdvanced(true);
    }
    void pollAt(quint32 tick)
    {
        ticks.now = tick;
        joy->HandleWindowMessage();
    }
    // Queues one change event that reaches the component on the next poll, but only in capture
    // mode.
    void capture(JoyChangeEvent::Kind kind, quint16 x, quint16 y, quint16 z, quint32 buttons)
    {
        JoyChangeEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        e.z = z;
        e.buttons = buttons;
        device.pending.append(e);
    }
};

// Sets X and Y only; the other fields keep their defaults, so comparisons with a default
// TJoyRelPos work.
TJoyRelPos relXY(double x, double y)
{
    TJoyRelPos p;
    p.X = x;
    p.Y = y;
    return p;
}

} // namespace

class TestJoystick : public QObject
{
    Q_OBJECT

private slots:
    // Registered so QSignalSpy can store these signal arguments and value<>() can read them back.
    void initTestCase()
    {
        qRegisterMetaType<TJoyButtons>();
        qRegisterMetaType<TJoyRelPos>();
    }

    // The rows show that polled mode needs Advanced and either 10 buttons or 4 axes; anything else
    // is captured. The hat is only read in polled mode.
    void modeFollowsDeviceSize_data()
    {
        QTest::addColumn<int>("axes");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("pov");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<bool>("polled");
        QTest::addColumn<bool>("hasPOV");
        QTest::newRow("4 buttons, 2 axes: capture even when polled is wanted")
            << 2 << 4 << true << true << false << false;
        QTest::newRow("4 buttons, 3 axes: capture") << 3 << 4 << false << true << false << false;
        QTest::newRow("gamepad with 10 buttons: polled") << 2 << 10 << false << true << true << false;
        QTest::newRow("4 axes with a hat: polled, hat read") << 4 << 4 << true << true << true << true;
        QTest::newRow("gamepad without Advanced: capture") << 6 << 10 << true << false << false << false;
    }
    void modeFollowsDeviceSize()
    {
        QFETCH(int, axes);
        QFETCH(int, buttons);
        QFETCH(bool, pov);
        QFETCH(bool, advanced);
        QFETCH(bool, polled);
        QFETCH(bool, hasPOV);
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(axes, buttons, pov);
        rig.create(advanced);

        QVERIFY(rig.joy->Active());
        QCOMPARE(rig.joy->Advanced(), polled);
        QCOMPARE(rig.joy->HasPOV(), hasPOV);
        // The device is captured exactly when the component is not polled.
        QCOMPARE(rig.device.capturing, !polled);
        QCOMPARE(rig.joy->AxisCount(), axes);
        QCOMPARE(rig.joy->ButtonCount(), buttons);
        // X and Y are always listed, Z from 3 axes on, and R only when polled with at least 4
        // axes.
        TJoyAxises expected{axX, axY};
        if (axes >= 3)
            expected.insert(axZ);
        if (polled && axes >= 4)
            expected.insert(axR);
        QVERIFY(rig.joy->Axises() == expected);
    }

    // Turning Advanced off on a polled stick reopens it captured and keeps it active.
    void leavingPolledModeReopensCaptured()
    {
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, 10, false);
        rig.create(true);
        QVERIFY(rig.joy->Advanced());
        rig.joy->setAdvanced(false);
        QVERIFY(rig.joy->Active());
        QVERIFY(!rig.joy->Advanced());
        QVERIFY(rig.device.capturing);
    }

    // The device is unusable in three ways: no joystick, a failing first read, or a rest X of 200
    // below the minimum of 1000.
    void unusableDeviceStaysInactive_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<int>("restX");
        QTest::newRow("no joystick") << 0 << false << 32768;
        QTest::newRow("first read fails") << 1 << true << 32768;
        QTest::newRow("centre beyond the device's limits") << 1 << false << 200;
    }
    void unusableDeviceStaysInactive()
    {
        QFETCH(int, count);
        QFETCH(bool, readFails);
        QFETCH(int, restX);
        Rig rig;
        rig.device.count = count;
        rig.device.readFails = readFails;
        // Every row raises the X minimum, so only the third row's rest lies outside the range.
        rig.device.caps.xMin = 1000;
        rig.device.rest.x = static_cast<quint16>(restX);
        rig.create(true);
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);
        QSignalSpy downs(rig.joy.get(), &TNLDJoystick::OnButtonDown);
        // A pressed button and full deflection that a usable device would report.
        rig.device.current.buttons = 1;
        rig.device.current.x = 65535;
        rig.pollAt(100);

        QVERIFY(!rig.joy->Active());
        QCOMPARE(moves.count() + downs.count(), 0);
    }

    // The device has two joysticks, so the instances take IDs 0 and 1 and a third throws.
    // Releasing the first frees ID 0 for the next instance.
    void atMostTwoInstances()
    {
        FakeJoystickDevice device;
        device.count = 2;
        FakeTicks ticks;
        JoystickSlots joystickSlots;
        auto first = std::make_unique<TNLDJoystick>(joystickSlots, device, ticks);
        TNLDJoystick second(joystickSlots, device, ticks);
        QCOMPARE(first->ID(), 0);
        QCOMPARE(second.ID(), 1);
        try {
            TNLDJoystick third(joystickSlots, device, ticks);
            QFAIL("a third instance was created");
        } catch (const ENLDJoystickError& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("Not enough joysticks available for another TNLDJoystick instance. Maximum "
                                    "joystick count is two."));
        }
        first.reset();
        TNLDJoystick again(joystickSlots, device, ticks);
        QCOMPARE(again.ID(), 0);
    }

    // Press, hold past the delay, release; the same with the tick count wrapping during the hold.
    void heldButtonRepeatsAfterDelay_data()
    {
        // 0xFFFFFE00 is 512 ticks before the 32-bit tick count wraps, so start + 1000 wraps and
        // the delay must still measure 1000.
        QTest::addColumn<quint32>("start");
        QTest::newRow("from tick 0") << quint32(0);
        QTest::newRow("across the tick wrap") << quint32(0xFFFFFE00);
    }
    void heldButtonRepeatsAfterDelay()
    {
        QFETCH(quint32, start);
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, 10, false);
        rig.create(true);
        QSignalSpy downs(rig.joy.get(), &TNLDJoystick::OnButtonDown);
        QSignalSpy ups(rig.joy.get(), &TNLDJoystick::OnButtonUp);
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);

        rig.pollAt(start); // idle
        // Bits 1 and 9 are reported as buttons 2 and 10.
        rig.device.current.buttons = (1u << 1) | (1u << 9);
        rig.pollAt(start + 40);
        QCOMPARE(downs.count(), 1);
        QVERIFY(downs.at(0).at(0).value<TJoyButtons>() == (TJoyButtons{2, 10}));
        // Polls every 40 ms up to 960, all still inside the delay.
        for (quint32 t = 80; t < 1000; t += 40)
            rig.pollAt(start + t);
        QCOMPARE(downs.count(), 1); // held, delay not yet over since the last idle poll
        // 1000 ms after the idle poll at start, the held buttons repeat.
        rig.pollAt(start + 1000);
        QCOMPARE(downs.count(), 2);
        rig.pollAt(start + 1040);
        QCOMPARE(downs.count(), 3); // then on every poll

        rig.device.current.buttons = 0;
        rig.pollAt(start + 1080);
        // Bit 0 is button 1, a new press after a release.
        rig.device.current.buttons = 1;
        rig.pollAt(start + 1120);
        QCOMPARE(downs.count(), 4); // a new press acts at once
        rig.pollAt(start + 1160);
        QCOMPARE(downs.count(), 4);
        QCOMPARE(ups.count(), 0);   // releases are not reported when polled
        QCOMPARE(moves.count(), 0); // buttons alone move nothing
    }

    // The first deflection is reported at once. The repeat comes at 1000, not 1040, so the delay
    // runs from the idle poll at 0.
    void deflectedStickRepeatsAndReportsItsReturn()
    {
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, 10, false);
        rig.create(true);
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);

        rig.pollAt(0);
        QCOMPARE(moves.count(), 0); // at rest: nothing
        // Full right gives X 1 and Y 0.
        rig.device.current.x = 65535;
        rig.pollAt(40);
        QCOMPARE(moves.count(), 1);
        QVERIFY(moves.at(0).at(0).value<TJoyRelPos>() == relXY(1, 0));
        rig.pollAt(960);
        QCOMPARE(moves.count(), 1);
        rig.pollAt(1000);
        QCOMPARE(moves.count(), 2);

        // Back at the centre: one centred move so that the wheels stop, then silence.
        rig.device.current.x = 32768;
        // Bit 2 is button 3, carried with the centred move.
        rig.device.current.buttons = 4;
        rig.pollAt(1040);
        QCOMPARE(moves.count(), 3);
        QVERIFY(moves.at(2).at(0).value<TJoyRelPos>() == TJoyRelPos());
        QVERIFY(moves.at(2).at(1).value<TJoyButtons>() == TJoyButtons{3});
        // After the centred move, nothing more arrives even 2 s later.
        rig.pollAt(1080);
        rig.pollAt(3000);
        QCOMPARE(moves.count(), 3);
    }

    void smallDeflectionInsideThresholdCountsAsRest()
    {
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, 10, false);
        rig.create(true);
        // A factor of 0.1 gives a dead zone of about 3277 either side of the centre.
        rig.joy->setThresholdFactor(0.1);
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);
        // 3000 above the centre is inside the dead zone, so nothing is reported.
        rig.device.current.y = 32768 + 3000; // under a tenth of the range
        rig.pollAt(0);
        QCOMPARE(moves.count(), 0);
        // Y at 0 reads as -1. The move back to 3000 below the centre counts as rest and gives one
        // centred move.
        rig.device.current.y = 0;
        rig.pollAt(40);
        rig.device.current.y = 32768 - 3000;
        rig.pollAt(80);
        QCOMPARE(moves.count(), 2);
        QVERIFY(moves.at(0).at(0).value<TJoyRelPos>() == relXY(0, -1));
        QVERIFY(moves.at(1).at(0).value<TJoyRelPos>() == TJoyRelPos());
    }

    // Readings above the centre divide their distance by up; readings below divide by down. For
    // example, 10000 with centre 20000 and down 20000 gives -10000/20000 = -0.5, and 20000 + 9107
    // with up 45535 gives 0.2. A zero range on the reading's side gives 0.
    void relativePosition_data()
    {
        QTest::addColumn<int>("reading");
        QTest::addColumn<int>("centre");
        QTest::addColumn<int>("down");
        QTest::addColumn<int>("up");
        QTest::addColumn<double>("expected");
        QTest::newRow("minimum") << 0 << 32768 << 32768 << 32767 << -1.0;
        QTest::newRow("maximum") << 65535 << 32768 << 32768 << 32767 << 1.0;
        QTest::newRow("centre") << 32768 << 32768 << 32768 << 32767 << 0.0;
        QTest::newRow("half way down, uneven ranges") << 10000 << 20000 << 20000 << 45535 << -0.5;
        QTest::newRow("quarter up, uneven ranges") << 20000 + 45535 / 5 << 20000 << 20000 << 45535 << 0.2;
        QTest::newRow("no range below the centre reads 0") << 100 << 1000 << 0 << 64535 << 0.0;
        QTest::newRow("no range above the centre reads 0") << 65535 << 65535 << 65535 << 0 << 0.0;
    }
    void relativePosition()
    {
        QFETCH(int, reading);
        QFETCH(int, centre);
        QFETCH(int, down);
        QFETCH(int, up);
        QFETCH(double, expected);
        const double got =
            TNLDJoystick::relativePosition(quint16(reading), quint16(centre), quint16(down), quint16(up));
        // On failure the message shows the value actually computed.
        QVERIFY2(qAbs(got - expected) < 1e-4, qPrintable(QString::number(got)));
    }

    // X runs 1000 to 61000 with rest 21000, so down is 20000 and up is 40000. An event X of 11000
    // gives -10000/20000 = -0.5, and Y at 65535 gives 1. Three axes and four buttons mean capture
    // mode.
    void openingRecordsCentreAndRanges()
    {
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(3, 4, false);
        rig.device.caps.xMin = 1000;
        rig.device.caps.xMax = 61000;
        rig.device.rest.x = 21000;
        rig.device.rest.z = 0;
        rig.create(false);
        QCOMPARE(rig.joy->AbsCenter().X, quint16(21000));
        QCOMPARE(rig.joy->AbsMin().X, quint16(1000));
        QCOMPARE(rig.joy->AbsMax().X, quint16(61000));
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);
        rig.capture(JoyChangeEvent::Move, 11000, 65535, 0, 0);
        rig.capture(JoyChangeEvent::ZMove, 0, 0, 32767, 0);
        rig.pollAt(10);
        QCOMPARE(moves.count(), 2);
        QVERIFY(moves.at(0).at(0).value<TJoyRelPos>() == relXY(-0.5, 1));
        // A trigger resting at 0 runs 0..1; the stick's last X and Y are kept.
        QVERIFY(qAbs(moves.at(1).at(0).value<TJoyRelPos>().Z - 0.5) < 1e-4);
        QCOMPARE(moves.at(1).at(0).value<TJoyRelPos>().Y, 1.0);
    }

    // Four buttons and two axes put the stick in capture mode, where every queued event is
    // reported without repeat delays.
    void captureReportsEveryChange()
    {
        Rig rig;
        rig.create(true); // 2 axes, 4 buttons: captured
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);
        QSignalSpy downs(rig.joy.get(), &TNLDJoystick::OnButtonDown);
        QSignalSpy ups(rig.joy.get(), &TNLDJoystick::OnButtonUp);
        // The button masks carry bits beyond the fourth, but only buttons 1 to 4 are reported, and
        // the ButtonUp mask 0x04 is button 3.
        rig.capture(JoyChangeEvent::Move, 65535, 32768, 0, 0);
        rig.capture(JoyChangeEvent::ButtonDown, 0, 0, 0, 0x1F);
        rig.capture(JoyChangeEvent::Move, 65535, 32768, 0, 0x1F);
        rig.capture(JoyChangeEvent::Move, 32768, 32768, 0, 0x1F);
        rig.capture(JoyChangeEvent::ButtonUp, 0, 0, 0, 0x04);
        rig.pollAt(10);
        rig.pollAt(20);

        QCOMPARE(moves.count(), 3); // no repeat delays, the centre included
        QVERIFY(moves.at(2).at(0).value<TJoyRelPos>() == TJoyRelPos());
        QVERIFY(moves.at(1).at(1).value<TJoyButtons>() == (TJoyButtons{1, 2, 3, 4}));
        QCOMPARE(downs.count(), 1);
        QVERIFY(downs.at(0).at(0).value<TJoyButtons>() == (TJoyButtons{1, 2, 3, 4})); // four buttons only
        QCOMPARE(ups.count(), 1);
        QVERIFY(ups.at(0).at(0).value<TJoyButtons>() == TJoyButtons{3});
    }

    // POV readings are hundredths of a degree: 9000 gives 90. The unchanged 9000 at tick 40 sends
    // nothing, so there are three signals. The centred value is divided by 100 like any other.
    void povInDegrees()
    {
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(4, 8, true);
        rig.create(true);
        QSignalSpy pov(rig.joy.get(), &TNLDJoystick::OnPOVChanged);
        rig.device.current.pov = 9000;
        rig.pollAt(0);
        rig.pollAt(40);
        rig.device.current.pov = 31500;
        rig.pollAt(80);
        rig.device.current.pov = JoyDeviceReading::PovCentred;
        rig.pollAt(120);
        QCOMPARE(pov.count(), 3);
        QCOMPARE(pov.at(0).at(0).toFloat(), 90.0f);
        QCOMPARE(pov.at(1).at(0).toFloat(), 315.0f);
        QCOMPARE(pov.at(2).at(0).toFloat(), 655.35f);
    }

    // Device loss is checked in both modes.
    void deviceLossStopsTheStick_data()
    {
        QTest::addColumn<bool>("polled");
        QTest::newRow("polled") << true;
        QTest::newRow("captured") << false;
    }
    void deviceLossStopsTheStick()
    {
        QFETCH(bool, polled);
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, polled ? 10 : 4, false);
        rig.create(true);
        QCOMPARE(rig.joy->Advanced(), polled);
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);
        rig.device.current.x = 0;
        // Both the polled reading and a queued event deflect X, so either mode reports one move.
        rig.capture(JoyChangeEvent::Move, 0, 32768, 0, 0);
        rig.pollAt(40);
        QCOMPARE(moves.count(), 1);

        // Once the device is gone the component turns inactive, sends one centred move, and then
        // stays silent.
        rig.device.present = false;
        rig.pollAt(80);
        QVERIFY(!rig.joy->Active());
        QCOMPARE(moves.count(), 2);
        QVERIFY(moves.at(1).at(0).value<TJoyRelPos>() == TJoyRelPos());
        rig.pollAt(120);
        QCOMPARE(moves.count(), 2);
    }

    // A read that fails while the device is still attached is skipped without deactivating the
    // component.
    void failingReadWithDeviceStillThereIsSkipped()
    {
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, 10, false);
        rig.create(true);
        QSignalSpy moves(rig.joy.get(), &TNLDJoystick::OnMove);
        rig.device.readFails = true;
        rig.pollAt(40);
        QVERIFY(rig.joy->Active());
        QCOMPARE(moves.count(), 0);
    }

    // The factor is held between 0 and 1 and stored on the device as factor times 32767. 0.5 gives
    // 16384 raw, and ThresholdFactor reads back 16384/32767 rather than 0.5.
    void thresholdIsHeldWithinZeroToOne_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("expected");
        QTest::addColumn<quint32>("raw");
        QTest::newRow("above 1") << 1.5 << 1.0 << quint32(32767);
        QTest::newRow("below 0") << -0.2 << 0.0 << quint32(0);
        QTest::newRow("in range, read back from the device") << 0.5 << 16384.0 / 32767 << quint32(16384);
    }
    void thresholdIsHeldWithinZeroToOne()
    {
        QFETCH(double, factor);
        QFETCH(double, expected);
        QFETCH(quint32, raw);
        Rig rig;
        rig.create(false);
        // Setting 0.25 first means each row's raw value differs from the one before.
        rig.joy->setThresholdFactor(0.25);
        rig.joy->setThresholdFactor(factor);
        QCOMPARE(rig.device.rawThreshold, raw);
        QCOMPARE(rig.joy->ThresholdFactor(), expected);
    }

    // The interval starts at 40 and is held to the device's 10 to 1000 ms. Zero is kept as 0, and
    // capture mode reports 0 whatever is set.
    void pollingIntervalIsHeldWithinDeviceLimits_data()
    {
        QTest::addColumn<bool>("polled");
        QTest::addColumn<quint32>("interval");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("below the device's minimum") << true << quint32(1) << quint32(10);
        QTest::newRow("above the device's maximum") << true << quint32(5000) << quint32(1000);
        QTest::newRow("within limits") << true << quint32(100) << quint32(100);
        QTest::newRow("zero") << true << quint32(0) << quint32(0);
        QTest::newRow("capture mode has no interval") << false << quint32(100) << quint32(0);
    }
    void pollingIntervalIsHeldWithinDeviceLimits()
    {
        QFETCH(bool, polled);
        QFETCH(quint32, interval);
        QFETCH(quint32, expected);
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, polled ? 10 : 4, false);
        rig.create(true);
        QCOMPARE(rig.joy->PollingInterval(), quint32(40));
        rig.joy->setPollingInterval(interval);
        QCOMPARE(rig.joy->PollingInterval(), expected);
    }

    void screenSaverKeptOffByUse()
    {
        Rig rig;
        rig.device.caps = FakeJoystickDevice::stick(2, 10, false);
        rig.create(true);
        rig.device.current.x = 0;
        rig.pollAt(40);
        // Use of the stick alone resets nothing while the option is off.
        QCOMPARE(rig.device.screenSaverResets, 0);
        rig.joy->setSuspendScreensaver(true);
        // With the option on, a poll with the stick deflected resets the screen saver's idle time
        // once.
        rig.pollAt(2000);
        QCOMPARE(rig.device.screenSaverResets, 1);
    }
};

QTEST_GUILESS_MAIN(TestJoystick)
#include "tst_joystick.moc"
