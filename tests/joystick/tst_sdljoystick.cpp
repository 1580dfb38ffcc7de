/*
 * Exercises TNLDJoystick on top of SdlJoystickDevice with SDL's virtual joysticks, so the tests
 * need no hardware. Each test creates the device first, attaches a virtual game controller, and
 * opens its own SDL handle to set axes, buttons and hats. It then builds the component from
 * JoystickSlots, the device and a TickSource. Changes are picked up either by calling
 * HandleWindowMessage directly or by the component's own timer, and QSignalSpy captures the
 * signals. The component lives in an inner scope so that it is destroyed before the test closes
 * its own handle.
 */
#include "joystick/JoystickSlots.h"
#include "joystick/SdlJoystickDevice.h"
#include "joystick/TickSource.h"
#include "joystick/VAZJoystick.h"

#include <SDL.h>

#include <QSignalSpy>
#include <QtTest>

// The component over SDL's joystick layer, driven through SDL's virtual joysticks.
class TestSdlJoystick : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariant, so both types must be registered before
        // value<TJoyButtons>() and value<TJoyRelPos>() can read them back.
        qRegisterMetaType<TJoyButtons>();
        qRegisterMetaType<TJoyRelPos>();
        // Only the virtual sticks of this test: no HID probing of whatever the machine has.
        qputenv("SDL_JOYSTICK_HIDAPI", "0");
        // initTestCase runs before any test function, so both variables are in place before SDL is
        // first initialised; the dummy video driver lets SDL run without a display.
        qputenv("SDL_VIDEODRIVER", "dummy");
    }

    void polledGamepad()
    {
        SdlJoystickDevice device;
        QVERIFY(device.initialised());
        // Six axes, ten buttons and one hat; the two-axis, four-button, hatless stick of
        // capturedStick is too small for advanced mode.
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1);
        QVERIFY2(index >= 0, SDL_GetError());
        // The checks below expect the virtual stick at index 0; if a physical stick already holds
        // that slot, the virtual one is detached again and the test is skipped.
        if (index != 0) {
            SDL_JoystickDetachVirtual(index);
            QSKIP("a real joystick is plugged in ahead of the virtual one");
        }
        // This handle is needed only for the SDL_JoystickSetVirtual* calls and must outlive the
        // component.
        SDL_Joystick* stick = SDL_JoystickOpen(index);
        QVERIFY(stick);

        JoystickSlots joystickSlots;
        TickSource ticks;
        {
            TNLDJoystick joy(joystickSlots, device, ticks);
            joy.setAdvanced(true);
            QVERIFY(joy.Active());
            QVERIFY(joy.Advanced());
            QVERIFY(joy.HasPOV());
            QCOMPARE(joy.ButtonCount(), 10);
            // The SDL centre value 0, shifted into the unsigned range, gives 0 + 32768.
            QCOMPARE(joy.AbsCenter().X, quint16(32768));
            QCOMPARE(joy.AbsCenter().U, quint16(0)); // the left trigger rests at its end
            QSignalSpy moves(&joy, &TNLDJoystick::OnMove);
            QSignalSpy downs(&joy, &TNLDJoystick::OnButtonDown);
            QSignalSpy pov(&joy, &TNLDJoystick::OnPOVChanged);

            joy.HandleWindowMessage(); // at rest: triggers resting at their end do not count
            QCOMPARE(moves.count(), 0);

            // Full right (32767) and full up (-32768) should come out as X = 1.0 and Y = -1.0;
            // button index 7 and a right hat are set in the same poll.
            SDL_JoystickSetVirtualAxis(stick, 0, 32767);
            SDL_JoystickSetVirtualAxis(stick, 1, -32768);
            SDL_JoystickSetVirtualButton(stick, 7, SDL_PRESSED);
            SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
            joy.HandleWindowMessage();
            QCOMPARE(downs.count(), 1);
            // SDL button index 7 is reported as button 8.
            QVERIFY(downs.at(0).at(0).value<TJoyButtons>() == TJoyButtons{8});
            QCOMPARE(moves.count(), 1);
            const TJoyRelPos pos = moves.at(0).at(0).value<TJoyRelPos>();
            QCOMPARE(pos.X, 1.0);
            QCOMPARE(pos.Y, -1.0);
            QCOMPARE(pos.U, 0.0);
            QCOMPARE(pov.count(), 1);
            // A right hat is reported as 90 degrees.
            QCOMPARE(pov.at(0).at(0).toFloat(), 90.0f);

            SDL_JoystickSetVirtualAxis(stick, 0, 0);
            SDL_JoystickSetVirtualAxis(stick, 1, 0);
            SDL_JoystickSetVirtualButton(stick, 7, SDL_RELEASED);
            joy.HandleWindowMessage();
            QCOMPARE(moves.count(), 2);
            // Centring both axes yields a default TJoyRelPos, which is all zeros.
            QVERIFY(moves.at(1).at(0).value<TJoyRelPos>() == TJoyRelPos());

            // Unplugged: a centred move and the component goes inactive.
            SDL_JoystickSetVirtualAxis(stick, 0, 32767);
            joy.HandleWindowMessage();
            QCOMPARE(moves.count(), 3);
            // The virtual stick is detached while the component still polls it; the next poll
            // notices the loss.
            SDL_JoystickDetachVirtual(index);
            joy.HandleWindowMessage();
            QCOMPARE(moves.count(), 4);
            QVERIFY(moves.at(3).at(0).value<TJoyRelPos>() == TJoyRelPos());
            QVERIFY(!joy.Active());
        }
        // The component is already destroyed here, so only the test's own handle remains to close.
        SDL_JoystickClose(stick);
    }

    void capturedStick()
    {
        SdlJoystickDevice device;
        int screenSaverResets = 0;
        // The hook counts how often the component asks for a screen-saver reset.
        device.setScreenSaverReset([&screenSaverResets] { ++screenSaverResets; });
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
        QVERIFY2(index >= 0, SDL_GetError());
        if (index != 0) {
            SDL_JoystickDetachVirtual(index);
            QSKIP("a real joystick is plugged in ahead of the virtual one");
        }
        SDL_Joystick* stick = SDL_JoystickOpen(index);
        QVERIFY(stick);

        JoystickSlots joystickSlots;
        TickSource ticks;
        {
            TNLDJoystick joy(joystickSlots, device, ticks);
            joy.setAdvanced(true); // too small a device: stays captured
            QVERIFY(joy.Active());
            QVERIFY(!joy.Advanced());
            // Without this, the reset hook would not be expected to fire.
            joy.setSuspendScreensaver(true);
            QSignalSpy moves(&joy, &TNLDJoystick::OnMove);
            QSignalSpy downs(&joy, &TNLDJoystick::OnButtonDown);
            QSignalSpy ups(&joy, &TNLDJoystick::OnButtonUp);

            // Three polls: the first sees the move (1 reset), the second the press (none), the
            // third the release plus the centring move (2 resets), for 3 in total.
            SDL_JoystickSetVirtualAxis(stick, 1, -32768);
            joy.HandleWindowMessage();
            SDL_JoystickSetVirtualButton(stick, 1, SDL_PRESSED);
            joy.HandleWindowMessage();
            SDL_JoystickSetVirtualButton(stick, 1, SDL_RELEASED);
            SDL_JoystickSetVirtualAxis(stick, 1, 0);
            joy.HandleWindowMessage();

            QCOMPARE(moves.count(), 2);
            QVERIFY(moves.at(0).at(0).value<TJoyRelPos>().Y == -1.0);
            QVERIFY(moves.at(1).at(0).value<TJoyRelPos>() == TJoyRelPos());
            QCOMPARE(downs.count(), 1);
            // Button index 1 is reported as button 2.
            QVERIFY(downs.at(0).at(0).value<TJoyButtons>() == TJoyButtons{2});
            QCOMPARE(ups.count(), 1);
            // Once the only held button is released, OnButtonUp carries an empty set.
            QVERIFY(ups.at(0).at(0).value<TJoyButtons>().isEmpty());
            // Moves and releases keep the screen saver off through the program's hook; presses do not.
            QCOMPARE(screenSaverResets, 3);

            // The same changes arrive from the component's own timer.
            SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED);
            // HandleWindowMessage is not called; QTRY keeps the event loop running for up to 2000
            // ms so the component's timer can do the poll.
            QTRY_COMPARE_WITH_TIMEOUT(downs.count(), 2, 2000);
        }
        SDL_JoystickClose(stick);
        // Here the stick is detached only after the component and the handle are gone.
        SDL_JoystickDetachVirtual(index);
    }
};

// QTEST_GUILESS_MAIN uses a QCoreApplication, which suits the dummy video driver set above.
QTEST_GUILESS_MAIN(TestSdlJoystick)
#include "tst_sdljoystick.moc"
