#include "core/ELinkError.h"
#include "motion/DrivePad.h"
#include "protocol/Messages.h"
#include "support/LinkRig.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {
// The drive pad of the drive view standing alone: a window with the pad at its design place, the
// knob, the pan bar, the drive timer and Sign In, wired the way the main window wires them.
struct Rig : LinkRig<>
{
    QWidget window;
    QLabel* Image1 = new QLabel(&window);
    QLabel* Image4 = new QLabel(&window);
    QSlider* panBar = new QSlider(Qt::Horizontal, &window);
    QPushButton* SignIn = new QPushButton(QStringLiteral("Sign In"), &window);
    QLabel* connectionDelayLabel = new QLabel(QStringLiteral(" 00.000s"), &window);
    QTimer Timer1;
    int driveViewLeft = 0;
    QList<QPoint> pointer;
    std::unique_ptr<DrivePad> pad;

    Rig()
    {
        state.pingAnswered = false;
        state.padSensitivity = 3;

        window.resize(599, 230);
        Image1->setGeometry(5, 7, 220, 160);
        Image4->setGeometry(105, 75, 20, 20);
        Image4->hide();
        panBar->setRange(0, 60);
        panBar->setValue(30);
        SignIn->setEnabled(false);
        Timer1.setInterval(250);
        window.show();

        pad = std::make_unique<DrivePad>(
            DrivePad::Widgets{&window, Image1, Image4, panBar, &Timer1, SignIn, connectionDelayLabel}, state, sender,
            log, clock, statusSink(), [this] { ++driveViewLeft; });
        pad->setCursorMover([this](const QPoint& global) { pointer.append(global); });
        pad->connectWidgets();
        Timer1.start();
    }

    // A probe goes out and stays unanswered past a 500 ms drive time-out: the link stalls.
    void stallTheLink()
    {
        state.driveTimeOut = 500;
        state.pingAnswered = true;
        pad->Timer1Timer();
        clock.advanceMs(501);
        pad->Timer1Timer();
    }

    // The robot has answered the last probe and the next drive tick runs: what went out since
    // the last look.
    QStringList tickAfterAnswer()
    {
        state.pingAnswered = true;
        pad->Timer1Timer();
        return takeWrites();
    }

    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, Image1->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(Image1, &event);
    }
    void press(QPoint at = {40, 30}, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, button, at, button);
    }
    void move(QPoint at)
    {
        // The toolkit passes moves without a held button only to widgets that track the mouse.
        mouse(QEvent::MouseMove, Qt::NoButton, at, Qt::LeftButton);
    }
    void release(QPoint at = {40, 30}) { mouse(QEvent::MouseButtonRelease, Qt::LeftButton, at, Qt::NoButton); }
};
} // namespace

class TestDrivePad : public QObject
{
    Q_OBJECT

private slots:
    void dragSetsWheelsAndTheTickSendsThem();
    void onlyTheLeftButtonDrives();
    void probe_data();
    void probe();
    void autoCentre_data();
    void autoCentre();
    void wheelCommandFailureLeavesTheDriveView_data();
    void wheelCommandFailureLeavesTheDriveView();
    void probeFailureIsReportedOnce();
    void pressAndReleaseFailuresAreLogged();
    void dragEndsWithoutTheHand_data();
    void dragEndsWithoutTheHand();
    void stalledLinkStopsTheWheelsUntilFreshInput_data();
    void stalledLinkStopsTheWheelsUntilFreshInput();
    void pressDuringTheStallDoesNotCount();
    void heldDragNeverDrivesOn_data();
    void heldDragNeverDrivesOn();
    void blockedLoopIsNoStall_data();
    void blockedLoopIsNoStall();
    void leavingTheDriveViewForgetsAStall();
};

void TestDrivePad::dragSetsWheelsAndTheTickSendsThem()
{
    Rig rig;
    rig.pad->Timer1Timer();
    QCOMPARE(rig.takeWrites(), QStringList{"L100R100"});

    rig.press();
    QVERIFY(rig.state.padDragging);
    QCOMPARE(QWidget::mouseGrabber(), rig.Image1);
    const QPoint centre = rig.Image1->mapToGlobal(QPoint(110, 80));
    QCOMPARE(rig.pointer, QList<QPoint>{centre});
    QVERIFY(rig.Image4->isVisible());
    QCOMPARE(rig.Image4->pos(), QPoint(126, 114));
    QCOMPARE(rig.takeWrites(), QStringList{"L000R000"});

    rig.move({165, 40});
    QCOMPARE(rig.Image4->pos(), QPoint(159, 38));
    QCOMPARE(rig.state.leftWheel, 55);
    QCOMPARE(rig.state.rightWheel, 45);
    QVERIFY(rig.takeWrites().isEmpty()); // the move only sets the wheels
    rig.pad->Timer1Timer();
    QCOMPARE(rig.takeWrites(), QStringList{"L155R145"});

    // Outside the pad the knob stops at its limits and the point is clamped to the corner.
    rig.move({300, -50});
    QCOMPARE(rig.Image4->pos(), QPoint(213, 0));
    QCOMPARE(rig.state.leftWheel, 99);
    QCOMPARE(rig.state.rightWheel, 96);

    rig.release({300, -50});
    QVERIFY(!rig.state.padDragging);
    QCOMPARE(rig.state.leftWheel, 0);
    QCOMPARE(rig.state.rightWheel, 0);
    QVERIFY(!QWidget::mouseGrabber());
    QVERIFY(!rig.Image4->isVisible());
    QCOMPARE(rig.Image4->pos(), QPoint(105, 75));
    QCOMPARE(rig.pointer, (QList<QPoint>{centre, centre}));
    QCOMPARE(rig.takeWrites(), QStringList{"L000R000"});

    rig.move({165, 40}); // no drag: nothing changes
    QCOMPARE(rig.state.leftWheel, 0);
    rig.pad->Timer1Timer();
    QCOMPARE(rig.takeWrites(), QStringList{"L100R100"});
}

void TestDrivePad::onlyTheLeftButtonDrives()
{
    Rig rig;
    rig.press({40, 30}, Qt::RightButton);
    QVERIFY(!rig.state.padDragging);
    QVERIFY(rig.pointer.isEmpty());
    QVERIFY(!rig.Image4->isVisible());
    QVERIFY(rig.takeWrites().isEmpty());
}

void TestDrivePad::probe_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("stream");
    QTest::addColumn<QStringList>("writes");

    QTest::newRow("answered, stream") << true << true << QStringList{"PING", "L100R100"};
    QTest::newRow("outstanding") << false << true << QStringList{"L100R100"};
    QTest::newRow("no stream") << true << false << QStringList{};
}

void TestDrivePad::probe()
{
    QFETCH(bool, answered);
    QFETCH(bool, stream);
    Rig rig;
    if (!stream)
        rig.link->appStreams.clear();
    rig.state.pingAnswered = answered;
    const QDateTime before = rig.state.FStartTime;
    rig.clock.advanceMs(1500);

    rig.pad->Timer1Timer();
    QFETCH(QStringList, writes);
    QCOMPARE(rig.takeWrites(), writes);
    const bool sent = answered && stream;
    QCOMPARE(rig.state.pingAnswered, answered && !sent);
    QCOMPARE(rig.state.FStartTime, sent ? rig.clock.current : before);
    QCOMPARE(rig.driveViewLeft, 0); // no stream is no failure
}

void TestDrivePad::autoCentre_data()
{
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("laser");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("pan");

    QTest::newRow("36 both") << true << false << 36 << 36 << 30;
    QTest::newRow("35 left") << true << false << 35 << 36 << 12;
    QTest::newRow("35 right") << true << false << 36 << 35 << 12;
    QTest::newRow("spin on the spot") << true << false << -36 << 36 << 30;
    QTest::newRow("fine aiming, 36 both") << true << true << 36 << 36 << 90;
    QTest::newRow("fine aiming, 35") << true << true << 35 << 35 << 12;
    QTest::newRow("option off") << false << false << 99 << 99 << 12;
}

void TestDrivePad::autoCentre()
{
    QFETCH(bool, laser);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(bool, option);
    Rig rig;
    if (laser)
        rig.panBar->setMaximum(180);
    rig.panBar->setValue(12);
    QList<int> panChanges;
    QObject::connect(rig.panBar, &QSlider::valueChanged, [&](int value) {
        panChanges << value;
        rig.link->writes.append({Rig::app, QStringLiteral("s1"), QStringLiteral("pan")});
    });
    rig.state.centerCamera = option;
    rig.state.laserOn = laser;
    rig.state.leftWheel = left;
    rig.state.rightWheel = right;

    rig.pad->Timer1Timer();
    QFETCH(int, pan);
    QCOMPARE(rig.panBar->value(), pan);
    // The pan command goes out before the wheel command of the same tick.
    const QString command = Messages::wheels(left, right);
    const QStringList expected = pan == 12 ? QStringList{command} : QStringList{"pan", command};
    QCOMPARE(rig.takeWrites(), expected);
}

void TestDrivePad::wheelCommandFailureLeavesTheDriveView_data()
{
    QTest::addColumn<QString>("failing");
    QTest::newRow("write") << "write";
    QTest::newRow("stream count") << "streams";
}

void TestDrivePad::wheelCommandFailureLeavesTheDriveView()
{
    QFETCH(QString, failing);
    Rig rig;
    rig.press();
    rig.link->failing << failing;

    rig.pad->Timer1Timer();
    QCOMPARE(rig.statuses, (QList<QPair<QString, bool>>{{"Call Failed - No Response", false}}));
    QVERIFY(rig.SignIn->isEnabled());
    QCOMPARE(rig.driveViewLeft, 1);
    QVERIFY(!rig.Timer1.isActive());
    QVERIFY(!rig.state.padDragging);
    QVERIFY(!QWidget::mouseGrabber());
}

void TestDrivePad::probeFailureIsReportedOnce()
{
    Rig rig;
    rig.state.pingAnswered = true;
    rig.link->failing << QStringLiteral("streams");

    // The error reaches the application's error box, and the drive timer is stopped first so that
    // the box does not come back on every tick.
    QVERIFY_EXCEPTION_THROWN(rig.pad->Timer1Timer(), ELinkError);
    QVERIFY(!rig.Timer1.isActive());
    QCOMPARE(rig.driveViewLeft, 1);
    QCOMPARE(rig.statuses.size(), 1);
    QVERIFY(rig.takeWrites().isEmpty());
}

void TestDrivePad::pressAndReleaseFailuresAreLogged()
{
    Rig rig;
    rig.link->failing << QStringLiteral("write");
    rig.press();
    QVERIFY(rig.state.padDragging); // the drag begins all the same
    rig.move({165, 40});
    QCOMPARE(rig.state.leftWheel, 55);
    rig.release();
    QVERIFY(!rig.state.padDragging);
    QCOMPARE(rig.state.leftWheel, 0);
    QCOMPARE(rig.logTexts(), (QStringList{"Send Error", "Send Error mouse up"}));
}

void TestDrivePad::dragEndsWithoutTheHand_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("writes");

    QTest::newRow("window deactivated") << "deactivate" << QStringList{"L000R000", "L100R100"};
    QTest::newRow("grab taken") << "grab" << QStringList{"L000R000", "L100R100"};
    // Leaving the drive view hides the pad: no stop text, the link may be gone.
    QTest::newRow("pad hidden") << "hide" << QStringList{"L100R100"};
}

void TestDrivePad::dragEndsWithoutTheHand()
{
    QFETCH(QString, how);
    Rig rig;
    QWidget other;
    other.show();
    rig.press();
    rig.move({110, 0});
    QCOMPARE(rig.state.leftWheel, 99);
    rig.takeWrites();
    const int pointerMoves = rig.pointer.size();

    if (how == "deactivate") {
        QEvent event(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&rig.window, &event);
    } else if (how == "grab") {
        other.grabMouse();
    } else {
        rig.Image1->hide();
    }
    rig.pad->Timer1Timer();
    other.releaseMouse();

    QFETCH(QStringList, writes);
    QCOMPARE(rig.takeWrites(), writes);
    QVERIFY(!rig.state.padDragging);
    QVERIFY(!rig.Image4->isVisible());
    QCOMPARE(rig.pointer.size(), pointerMoves); // the pointer stays where the operator is now
    // A late release from the lost drag changes nothing.
    rig.move({165, 40});
    QCOMPARE(rig.state.leftWheel, 0);
}

void TestDrivePad::stalledLinkStopsTheWheelsUntilFreshInput_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("timeOut"); // what the controller waits for an answer
    QTest::newRow("1 s") << 1000 << 1000;
    QTest::newRow("750 ms") << 750 << 750;
    // Outside the range the settings offer, the nearer end; never "wait for ever".
    QTest::newRow("empty settings") << 0 << 500;
    QTest::newRow("negative") << -5 << 500;
    QTest::newRow("a minute") << 60000 << 1000;
}

void TestDrivePad::stalledLinkStopsTheWheelsUntilFreshInput()
{
    QFETCH(int, setting);
    QFETCH(int, timeOut);
    Rig rig;
    rig.state.driveTimeOut = setting;
    rig.state.pingAnswered = true;
    rig.press();
    rig.move({110, 0}); // full ahead
    rig.takeWrites();
    rig.pad->Timer1Timer();
    QCOMPARE(rig.takeWrites(), (QStringList{"PING", "L199R199"}));

    // Unanswered for exactly the time-out: still driving.
    rig.clock.advanceMs(timeOut);
    rig.pad->Timer1Timer();
    QCOMPARE(rig.takeWrites(), QStringList{"L199R199"});
    // Longer: one stop, shown as a stalled link, and then nothing more into the stalled link.
    rig.clock.advanceMs(1);
    rig.pad->Timer1Timer();
    QCOMPARE(rig.takeWrites(), QStringList{"L000R000"});
    QCOMPARE(rig.connectionDelayLabel->text(), QString(" stalled"));
    QVERIFY(rig.state.linkStalled);
    QCOMPARE(rig.statuses.last(), qMakePair(QString("Link stalled - robot not answering, driving stopped"), false));
    for (int i = 0; i < 80; ++i) {
        rig.clock.advanceMs(250);
        rig.pad->Timer1Timer();
    }
    QVERIFY(rig.takeWrites().isEmpty());
    QVERIFY(rig.Timer1.isActive());
    QCOMPARE(rig.driveViewLeft, 0);

    // The answer comes back; the hand still holds the pad forward as before the stall, and
    // moving it about is no new press: stops only, with the probes going again.
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L100R100"}));
    QCOMPARE(rig.statuses.last().second, false);
    rig.move({120, 0});
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L100R100"}));

    // A new press drives again.
    rig.release();
    rig.press();
    rig.move({110, 0});
    rig.takeWrites();
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L199R199"}));
    QCOMPARE(rig.statuses.last(), qMakePair(QString("Driving again"), true));
    QVERIFY(!rig.state.driveHeld);
}

void TestDrivePad::pressDuringTheStallDoesNotCount()
{
    Rig rig;
    rig.stallTheLink();
    QVERIFY(rig.state.linkStalled);

    // Pressed while the picture stood still: the answers come later, the press was for then.
    rig.press();
    rig.move({110, 0});
    rig.takeWrites();
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L100R100"}));
    QVERIFY(rig.state.driveHeld);
}

void TestDrivePad::heldDragNeverDrivesOn_data()
{
    QTest::addColumn<bool>("pressedBefore"); // else pressed during the stall
    QTest::newRow("pressed before the stall") << true;
    QTest::newRow("pressed during the stall") << false;
}

// A drag the hand kept up through the stall ends with it: once something else has released
// the hold (the stick), that old drag moves no wheel; only a new press does.
void TestDrivePad::heldDragNeverDrivesOn()
{
    QFETCH(bool, pressedBefore);
    Rig rig;
    if (pressedBefore) {
        rig.press();
        rig.move({110, 0});
    }
    rig.stallTheLink();
    QVERIFY(rig.state.driveHeld);
    if (!pressedBefore) {
        rig.press();
        rig.move({110, 0});
    }
    rig.takeWrites();
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L100R100"}));
    QVERIFY(!rig.state.padDragging);
    QVERIFY(rig.Image4->isHidden());

    freshDriveInput(rig.state.linkStalled, rig.state.driveHeld); // the stick moved
    QVERIFY(!rig.state.driveHeld);
    rig.move({110, 0});
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L100R100"}));

    rig.release();
    rig.press();
    rig.move({110, 0});
    rig.takeWrites();
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L199R199"}));
}

void TestDrivePad::blockedLoopIsNoStall_data()
{
    // With a 500 ms time-out and the probe written at 0.
    QTest::addColumn<int>("blockStartsMs");
    QTest::addColumn<int>("blockMs");
    QTest::addColumn<int>("tickMs"); // when the next tick runs
    QTest::addColumn<bool>("stalls");
    QTest::newRow("the auto-answer pause, answer read at once") << 100 << 1500 << 1600 << false;
    QTest::newRow("open for the whole time-out besides the pause") << 100 << 1500 << 2000 << false;
    QTest::newRow("open a moment longer than the time-out") << 100 << 1500 << 2001 << true;
    QTest::newRow("a short pause changes little") << 300 << 100 << 601 << true;
}

// No answer can be read while the event loop stands still: only the time it ran counts.
void TestDrivePad::blockedLoopIsNoStall()
{
    QFETCH(int, blockStartsMs);
    QFETCH(int, blockMs);
    QFETCH(int, tickMs);
    QFETCH(bool, stalls);
    Rig rig;
    rig.state.driveTimeOut = 500;
    QCOMPARE(rig.tickAfterAnswer(), (QStringList{"PING", "L100R100"}));

    rig.clock.advanceMs(blockStartsMs);
    rig.pad->blockingWaitBegins();
    rig.clock.advanceMs(blockMs);
    rig.pad->blockingWaitEnds();
    rig.clock.advanceMs(tickMs - blockStartsMs - blockMs);
    rig.pad->Timer1Timer();
    QCOMPARE(rig.state.linkStalled, stalls);
    QCOMPARE(rig.takeWrites(), QStringList{stalls ? "L000R000" : "L100R100"});
}

void TestDrivePad::leavingTheDriveViewForgetsAStall()
{
    Rig rig;
    rig.stallTheLink();
    QVERIFY(rig.state.driveHeld);

    // What the main window does on leaving: the probe flag goes clear with no probe out.
    rig.pad->leaveDriveView();
    rig.state.pingAnswered = false;
    QVERIFY(!rig.state.linkStalled && !rig.state.driveHeld);
    rig.takeWrites();
    rig.statuses.clear();
    rig.clock.advanceMs(5000);
    rig.press();
    rig.move({110, 0});
    rig.pad->Timer1Timer();
    QCOMPARE(rig.takeWrites(), (QStringList{"L000R000", "L199R199"}));
    QCOMPARE(rig.statuses.size(), 0);
}

QTEST_MAIN(TestDrivePad)
#include "tst_drivepad.moc"
