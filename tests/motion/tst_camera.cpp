/*
 * Tests the camera head of the drive view against a fake robot link. A Rig builds real Qt sliders,
 * buttons, timers and a sweep action, hands them to a CameraHead and connects them. Each test then
 * moves a widget or calls a timer slot directly, and checks the commands written to the link, the
 * slider positions, the status lines and the shared state. Slider positions are set through
 * Rig::place and Rig::setRange, which block signals, so only the step under test sends anything.
 * The timer slots mTimerTimer, sweepModeTimerTimer and cameraTimerTimer are called by hand to
 * stand for an elapsed interval, so no test waits on real time.
 */
#include "motion/CameraHead.h"
#include "support/LinkRig.h"
#include "support/MouseHand.h"

#include <QAction>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {
// The camera controls of the drive view, standing alone, wired the way the main window wires them.
struct Rig : LinkRig<>
{
    // Both bars start on the coarse range 0 to 60, with 30 as the centre; setRange widens them to
    // 180 for fine aiming, where 90 is the centre.
    QSlider panBar{Qt::Horizontal};
    QSlider tiltBar{Qt::Vertical};
    QPushButton PanLeft, PanRight, TiltUp, TiltDown, Center, M1, M2, M3;
    // mTimer is the memory hold timer: a press starts it, and a call of mTimerTimer marks the hold
    // as long.
    QTimer mTimer, sweepModeTimer, cameraTimer;
    QAction sweepModeButton{QStringLiteral("Camera Sweep"), nullptr};
    // Each call of the reload callback appends the index it was given; storing a memory passes -1
    // in these tests.
    QList<int> reloads;
    // A snapshot of state.cameraMemoryChanged taken inside the reload callback, because the head
    // clears that field again afterwards; -1 means no reload has happened.
    int memoryChangedAtReload = -1;
    std::unique_ptr<CameraHead> head;

    Rig()
    {
        // Coarse range with the bars centred.
        for (QSlider* bar : {&panBar, &tiltBar}) {
            bar->setRange(0, 60);
            bar->setValue(30);
        }
        // No test waits for these intervals: the timer slots are called directly to stand for them
        // running out.
        mTimer.setInterval(2500);
        sweepModeTimer.setInterval(750);
        cameraTimer.setInterval(5000);
        CameraHead::Widgets w;
        w.panBar = &panBar;
        w.tiltBar = &tiltBar;
        w.PanLeft = &PanLeft;
        w.PanRight = &PanRight;
        w.TiltUp = &TiltUp;
        w.TiltDown = &TiltDown;
        w.Center = &Center;
        w.M1 = &M1;
        w.M2 = &M2;
        w.M3 = &M3;
        w.mTimer = &mTimer;
        w.sweepModeTimer = &sweepModeTimer;
        w.cameraTimer = &cameraTimer;
        w.sweepModeButton = &sweepModeButton;
        // The callback records what the head passes when it asks for the robot list to be
        // reloaded, together with the memory marker at that moment.
        head = std::make_unique<CameraHead>(w, state, sender, boxes, log, statusSink(), [this](int index) {
            reloads.append(index);
            memoryChangedAtReload = state.cameraMemoryChanged;
        });
        // Every test that clicks a button, triggers the sweep action or changes a slider relies on
        // this wiring to reach the head.
        head->connectWidgets();
    }

    // Fine aiming as the laser sets it up, without sending.
    void setRange(bool fine)
    {
        // state.laserOn is what selects fine mode for the head; the blocker below keeps the new
        // maximum from counting as a move.
        state.laserOn = fine;
        for (QSlider* bar : {&panBar, &tiltBar}) {
            const QSignalBlocker blocker(bar);
            // Only the maximum changes: the value 30 fits both ranges, so no bar moves, although
            // in fine mode 30 is no longer the centre.
            bar->setMaximum(fine ? 180 : 60);
        }
    }

    // Puts a slider at a position without sending.
    static void place(QSlider& bar, int position)
    {
        const QSignalBlocker blocker(&bar);
        bar.setValue(position);
    }

    QPushButton& memoryButton(int n) { return n == 1 ? M1 : n == 2 ? M2 : M3; }
};
} // namespace

// Each slot builds its own Rig, so no state carries over between tests or between data rows.
class TestCamera : public QObject
{
    Q_OBJECT

private slots:
    void sliderCommands_data()
    {
        QTest::addColumn<bool>("tilt");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("command");
        // Coarse pan sends the position times 300 as five digits: 31 gives 9300, written 09300.
        // Fine pan sends the position times 100, so 91 gives 09100.
        QTest::newRow("pan left end") << false << false << 0 << "MKP00000";
        QTest::newRow("pan centre") << false << false << 30 << "MKP09000";
        QTest::newRow("pan right end") << false << false << 60 << "MKP18000";
        QTest::newRow("pan step") << false << false << 31 << "MKP09300";
        QTest::newRow("fine pan left end") << false << true << 0 << "MKP00000";
        QTest::newRow("fine pan centre") << false << true << 90 << "MKP09000";
        QTest::newRow("fine pan step") << false << true << 91 << "MKP09100";
        QTest::newRow("fine pan right end") << false << true << 180 << "MKP18000";
        // Coarse tilt is uneven about level 30. Above level each step is worth 100: 0 gives 12000
        // and 29 gives 09100. Below level each step is worth 300: 31 gives 9000 minus 300, 08700,
        // and 60 gives 00000.
        QTest::newRow("tilt top") << true << false << 0 << "MKT12000";
        QTest::newRow("tilt 29") << true << false << 29 << "MKT09100";
        QTest::newRow("tilt level") << true << false << 30 << "MKT09000";
        QTest::newRow("tilt 31") << true << false << 31 << "MKT08700";
        QTest::newRow("tilt bottom") << true << false << 60 << "MKT00000";
        // Fine tilt below level is 180 minus the position, times 100, so 91 gives 08900. Above
        // level the 90 steps are squeezed into 30, rounded to nearest: 2 gives 90 plus 88/3, about
        // 29.3, so 119 and 11900. Position 1 rounds up to 120 like 0, and 89 rounds down to 90
        // like level.
        QTest::newRow("fine tilt top") << true << true << 0 << "MKT12000";
        QTest::newRow("fine tilt 1") << true << true << 1 << "MKT12000";
        QTest::newRow("fine tilt 2") << true << true << 2 << "MKT11900";
        QTest::newRow("fine tilt 89") << true << true << 89 << "MKT09000";
        QTest::newRow("fine tilt level") << true << true << 90 << "MKT09000";
        QTest::newRow("fine tilt 91") << true << true << 91 << "MKT08900";
        QTest::newRow("fine tilt bottom") << true << true << 180 << "MKT00000";
    }
    void sliderCommands()
    {
        QFETCH(bool, tilt);
        QFETCH(bool, fine);
        QFETCH(int, position);
        QFETCH(QString, command);
        Rig rig;
        rig.setRange(fine);
        QSlider& bar = tilt ? rig.tiltBar : rig.panBar;
        // Moving first to a different value, 5 or else 6, makes the setValue below a real change,
        // so it emits and sends even for rows that sit on the starting value 30.
        Rig::place(bar, position == 5 ? 6 : 5);
        bar.setValue(position);
        // One change sends exactly one command and nothing else.
        QCOMPARE(rig.takeWrites(), QStringList{command});
    }

    void sameValueAndFailuresSendNothing()
    {
        Rig rig;
        // 30 is already the value, so the slider emits nothing and nothing is sent.
        rig.panBar.setValue(30);
        QVERIFY(rig.takeWrites().isEmpty());
        // A failing write is dropped without a trace; the slider keeps its new position.
        rig.link->failing.insert(QStringLiteral("write"));
        rig.PanLeft.click();
        // Both a step button and a direct slider change go through the failing write.
        rig.tiltBar.setValue(10);
        QCOMPARE(rig.panBar.value(), 29);
        QVERIFY(rig.logTexts().isEmpty());
        rig.state.skypeLink.reset();
        // Centring is called directly here, not through the button, with the link reset above.
        rig.head->CenterClick();
        QVERIFY(rig.logTexts().isEmpty());
    }

    void stepButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("writes");
        // A coarse step is one position. At either end the slider clamps, the value stays put and
        // no command goes out.
        QTest::newRow("left") << "PanLeft" << false << 30 << 29 << QStringList{"MKP08700"};
        QTest::newRow("left at the end") << "PanLeft" << false << 0 << 0 << QStringList{};
        QTest::newRow("right") << "PanRight" << false << 30 << 31 << QStringList{"MKP09300"};
        QTest::newRow("right at the end") << "PanRight" << false << 60 << 60 << QStringList{};
        QTest::newRow("fine left") << "PanLeft" << true << 100 << 99 << QStringList{"MKP09900"};
        QTest::newRow("fine right at the end") << "PanRight" << true << 180 << 180 << QStringList{};
        QTest::newRow("up") << "TiltUp" << false << 30 << 29 << QStringList{"MKT09100"};
        QTest::newRow("up at the top") << "TiltUp" << false << 0 << 0 << QStringList{};
        QTest::newRow("down") << "TiltDown" << false << 30 << 31 << QStringList{"MKT08700"};
        QTest::newRow("down at the bottom") << "TiltDown" << false << 60 << 60 << QStringList{};
        // Fine tilt steps are one position from level or below it, but three above level, to match
        // the rounding by thirds. For example, 89 up to 86 sends 90 plus 4/3, rounded to 91, and
        // 89 down to 92 sends 180 minus 92, which is 88.
        QTest::newRow("fine up from level") << "TiltUp" << true << 90 << 89 << QStringList{"MKT09000"};
        QTest::newRow("fine up above level") << "TiltUp" << true << 89 << 86 << QStringList{"MKT09100"};
        // 2 minus 3 clamps at the slider's minimum 0, which sends the top value 12000.
        QTest::newRow("fine up near the top") << "TiltUp" << true << 2 << 0 << QStringList{"MKT12000"};
        QTest::newRow("fine down from level") << "TiltDown" << true << 90 << 91 << QStringList{"MKT08900"};
        QTest::newRow("fine down above level") << "TiltDown" << true << 89 << 92 << QStringList{"MKT08800"};
        QTest::newRow("fine down at the bottom") << "TiltDown" << true << 180 << 180 << QStringList{};
    }
    void stepButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, fine);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QStringList, writes);
        Rig rig;
        rig.setRange(fine);
        const bool tilt = button.startsWith("Tilt");
        QSlider& bar = tilt ? rig.tiltBar : rig.panBar;
        // The start position is placed silently, so only the click's change is written.
        Rig::place(bar, start);
        // The button name from the data row selects the widget; any name other than the first
        // three means TiltDown.
        QPushButton* const b = button == "PanLeft"    ? &rig.PanLeft
                               : button == "PanRight" ? &rig.PanRight
                               : button == "TiltUp"   ? &rig.TiltUp
                                                      : &rig.TiltDown;
        b->click();
        QCOMPARE(bar.value(), end);
        QCOMPARE(rig.takeWrites(), writes);
    }

    void centre_data()
    {
        QTest::addColumn<bool>("fine");
        QTest::addColumn<int>("tilt");
        QTest::addColumn<int>("pan");
        QTest::addColumn<QStringList>("writes");
        // Centring sets each bar one below centre before the centre itself, tilt first and then
        // pan. Even a centred camera therefore gets four commands: tilt 29 is 09100, pan 29 is
        // 08700, then 30 for both.
        QTest::newRow("already centred") << false << 30 << 30
                                         << QStringList{"MKT09100", "MKP08700", "MKT09000", "MKP09000"};
        QTest::newRow("off centre") << false << 5 << 50 << QStringList{"MKT09100", "MKP08700", "MKT09000", "MKP09000"};
        // A bar that already sits one below centre does not change on the first step and sends
        // nothing, so tilt at 29 drops the first command.
        QTest::newRow("tilt already one above") << false << 29 << 60 << QStringList{"MKP08700", "MKT09000", "MKP09000"};
        // In fine mode the nudge is to 89: tilt 89 still rounds to 09000 and is sent, and pan 89
        // sends 08900.
        QTest::newRow("fine already centred")
            << true << 90 << 90 << QStringList{"MKT09000", "MKP08900", "MKT09000", "MKP09000"};
    }
    void centre()
    {
        QFETCH(bool, fine);
        QFETCH(int, tilt);
        QFETCH(int, pan);
        QFETCH(QStringList, writes);
        Rig rig;
        rig.setRange(fine);
        Rig::place(rig.tiltBar, tilt);
        Rig::place(rig.panBar, pan);
        rig.Center.click();
        QCOMPARE(rig.takeWrites(), writes);
        // Both bars end on the centre of whichever range is in use.
        QCOMPARE(rig.tiltBar.value(), fine ? 90 : 30);
        QCOMPARE(rig.panBar.value(), fine ? 90 : 30);
    }

    void memoryRecall_data()
    {
        QTest::addColumn<bool>("fine");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<int>("tilt");
        QTest::addColumn<int>("pan");
        // Slot M2 holds {10, 50} on the coarse scale. Fine mode multiplies each by three, to 30
        // and 150, and the commands come out the same: fine tilt 30 is 90 plus 60/3, which is 110,
        // matching coarse tilt 10 at 120 minus 10.
        QTest::newRow("normal") << false << QStringList{"MKT11000", "MKP15000"} << 10 << 50;
        QTest::newRow("fine") << true << QStringList{"MKT11000", "MKP15000"} << 30 << 150;
    }
    void memoryRecall()
    {
        QFETCH(bool, fine);
        QFETCH(QStringList, writes);
        QFETCH(int, tilt);
        QFETCH(int, pan);
        Rig rig;
        rig.setRange(fine);
        // Both bars start at 0, away from the stored values, so the recall changes them and sends.
        Rig::place(rig.tiltBar, 0);
        Rig::place(rig.panBar, 0);
        rig.state.cameraMemory[1] = {10, 50};
        // A press only starts the hold timer and marks the slot with its number, 2 for M2; nothing
        // moves until the release.
        MouseHand(rig.M2).press();
        QVERIFY(rig.mTimer.isActive());
        QCOMPARE(rig.state.cameraMemoryChanged, 2);
        // The release comes before mTimerTimer has run, so it counts as a click and recalls.
        MouseHand(rig.M2).release();
        QCOMPARE(rig.takeWrites(), writes);
        QCOMPARE(rig.tiltBar.value(), tilt);
        QCOMPARE(rig.panBar.value(), pan);
        QCOMPARE(rig.statuses, (QList<QPair<QString, bool>>{{"Recalled camera position M2.", true}}));
        QVERIFY(!rig.mTimer.isActive());
        // A recall asks for no reload.
        QVERIFY(rig.reloads.isEmpty());
        // Nothing was stored, so a later rewrite of the robot list (maybe for another robot) keeps its text.
        QCOMPARE(rig.state.cameraMemoryChanged, 0);
    }

    void memoryStore_data()
    {
        QTest::addColumn<bool>("fine");
        QTest::addColumn<int>("tilt");
        QTest::addColumn<int>("pan");
        QTest::addColumn<int>("storedTilt");
        QTest::addColumn<int>("storedPan");
        // Fine positions are stored divided by three and rounded to nearest: 47 gives 15.7, stored
        // as 16; 100 gives 33.3, stored as 33; 180 gives 60. Coarse positions are stored
        // unchanged.
        QTest::newRow("normal") << false << 12 << 47 << 12 << 47;
        QTest::newRow("fine rounds to nearest") << true << 47 << 100 << 16 << 33;
        QTest::newRow("fine ends") << true << 0 << 180 << 0 << 60;
    }
    void memoryStore()
    {
        QFETCH(bool, fine);
        QFETCH(int, tilt);
        QFETCH(int, pan);
        QFETCH(int, storedTilt);
        QFETCH(int, storedPan);
        Rig rig;
        rig.setRange(fine);
        Rig::place(rig.tiltBar, tilt);
        Rig::place(rig.panBar, pan);
        MouseHand(rig.M3).press();
        rig.head->mTimerTimer(); // held past the hold time
        // The timer stops once the hold is recognised, and the saved status appears before the
        // release.
        QVERIFY(!rig.mTimer.isActive());
        QCOMPARE(rig.statuses, (QList<QPair<QString, bool>>{{"Saved camera position to M3", true}}));
        QCOMPARE(rig.state.cameraMemory[2].tilt, 15); // stored only at release
        QVERIFY(rig.reloads.isEmpty());
        MouseHand(rig.M3).release();
        QCOMPARE(rig.state.cameraMemory[2].tilt, storedTilt);
        QCOMPARE(rig.state.cameraMemory[2].pan, storedPan);
        // Storing asks for one reload with -1. The memory marker still named slot 3 while the
        // reload ran, and it is cleared afterwards.
        QCOMPARE(rig.reloads, QList<int>{-1});
        QCOMPARE(rig.memoryChangedAtReload, 3);
        QCOMPARE(rig.state.cameraMemoryChanged, 0);
        // Storing moves nothing, so no command is written.
        QVERIFY(rig.takeWrites().isEmpty());
        // Slot M1 was never touched and keeps its starting value 15, as slot M3 did before the
        // release.
        QCOMPARE(rig.state.cameraMemory[0].pan, 15);
    }

    void fineStoreThenRecallKeepsAThirdOfTheRange()
    {
        Rig rig;
        rig.setRange(true);
        Rig::place(rig.panBar, 100);
        MouseHand(rig.M1).press();
        rig.head->mTimerTimer();
        MouseHand(rig.M1).release();
        // Fine pan 100 is stored as round(100/3), which is 33.
        QCOMPARE(rig.state.cameraMemory[0].pan, 33);
        Rig::place(rig.panBar, 0);
        MouseHand(rig.M1).press();
        MouseHand(rig.M1).release();
        // Recalling 33 in fine mode gives 33 times 3, which is 99 and not 100: storing keeps only
        // coarse precision.
        QCOMPARE(rig.panBar.value(), 99);
    }

    // The memory buttons take any mouse button. One hold lasts from the first button down to the
    // last one up, whatever the pointer does meanwhile: sliding off and back neither recalls early
    // nor starts the hold time again.
    void memoryHoldThroughTheMouse_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("second"); // pressed and released during the hold
        QTest::addColumn<bool>("slide");
        QTest::addColumn<bool>("heldPastHoldTime");
        // Left, right and middle buttons all act the same for a click.
        QTest::newRow("left click") << int(Qt::LeftButton) << int(Qt::NoButton) << false << false;
        QTest::newRow("right click") << int(Qt::RightButton) << int(Qt::NoButton) << false << false;
        QTest::newRow("middle click") << int(Qt::MiddleButton) << int(Qt::NoButton) << false << false;
        QTest::newRow("right held") << int(Qt::RightButton) << int(Qt::NoButton) << false << true;
        QTest::newRow("click slid off and back") << int(Qt::LeftButton) << int(Qt::NoButton) << true << false;
        QTest::newRow("held, slid off and back") << int(Qt::LeftButton) << int(Qt::NoButton) << true << true;
        QTest::newRow("click with a second button") << int(Qt::LeftButton) << int(Qt::RightButton) << false << false;
        // Here the second button goes down and up after the slide, and the first button is later
        // released beside the memory button.
        QTest::newRow("held with a second button") << int(Qt::RightButton) << int(Qt::LeftButton) << true << true;
    }
    void memoryHoldThroughTheMouse()
    {
        QFETCH(int, button);
        QFETCH(int, second);
        QFETCH(bool, slide);
        QFETCH(bool, heldPastHoldTime);
        Rig rig;
        Rig::place(rig.tiltBar, 12);
        Rig::place(rig.panBar, 47);
        rig.state.cameraMemory[1] = {10, 50};
        MouseHand hand(rig.M2);
        hand.press(Qt::MouseButton(button));
        QVERIFY(rig.mTimer.isActive());
        // The timer id identifies this run of the hold timer; comparing it later shows that no
        // event in between restarted it.
        const int timer = rig.mTimer.timerId();
        if (slide) {
            hand.slideOff();
            hand.slideBack();
        }
        if (second != Qt::NoButton) {
            hand.press(Qt::MouseButton(second));
            hand.release(Qt::MouseButton(second));
        }
        QCOMPARE(rig.mTimer.timerId(), timer); // the hold goes on, timed from the first press
        QVERIFY(rig.takeWrites().isEmpty());
        QVERIFY(rig.statuses.isEmpty());
        if (slide)
            hand.slideOff(); // let go beside the button
        // Calling the hold slot stands for the hold time passing before the release.
        if (heldPastHoldTime)
            rig.head->mTimerTimer();
        // Releasing the first button ends the hold, on or off the button, and decides between
        // storing and recalling.
        hand.release(Qt::MouseButton(button));
        QVERIFY(!rig.mTimer.isActive());
        if (heldPastHoldTime) {
            QCOMPARE(rig.statuses, (Rig::Statuses{{"Saved camera position to M2", true}}));
            // The held case stores the current coarse positions 12 and 47 into M2, replacing {10,
            // 50}.
            QCOMPARE(rig.state.cameraMemory[1].tilt, 12);
            QCOMPARE(rig.state.cameraMemory[1].pan, 47);
            QCOMPARE(rig.reloads, QList<int>{-1});
            QVERIFY(rig.takeWrites().isEmpty());
        } else {
            QCOMPARE(rig.statuses, (Rig::Statuses{{"Recalled camera position M2.", true}}));
            // A click recalls {10, 50} and leaves the memory as it was.
            QCOMPARE(rig.takeWrites(), (QStringList{"MKT11000", "MKP15000"}));
            QVERIFY(rig.reloads.isEmpty());
        }
    }

    // A quick second click (the system reports a double click) recalls again.
    void doubleClickRecallsTwice()
    {
        Rig rig;
        rig.state.cameraMemory[0] = {10, 50};
        MouseHand hand(rig.M1);
        hand.click();
        // Zeroing the bars between the clicks makes the second recall a real change, so its
        // commands show up; otherwise the sliders would already sit at the stored values and send
        // nothing.
        Rig::place(rig.tiltBar, 0);
        Rig::place(rig.panBar, 0);
        hand.doubleClick();
        hand.release();
        // The writes show one full recall per click, tilt before pan each time.
        QCOMPARE(rig.takeWrites(), (QStringList{"MKT11000", "MKP15000", "MKT11000", "MKP15000"}));
    }

    // A recall from the keyboard while a button is held: the hold still names its own slot and
    // stores into it.
    void keyboardRecallDuringAHold()
    {
        Rig rig;
        rig.state.cameraMemory[0] = {10, 50};
        MouseHand hand(rig.M3);
        hand.press();
        rig.head->recall(1); // the "1" key
        // The hold started on M3 still runs out and, at the release, stores the positions the
        // keyboard recall has just set, {10, 50}, into slot M3.
        rig.head->mTimerTimer();
        hand.release();
        QCOMPARE(rig.statuses, (Rig::Statuses{{"Recalled camera position M1.", true},
                                              {"Saved camera position to M3", true}}));
        QCOMPARE(rig.state.cameraMemory[2].tilt, 10);
        QCOMPARE(rig.state.cameraMemory[2].pan, 50);
        // The marker during the reload is 3, the held button's slot, not 1 from the keyboard.
        QCOMPARE(rig.memoryChangedAtReload, 3);
    }

    void secondPressKeepsTheHoldTime()
    {
        Rig rig;
        rig.head->M1Down();
        const int timer = rig.mTimer.timerId();
        rig.head->M1Down();
        QCOMPARE(rig.mTimer.timerId(), timer); // not restarted
    }

    void sweep_data()
    {
        QTest::addColumn<bool>("fine");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("step");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QList<int>>("steps");
        // A sweepStep of 1 moves right and 0 moves left, one position per tick. The tick that
        // reaches an end turns the step, so 58 goes to 59 and 60, with the step already 0 at 60,
        // and then back to 59 and 58.
        QTest::newRow("turns at the right end")
            << false << 58 << 1 << QList<int>{59, 60, 59, 58} << QList<int>{1, 0, 0, 0};
        QTest::newRow("turns at the left end") << false << 2 << 0 << QList<int>{1, 0, 1, 2} << QList<int>{0, 1, 1, 1};
        // In fine mode the bar's maximum of 180 is the limit, so 60 is passed without turning.
        QTest::newRow("fine goes on past 60") << true << 59 << 1 << QList<int>{60, 61} << QList<int>{1, 1};
        QTest::newRow("fine turns at 180") << true << 179 << 1 << QList<int>{180, 179} << QList<int>{0, 0};
        // Starting on the end, the first tick only turns the step and the bar stays at 60; the
        // next tick moves left.
        QTest::newRow("at the end already") << false << 60 << 1 << QList<int>{60, 59} << QList<int>{0, 0};
    }
    void sweep()
    {
        QFETCH(bool, fine);
        QFETCH(int, start);
        QFETCH(int, step);
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, steps);
        Rig rig;
        rig.setRange(fine);
        Rig::place(rig.panBar, start);
        rig.state.sweepStep = step;
        for (int i = 0; i < positions.size(); ++i) {
            // Each call stands for one sweep interval.
            rig.head->sweepModeTimerTimer();
            QCOMPARE(rig.panBar.value(), positions[i]);
            QCOMPARE(rig.state.sweepStep, steps[i]);
        }
    }

    void sweepButtonToggles()
    {
        Rig rig;
        // Triggering the action toggles sweep: the first trigger turns it on, with the timer
        // running and the action checked, and the second turns all of these off again.
        rig.sweepModeButton.trigger();
        QVERIFY(rig.state.sweepOn);
        QVERIFY(rig.sweepModeTimer.isActive());
        QVERIFY(rig.sweepModeButton.isChecked());
        rig.sweepModeButton.trigger();
        QVERIFY(!rig.state.sweepOn);
        QVERIFY(!rig.sweepModeTimer.isActive());
        QVERIFY(!rig.sweepModeButton.isChecked());
        // The status flag differs between the two messages: false for activation, true for
        // de-activation.
        QCOMPARE(rig.statuses,
                 (QList<QPair<QString, bool>>{{"Sweep Mode Active", false}, {"Sweep Mode De-activated", true}}));

        // Sweep is turned on again and the step is zeroed, so the checks can show that stopSweep
        // stops it and resets the step to 1, rightwards.
        rig.sweepModeButton.trigger();
        rig.state.sweepStep = 0;
        rig.head->stopSweep();
        QVERIFY(!rig.state.sweepOn);
        QVERIFY(!rig.sweepModeTimer.isActive());
        QCOMPARE(rig.state.sweepStep, 1);
    }

    void watchdogStopsWhenVideoRuns()
    {
        Rig rig;
        rig.state.robotConnected = true;
        // Another caller's call, listed first, has no say in the robot's picture.
        rig.link->addCall(QStringLiteral("stranger"));
        rig.state.robotCall = rig.link->addCall(QStringLiteral("labbot"));
        // The video status is set on the robot's call at index 1; with it, the first watchdog tick
        // stops the timer without sending a request.
        rig.link->calls[1].videoStatus = 4;
        rig.head->startWatchdog();
        rig.head->cameraTimerTimer();
        QVERIFY(!rig.cameraTimer.isActive());
        QVERIFY(rig.takeWrites().isEmpty());
    }

    void watchdogAsksAfterSixRequests_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("last");
        QTest::newRow("yes restarts the robot") << int(MessageBoxes::Yes) << QStringList{"R"};
        QTest::newRow("no sends nothing") << int(MessageBoxes::No) << QStringList{};
    }
    void watchdogAsksAfterSixRequests()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, last);
        Rig rig;
        rig.state.robotConnected = true;
        rig.state.robotCall = rig.link->addCall(QStringLiteral("labbot"));
        rig.state.cameraRetryCount = 4; // left over from an earlier call
        rig.head->startWatchdog();
        // startWatchdog clears the count left over from earlier.
        QCOMPARE(rig.state.cameraRetryCount, 0);
        // Six ticks without video each send one F request and keep the timer running.
        for (int tick = 1; tick <= 6; ++tick) {
            rig.head->cameraTimerTimer();
            QVERIFY(rig.cameraTimer.isActive());
        }
        QCOMPARE(rig.takeWrites(), (QStringList{"F", "F", "F", "F", "F", "F"}));
        QVERIFY(rig.boxes.boxes.isEmpty());
        // The fake message box answers with the queued button.
        rig.boxes.answers.enqueue(MessageBoxes::Button(answer));
        // The seventh tick asks instead of sending, and the watchdog stops whatever the answer.
        rig.head->cameraTimerTimer();
        QVERIFY(!rig.cameraTimer.isActive());
        QCOMPARE(rig.boxes.boxes.size(), 1);
        const auto& box = rig.boxes.boxes[0];
        QCOMPARE(box.caption, "Remote Camera Error");
        QCOMPARE(box.text, "Camera driver on Robot is unresponsive.\r\n\r\nRebooting the VelmoraBot is "
                           "suggested.\r\n\r\nDo you want to reboot the VelmoraBot? ");
        QCOMPARE(box.icon, MessageBoxes::Icon::Question);
        QCOMPARE(box.buttons, MessageBoxes::Yes | MessageBoxes::No);
        // Yes sends R; No sends nothing.
        QCOMPARE(rig.takeWrites(), last);
    }

    void watchdogEdges()
    {
        Rig rig;
        rig.state.robotCall = rig.link->addCall(QStringLiteral("labbot"));
        // Video that starts before the question: no question.
        rig.state.robotConnected = true;
        rig.head->startWatchdog();
        for (int tick = 0; tick < 6; ++tick)
            rig.head->cameraTimerTimer();
        // Video appears after six requests but before the seventh tick, so that tick stops the
        // watchdog without asking.
        rig.link->calls[0].videoStatus = 4;
        rig.head->cameraTimerTimer();
        QVERIFY(!rig.cameraTimer.isActive());
        QVERIFY(rig.boxes.boxes.isEmpty());

        // Not connected: stops at once.
        rig.takeWrites();
        rig.state.robotConnected = false;
        rig.head->startWatchdog();
        rig.head->cameraTimerTimer();
        QVERIFY(!rig.cameraTimer.isActive());
        QVERIFY(rig.takeWrites().isEmpty());

        // A link failure escapes to the general handler and the next tick tries again.
        rig.state.robotConnected = true;
        // Clearing the call list makes the tick throw ELinkError. The timer stays active, and the
        // failed tick is not counted as a request.
        rig.link->calls.clear();
        rig.head->startWatchdog();
        QVERIFY_EXCEPTION_THROWN(rig.head->cameraTimerTimer(), ELinkError);
        QVERIFY(rig.cameraTimer.isActive());
        QCOMPARE(rig.state.cameraRetryCount, 0);
    }

    void forceVideo()
    {
        Rig rig;
        // call keeps the id the fake link assigned, so the started video can be checked against
        // it.
        const auto call = rig.state.robotCall = rig.link->addCall(QStringLiteral("labbot"));
        rig.head->forceCameraClick();
        // Forcing sends one F and starts video on the robot's call.
        QCOMPARE(rig.takeWrites(), QStringList{"F"});
        QCOMPARE(rig.link->videoStarted, QList<RobotLink::CallId>{call});

        // With writes failing, the click throws and no second video start is recorded.
        rig.link->failing.insert(QStringLiteral("write"));
        QVERIFY_EXCEPTION_THROWN(rig.head->forceCameraClick(), ELinkError);
        QCOMPARE(rig.link->videoStarted.size(), 1);
    }
};

// Builds a main that runs every private slot of TestCamera, feeding each data-driven slot its
// rows.
QTEST_MAIN(TestCamera)
#include "tst_camera.moc"
