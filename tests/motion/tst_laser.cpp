/*
 * Checks Laser switching on and off. Switching on sends two laser writes, widens both camera
 * sliders from 0..60 to 0..180 at the same relative position, sends the resulting head position,
 * and shows the button bold and red. Switching off writes once, divides the slider positions by
 * three with rounding to the nearest step, narrows the ranges back to 0..60, and sends the head
 * position. A PickyLink that throws on one chosen text shows that a failed write stops the
 * sequence at that point, leaving the state and sliders unchanged and logging one failure line.
 */
#include "motion/CameraHead.h"
#include "motion/Laser.h"
#include "support/LinkRig.h"

#include <QSlider>
#include <QToolButton>
#include <QtTest>

namespace {
// A link whose write of one given text fails, to stop the laser switch half way.
class PickyLink : public FakeLink
{
public:
    // The one text whose write throws.
    QString refused;
    void writeStream(const QString& a, const StreamId& stream, const QString& text) override
    {
        // Throws before forwarding, so the refused text is never recorded and only earlier writes
        // appear.
        if (text == refused)
            throw ELinkError(QStringLiteral("refused"));
        FakeLink::writeStream(a, stream, text);
    }
};

// The laser button and the camera sliders, with the camera head sending the slider changes.
struct Rig : LinkRig<PickyLink>
{
    // Value members without a parent; declared before head and laser, so those are destroyed
    // first.
    QSlider panBar{Qt::Horizontal};
    QSlider tiltBar{Qt::Vertical};
    QToolButton laserButton;
    std::unique_ptr<CameraHead> head;
    std::unique_ptr<Laser> laser;

    Rig()
    {
        state.hasLaser = true;
        for (QSlider* bar : {&panBar, &tiltBar}) {
            bar->setRange(0, 60);
            bar->setValue(30);
        }
        const auto status = statusSink();
        CameraHead::Widgets cw;
        cw.panBar = &panBar;
        cw.tiltBar = &tiltBar;
        head = std::make_unique<CameraHead>(cw, state, sender, boxes, log, status, [](int) {});
        head->connectWidgets();
        laser = std::make_unique<Laser>(Laser::Widgets{&laserButton, &panBar, &tiltBar}, state, sender, log, status);
        // Connects the button, so a click toggles the laser.
        laser->connectWidgets();
    }

    // Fine aiming in force, sliders at the given positions, nothing sent.
    void fineAt(int pan, int tilt)
    {
        state.laserOn = true;
        for (auto [bar, position] : {std::pair{&panBar, pan}, std::pair{&tiltBar, tilt}}) {
            const QSignalBlocker blocker(bar);
            bar->setMaximum(180);
            bar->setValue(position);
        }
    }

    // The button looks on when its text is bold and red, and off when it is plain and black.
    bool looksOn() const
    {
        return laserButton.font().bold() && laserButton.palette().color(QPalette::ButtonText) == Qt::red;
    }
    bool looksOff() const
    {
        return !laserButton.font().bold() && laserButton.palette().color(QPalette::ButtonText) == Qt::black;
    }
};
} // namespace

class TestLaser : public QObject
{
    Q_OBJECT

private slots:
    void switchOnKeepsTheHeadStill()
    {
        Rig rig;
        // Slider positions 30 of 60 become 90 of 180: the head points the same way, so the texts
        // sent are the centre position.
        rig.laserButton.click();
        QCOMPARE(rig.takeWrites(), (QStringList{"XGD01100", "XGW01100", "MKP09000", "MKT09000"}));
        QVERIFY(rig.state.laserOn);
        QCOMPARE(rig.panBar.maximum(), 180);
        QCOMPARE(rig.tiltBar.maximum(), 180);
        QCOMPARE(rig.panBar.value(), 90);
        QCOMPARE(rig.tiltBar.value(), 90);
        QCOMPARE(rig.statuses, (QList<QPair<QString, bool>>{{"Laser On", false}}));
        QVERIFY(rig.looksOn());
    }

    void switchOnAtTheEndsIsNotClipped()
    {
        Rig rig;
        rig.panBar.setValue(60);
        rig.tiltBar.setValue(60);
        // Drops the writes caused by moving the sliders to their ends, so only the toggle's writes
        // remain.
        rig.takeWrites();
        rig.laser->lasertoggle();
        QCOMPARE(rig.panBar.value(), 180);
        QCOMPARE(rig.tiltBar.value(), 180);
        QCOMPARE(rig.takeWrites(), (QStringList{"XGD01100", "XGW01100", "MKP18000", "MKT00000"}));
    }

    void switchOff_data()
    {
        QTest::addColumn<int>("pan");
        QTest::addColumn<int>("tilt");
        QTest::addColumn<int>("newPan");
        QTest::addColumn<int>("newTilt");
        QTest::addColumn<QStringList>("writes");
        // 100/3 = 33.3 rounds to 33, and 45/3 = 15.
        QTest::newRow("pan 100 tilt 45") << 100 << 45 << 33 << 15 << QStringList{"XGW01000", "MKP09900", "MKT10500"};
        // 92/3 = 30.67 rounds up to 31; in the next row, 91/3 = 30.33 rounds down to 30.
        QTest::newRow("pan 92 rounds up") << 92 << 90 << 31 << 30 << QStringList{"XGW01000", "MKP09300", "MKT09000"};
        QTest::newRow("pan 91 rounds down") << 91 << 90 << 30 << 30 << QStringList{"XGW01000", "MKP09000", "MKT09000"};
        QTest::newRow("ends") << 180 << 180 << 60 << 60 << QStringList{"XGW01000", "MKP18000", "MKT00000"};
        // 1/3 = 0.33 rounds to 0, the end of the coarse range.
        QTest::newRow("pan 1 rounds to the end")
            << 1 << 90 << 0 << 30 << QStringList{"XGW01000", "MKP00000", "MKT09000"};
    }
    void switchOff()
    {
        QFETCH(int, pan);
        QFETCH(int, tilt);
        QFETCH(int, newPan);
        QFETCH(int, newTilt);
        QFETCH(QStringList, writes);
        Rig rig;
        // Makes the button look on first, so that looksOff after the toggle shows a change.
        rig.laser->showLaserState(true);
        rig.fineAt(pan, tilt);
        rig.laser->lasertoggle();
        QCOMPARE(rig.takeWrites(), writes);
        QVERIFY(!rig.state.laserOn);
        QCOMPARE(rig.panBar.value(), newPan);
        QCOMPARE(rig.tiltBar.value(), newTilt);
        QCOMPARE(rig.panBar.maximum(), 60);
        QCOMPARE(rig.tiltBar.maximum(), 60);
        QCOMPARE(rig.statuses, (QList<QPair<QString, bool>>{{"Laser Off", true}}));
        QVERIFY(rig.looksOff());
    }

    void withoutLaserNothingHappens()
    {
        Rig rig;
        rig.state.hasLaser = false;
        rig.laser->lasertoggle();
        rig.laserButton.click();
        QVERIFY(rig.takeWrites().isEmpty());
        QVERIFY(!rig.state.laserOn);
        QCOMPARE(rig.panBar.maximum(), 60);
        QVERIFY(rig.statuses.isEmpty());
    }

    void failureStopsWhereItHappened_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("first write of switching on") << false << "XGD01100" << QStringList{};
        QTest::newRow("second write of switching on") << false << "XGW01100" << QStringList{"XGD01100"};
        QTest::newRow("switching off") << true << "XGW01000" << QStringList{};
    }
    void failureStopsWhereItHappened()
    {
        QFETCH(bool, on);
        QFETCH(QString, refused);
        QFETCH(QStringList, writes);
        Rig rig;
        // Puts the laser on at 100/45, so the toggle switches it off.
        if (on)
            rig.fineAt(100, 45);
        rig.link->refused = refused;
        rig.laser->lasertoggle();
        QCOMPARE(rig.takeWrites(), writes);
        // After the failure the laser state, range and position are all as they were, no status is
        // shown, and exactly one log line is written.
        QCOMPARE(rig.state.laserOn, on);
        QCOMPARE(rig.panBar.maximum(), on ? 180 : 60);
        QCOMPARE(rig.panBar.value(), on ? 100 : 30);
        QVERIFY(rig.statuses.isEmpty());
        QCOMPARE(rig.logTexts(), QStringList{"Laser Switching failure"});
    }

    void onThenOffReturnsToTheSamePlace()
    {
        Rig rig;
        rig.panBar.setValue(17);
        rig.tiltBar.setValue(44);
        rig.takeWrites();
        // On: 17 and 44 become 51 and 132. Off: 51/3 and 132/3 give back exactly 17 and 44, so
        // both head writes repeat.
        rig.laser->lasertoggle();
        rig.laser->lasertoggle();
        QCOMPARE(rig.panBar.value(), 17);
        QCOMPARE(rig.tiltBar.value(), 44);
        QCOMPARE(rig.takeWrites(),
                 (QStringList{"XGD01100", "XGW01100", "MKP05100", "MKT04800", "XGW01000", "MKP05100", "MKT04800"}));
    }
};

QTEST_MAIN(TestLaser)
#include "tst_laser.moc"
