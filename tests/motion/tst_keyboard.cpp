/*
 * Checks KeyboardDrive, which watches the window for typed characters and turns them into camera
 * slider steps, centring, camera and mast memory recalls, laser toggling and snapshots. The Rig
 * wires a CameraHead, a Laser and a Mast to the fake link, counts snapshots through a callback,
 * and answers the drive's question whether the drive view is shown. Key events are sent to the
 * window, or in one test to a focused child. Tests compare link writes, the last status text,
 * slider values and the key latch, which lets one key act while others wait for a key to come up.
 */
#include "motion/CameraHead.h"
#include "motion/KeyboardDrive.h"
#include "motion/Laser.h"
#include "motion/Mast.h"
#include "support/LinkRig.h"

#include <QKeyEvent>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

namespace {
// The drive view's camera, laser and mast controls with the keyboard watching the window.
struct Rig : LinkRig<>
{
    // Parent of the widgets and the object the keyboard drive is installed on.
    QWidget window;
    QSlider* panBar = new QSlider(Qt::Horizontal, &window);
    QSlider* tiltBar = new QSlider(Qt::Vertical, &window);
    QSlider* mastControlBar = new QSlider(Qt::Vertical, &window);
    QToolButton* laserButton = new QToolButton(&window);
    // Incremented by the snapshot callback handed to KeyboardDrive.
    int snapshots = 0;
    // Returned by the view callback; the drive acts on keys only while it is true.
    bool driveView = true;
    std::unique_ptr<CameraHead> camera;
    std::unique_ptr<Laser> laser;
    std::unique_ptr<Mast> mast;
    std::unique_ptr<KeyboardDrive> keys;

    Rig()
    {
        for (QSlider* bar : {panBar, tiltBar}) {
            bar->setRange(0, 60);
            bar->setValue(30);
        }
        // The mast bar starts at value 0, which the key tests expect unless a mast position is
        // recalled.
        mastControlBar->setRange(0, 99);
        // Records each status as a text and flag pair in statuses, which the tests read.
        auto status = statusSink();
        CameraHead::Widgets cw;
        cw.panBar = panBar;
        cw.tiltBar = tiltBar;
        camera = std::make_unique<CameraHead>(cw, state, sender, boxes, log, status, nullptr);
        camera->connectWidgets();
        laser = std::make_unique<Laser>(Laser::Widgets{laserButton, panBar, tiltBar}, state, sender, log, status);
        Mast::Widgets mw;
        mw.mastControlBar = mastControlBar;
        mast = std::make_unique<Mast>(mw, state, sender, status, nullptr);
        keys = std::make_unique<KeyboardDrive>(
            KeyboardDrive::Widgets{panBar, tiltBar, mastControlBar}, state, *camera, *laser, *mast,
            [this] { ++snapshots; }, [this] { return driveView; }, status);
        // Until this call the window's key events do not reach the drive.
        keys->install(&window);
    }

    // Enters fine aiming without sending anything: the laser is marked on and the sliders are
    // widened and centred while their signals are blocked.
    void fine()
    {
        state.laserOn = true;
        for (QSlider* bar : {panBar, tiltBar}) {
            const QSignalBlocker blocker(bar);
            bar->setMaximum(180);
            bar->setValue(90);
        }
    }

    // A key as the window receives it: the typed character, or none for a modifier.
    void send(QEvent::Type type, const QString& text, bool autoRepeat = false)
    {
        // Empty text means Shift. Otherwise the key code is built from the uppercase letter, while
        // the event text keeps the case as typed, which matters because P and p act differently.
        const int key = text.isEmpty() ? Qt::Key_Shift : QKeySequence(text.toUpper())[0];
        QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(&window, &event);
    }
    void type(const QString& text)
    {
        // A complete keystroke, so the latch is clear again afterwards.
        send(QEvent::KeyPress, text);
        send(QEvent::KeyRelease, text);
    }
};
} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void keys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<bool>("hasMast");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("snapshots");
        QTest::addColumn<QString>("status");
        const QStringList none;
        QTest::newRow("w tilts up") << "w" << false << false << QStringList{"MKT09100"} << 0 << QString();
        QTest::newRow("W tilts up") << "W" << false << false << QStringList{"MKT09100"} << 0 << QString();
        QTest::newRow("s tilts down") << "s" << false << false << QStringList{"MKT08700"} << 0 << QString();
        QTest::newRow("a pans left") << "a" << false << false << QStringList{"MKP08700"} << 0 << QString();
        QTest::newRow("D pans right") << "D" << false << false << QStringList{"MKP09300"} << 0 << QString();
        QTest::newRow("c centres pan then tilt")
            << "c" << false << false << QStringList{"MKP08700", "MKP09000", "MKT09100", "MKT09000"} << 0 << QString();
        QTest::newRow("C in fine aiming")
            << "C" << true << false << QStringList{"MKP08900", "MKP09000", "MKT09000", "MKT09000"} << 0 << QString();
        QTest::newRow("P takes a snapshot") << "P" << false << false << none << 1 << QString();
        QTest::newRow("p does nothing") << "p" << false << false << none << 0 << QString();
        // Recalls the first camera memory entry, {10, 20}, and reports it in the status.
        QTest::newRow("1 recalls camera M1")
            << "1" << false << false << QStringList{"MKT11000", "MKP06000"} << 0 << "Recalled camera position M1.";
        // The third entry, {20, 60}, sent on the 0..180 scale because fine aiming is in force.
        QTest::newRow("3 recalls M3 in fine aiming, tripled")
            << "3" << true << false << QStringList{"MKT10000", "MKP18000"} << 0 << "Recalled camera position M3.";
        // Shift-2 recalls the second mast entry, so the mast bar takes the value 22.
        QTest::newRow("@ recalls mast M2") << "@" << false << true << none << 0 << "Recalled Mast position M2.";
        QTest::newRow("! without a mast") << "!" << false << false << none << 0 << QString();
        QTest::newRow("l switches the laser on")
            << "l" << false << false << QStringList{"XGD01100", "XGW01100", "MKP09000", "MKT09000"} << 0 << "Laser On";
        QTest::newRow("unknown character") << "x" << false << false << none << 0 << QString();
    }
    void keys()
    {
        QFETCH(QString, key);
        QFETCH(bool, fine);
        QFETCH(bool, hasMast);
        QFETCH(QStringList, writes);
        QFETCH(int, snapshots);
        QFETCH(QString, status);
        Rig rig;
        rig.state.hasLaser = true;
        rig.state.hasMast = hasMast;
        // Three stored camera positions and three mast positions for the recall rows.
        rig.state.cameraMemory = {CameraPosition{10, 20}, CameraPosition{5, 5}, CameraPosition{20, 60}};
        rig.state.mastMemory = {11, 22, 33};
        // Preset to a nonzero value so the recall rows can see it reset to 0.
        rig.state.cameraMemoryChanged = 2;
        if (fine)
            rig.fine();
        rig.type(key);
        QCOMPARE(rig.takeWrites(), writes);
        QCOMPARE(rig.snapshots, snapshots);
        // The text of the last status, or an empty string when none was shown.
        QCOMPARE(rig.statuses.isEmpty() ? QString() : rig.statuses.last().first, status);
        if (key == "@")
            QCOMPARE(rig.mastControlBar->value(), 22);
        else
            QCOMPARE(rig.mastControlBar->value(), 0);
        if (key == "1" || key == "3")
            QCOMPARE(rig.state.cameraMemoryChanged, 0);
    }

    // X11 repeats a held key as release + press pairs marked auto-repeat; other keys pressed
    // meanwhile wait for a key to come up.
    void heldKeyActsOnce()
    {
        Rig rig;
        // The first press steps the pan from 30 to 31.
        rig.send(QEvent::KeyPress, "d");
        // Each auto-repeated release and press pair is ignored, so the pan stays at 31.
        for (int i = 0; i < 30; ++i) {
            rig.send(QEvent::KeyRelease, "d", true);
            rig.send(QEvent::KeyPress, "d", true);
        }
        // Pressed while d is still down: it waits, so the pan is still 31.
        rig.send(QEvent::KeyPress, "a");
        QCOMPARE(rig.panBar->value(), 31);
        QVERIFY(rig.keys->keyLatch());
        // Letting a come up clears the latch even though d is still held.
        rig.send(QEvent::KeyRelease, "a");
        QVERIFY(!rig.keys->keyLatch());
        rig.send(QEvent::KeyRelease, "d");
        // A fresh keystroke now acts and pans back to 30.
        rig.type("a");
        QCOMPARE(rig.panBar->value(), 30);
    }

    // No key moves a wheel, so no key puts the operator back in charge of the wheels after a
    // stalled link, before or after the robot answers again: that takes the pad or the stick.
    void keysNeverReleaseAHeldDrive()
    {
        Rig rig;
        rig.state.linkStalled = true;
        rig.state.driveHeld = true;
        // A key typed while the link is stalled.
        rig.type("d");
        rig.state.linkStalled = false;
        // Laser, camera recall, tilt, an unknown key, centring and mast recall, all typed after
        // the robot answers again.
        for (const char* key : {"L", "1", "W", "x", "C", "!"})
            rig.type(key);
        QVERIFY(rig.state.driveHeld);
        QVERIFY(!rig.state.linkStalled);
    }

    void modifierAloneDoesNotLatch()
    {
        Rig rig;
        // Shift goes down and is never released, yet the following P still takes its snapshot.
        rig.send(QEvent::KeyPress, QString()); // Shift
        rig.send(QEvent::KeyPress, "P");
        QCOMPARE(rig.snapshots, 1);
    }

    void onlyInTheDriveView()
    {
        Rig rig;
        rig.driveView = false;
        // Outside the drive view the key neither moves the slider nor sets the latch.
        rig.type("d");
        QCOMPARE(rig.panBar->value(), 30);
        QVERIFY(!rig.keys->keyLatch());
        rig.driveView = true;
        rig.type("d");
        QCOMPARE(rig.panBar->value(), 31);
    }

    // Keys typed while a control of the window has the focus act, once, though the control
    // passes them on to the window.
    void keyFromAChildActsOnce()
    {
        Rig rig;
        rig.window.show();
        // Shown and activated so that the tilt bar can take the focus.
        QApplication::setActiveWindow(&rig.window);
        rig.tiltBar->setFocus();
        QVERIFY(QApplication::focusWidget() == rig.tiltBar);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
        // Press, release and a second press, all sent to the focused tilt bar: two presses step
        // the pan from 30 to 32.
        QApplication::sendEvent(rig.tiltBar, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
        QApplication::sendEvent(rig.tiltBar, &release);
        QKeyEvent again(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
        QApplication::sendEvent(rig.tiltBar, &again);
        QCOMPARE(rig.panBar->value(), 32);
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
