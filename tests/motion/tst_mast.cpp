/*
 * Tests the mast controller against real Qt widgets. Slider changes become mast commands on the
 * link. The memory buttons save a position when held and recall one when pressed briefly. The Rig
 * fixture builds the widgets and hands them to Mast as one Widgets bundle, together with the
 * shared state, sender and status sink it inherits from LinkRig, and it records each reload
 * request Mast makes. Each test drives the widgets or calls Mast's handlers directly, then
 * inspects the written commands, the status lines, the shared state and the slider.
 */
#include "motion/Mast.h"
#include "support/LinkRig.h"
#include "support/MouseHand.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

namespace {
// Owns every widget Mast is given, so they outlive the Mast built from pointers to them; mast is
// declared last and is therefore destroyed first.
struct Rig : LinkRig<>
{
    QSlider mastControlBar{Qt::Vertical};
    QPushButton mast1, mast2, Button4;
    QTimer mastTimer;
    QTabWidget PageControl1;
    QWidget* TabSheet2 = nullptr;
    QList<int> reloads;
    // Stays -1 until the reload callback runs; it then holds state.mastMemoryChanged as it was at
    // that moment, so tests can see the slot number before Mast resets it to 0.
    int memoryChangedAtReload = -1;
    std::unique_ptr<Mast> mast;

    Rig()
    {
        // The 0..99 range does the clamping the tests rely on: setValue(150) or a report of 120
        // lands at 99.
        mastControlBar.setRange(0, 99);
        // Tests fire the hold by calling mastTimerTimer() themselves instead of waiting out this
        // interval.
        mastTimer.setInterval(3000);
        PageControl1.addTab(new QLabel, QStringLiteral("Camera Control"));
        TabSheet2 = new QLabel;
        // The mast page is added second, so it is tab index 1, the one tabVisibility toggles while
        // tab 0 stays visible.
        PageControl1.addTab(TabSheet2, QStringLiteral("Mast Control"));
        Mast::Widgets w;
        w.mastControlBar = &mastControlBar;
        w.mast1 = &mast1;
        w.mast2 = &mast2;
        w.Button4 = &Button4;
        w.mastTimer = &mastTimer;
        w.PageControl1 = &PageControl1;
        w.TabSheet2 = TabSheet2;
        // The reload callback records the index it is given and the memory slot marked as changed
        // at that instant.
        mast = std::make_unique<Mast>(w, state, sender, statusSink(), [this](int index) {
            reloads.append(index);
            memoryChangedAtReload = state.mastMemoryChanged;
        });
        // Without this the slider and buttons would not reach Mast and no command would be
        // written.
        mast->connectWidgets();
    }
};
} // namespace

class TestMast : public QObject
{
    Q_OBJECT

private slots:
    void commands_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("position");
        QTest::addColumn<QStringList>("writes");
        // Commands are Q, the position as two digits, then five zeros: 7 becomes Q0700000.
        QTest::newRow("bottom") << 5 << 0 << QStringList{"Q0000000"};
        QTest::newRow("one digit") << 0 << 7 << QStringList{"Q0700000"};
        QTest::newRow("two digits") << 0 << 42 << QStringList{"Q4200000"};
        QTest::newRow("top") << 0 << 99 << QStringList{"Q9900000"};
        // The slider clamps 150 to 99 before Mast sees it.
        QTest::newRow("beyond the top is held") << 0 << 150 << QStringList{"Q9900000"};
        // Starting at 42, setValue(42) emits no change, so nothing is written.
        QTest::newRow("same position") << 42 << 42 << QStringList{};
    }
    void commands()
    {
        QFETCH(int, start);
        QFETCH(int, position);
        QFETCH(QStringList, writes);
        Rig rig;
        {
            // The blocker keeps the start position from producing a write of its own, so
            // takeWrites sees only the move under test.
            const QSignalBlocker blocker(&rig.mastControlBar);
            rig.mastControlBar.setValue(start);
        }
        rig.mastControlBar.setValue(position);
        QCOMPARE(rig.takeWrites(), writes);
    }

    void noStreamSendsNothing()
    {
        Rig rig;
        // With no application stream the change is dropped without raising.
        rig.link->appStreams.clear();
        rig.mastControlBar.setValue(10);
        QVERIFY(rig.takeWrites().isEmpty());
        // Without a link the failure is left to the general error handler.
        rig.state.skypeLink.reset();
        QVERIFY_EXCEPTION_THROWN(rig.mast->mastControlBarChange(), ELinkError);
    }

    void firstChangeAfterSyncSendsNothing()
    {
        Rig rig;
        // mastBarSync marks the slider as just set from the robot; the first change after it is
        // not sent and clears the flag.
        rig.state.mastBarSync = true;
        rig.mastControlBar.setValue(20);
        QVERIFY(rig.takeWrites().isEmpty());
        QVERIFY(!rig.state.mastBarSync);
        rig.mastControlBar.setValue(21);
        QCOMPARE(rig.takeWrites(), QStringList{"Q2100000"});
    }

    void positionReport_data()
    {
        QTest::addColumn<int>("report");
        QTest::addColumn<int>("position");
        QTest::newRow("moves the slider") << 42 << 42;
        QTest::newRow("held within range") << 120 << 99;
        // A report of 0 on a slider already at 0 still counts as the synchronising report.
        QTest::newRow("same position") << 0 << 0;
    }
    void positionReport()
    {
        QFETCH(int, report);
        QFETCH(int, position);
        Rig rig;
        rig.state.mastBarSync = true;
        // The first report after sync returns true, moves the slider, clears mastBarSync and
        // writes no Q command back.
        QVERIFY(rig.mast->mastPositionReport(report));
        QCOMPARE(rig.mastControlBar.value(), position);
        QVERIFY(!rig.state.mastBarSync);
        QVERIFY(rig.takeWrites().isEmpty());
        // Later reports leave the slider alone.
        QVERIFY(!rig.mast->mastPositionReport(10));
        // The false return means the report was ignored, so the slider keeps the synchronised
        // value.
        QCOMPARE(rig.mastControlBar.value(), position);
        // And the operator's next move goes out.
        rig.mastControlBar.setValue(50);
        QCOMPARE(rig.takeWrites(), QStringList{"Q5000000"});
    }

    void recall()
    {
        Rig rig;
        // The array is 0-based and Button4 recalls the third slot, so 70 is the height sent.
        rig.state.mastMemory = {10, 20, 70};
        // Pressing only starts the hold timer and marks slot 3 as the one being changed; nothing
        // is sent yet.
        MouseHand(rig.Button4).press();
        QVERIFY(rig.mastTimer.isActive());
        QCOMPARE(rig.state.mastMemoryChanged, 3);
        MouseHand(rig.Button4).release();
        // Releasing before the timer fires counts as a short press: the stored height is sent and
        // shown on the slider, the timer stops, no reload is requested and the changed mark
        // returns to 0.
        QCOMPARE(rig.takeWrites(), QStringList{"Q7000000"});
        QCOMPARE(rig.mastControlBar.value(), 70);
        QVERIFY(!rig.mastTimer.isActive());
        QVERIFY(rig.reloads.isEmpty());
        QCOMPARE(rig.state.mastMemoryChanged, 0);

        // The same position again: nothing to send, the notice still shows.
        MouseHand(rig.Button4).press();
        MouseHand(rig.Button4).release();
        // The slider is already at 70, so there is no change and no command, yet the recall notice
        // is added again.
        QVERIFY(rig.takeWrites().isEmpty());
        QCOMPARE(rig.statuses, (QList<QPair<QString, bool>>{{"Recalled Mast position M3.", true},
                                                            {"Recalled Mast position M3.", true}}));
    }

    void holdStores()
    {
        Rig rig;
        rig.mastControlBar.setValue(64);
        // Drops the Q command produced by moving to 64, so only the hold's writes remain.
        rig.takeWrites();
        MouseHand(rig.mast2).press();
        const int timer = rig.mastTimer.timerId();
        rig.mast->Mast2Down(); // a second press keeps the first start
        // An unchanged timerId means the repeated Down did not restart the countdown.
        QCOMPARE(rig.mastTimer.timerId(), timer);
        // Timing out stops the timer and announces the save, but the array is written only on
        // release.
        rig.mast->mastTimerTimer();
        QVERIFY(!rig.mastTimer.isActive());
        QCOMPARE(rig.statuses, (QList<QPair<QString, bool>>{{"Saved Mast position to M2", true}}));
        QCOMPARE(rig.state.mastMemory[1], 0); // stored only at release
        MouseHand(rig.mast2).release();
        // Release stores the slider value at index 1 and requests a reload with -1 while
        // mastMemoryChanged still reads 2; it is reset to 0 afterwards and no command is sent.
        QCOMPARE(rig.state.mastMemory, (std::array<int, 3>{0, 64, 0}));
        QCOMPARE(rig.reloads, QList<int>{-1});
        QCOMPARE(rig.memoryChangedAtReload, 2);
        QCOMPARE(rig.state.mastMemoryChanged, 0);
        QVERIFY(rig.takeWrites().isEmpty());
    }

    // Any mouse button holds; sliding off and back keeps the one hold; a recall from the keyboard
    // meanwhile leaves the hold its own slot.
    void holdThroughTheMouse()
    {
        Rig rig;
        rig.state.mastMemory = {10, 20, 70};
        MouseHand hand(rig.mast2);
        hand.press(Qt::RightButton);
        hand.slideOff();
        // Leaving and re-entering the button with the right button down must neither cancel nor
        // restart the hold.
        hand.slideBack();
        QVERIFY(rig.mastTimer.isActive());
        QVERIFY(rig.statuses.isEmpty());
        // The recall moves the slider to 10 during the hold and adds its notice, but
        // memoryChangedAtReload = 2 below shows it does not take over the hold's slot.
        rig.mast->recall(1); // the "!" key
        rig.mast->mastTimerTimer();
        hand.release(Qt::RightButton);
        QCOMPARE(rig.statuses, (Rig::Statuses{{"Recalled Mast position M1.", true},
                                              {"Saved Mast position to M2", true}}));
        // The save on release takes the slider as it is then, 10 from the recall, into index 1.
        QCOMPARE(rig.state.mastMemory, (std::array<int, 3>{10, 10, 70}));
        QCOMPARE(rig.memoryChangedAtReload, 2);
    }

    void tabVisibility()
    {
        Rig rig;
        // Only index 1, the mast page, is hidden and shown again.
        rig.mast->setMastTabVisible(false);
        QVERIFY(!rig.PageControl1.isTabVisible(1));
        QVERIFY(rig.PageControl1.isTabVisible(0));
        rig.mast->setMastTabVisible(true);
        QVERIFY(rig.PageControl1.isTabVisible(1));
    }
};

QTEST_MAIN(TestMast)
#include "tst_mast.moc"
