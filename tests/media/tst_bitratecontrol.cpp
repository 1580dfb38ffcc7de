/*
 * Checks a bitrate controller against scripted and random report sequences. Path drives a
 * BitrateControl by passing a time, a loss fraction and a round trip to update. It records the
 * target after each call in trace, and sets a lasting flag when update's returned bool disagrees
 * with whether the target changed. A list of Stretches describes runs of evenly spaced reports,
 * and play feeds them in order on a clock that carries on from the last report. The tests compare
 * final rates with growth and cut factors built from the controller's constants. They also check
 * bounds and frame sizes at every recorded step, and the timing of frame-size steps down and back
 * up.
 */
#include "media/BitrateControl.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

// A stretch of the path: reports every `everyMs` (0: none at all) for `durationMs`.
struct Stretch
{
    qint64 durationMs;
    qint64 everyMs;
    // Fraction lost, from 0 to 1; the rows use 0.2 for 20 %.
    double loss;
    // The rows pass -1 for a round trip that is not known.
    double rttMs;
};
// Lets the data table and QFETCH carry a whole list of stretches in one column.
Q_DECLARE_METATYPE(std::vector<Stretch>)

using Target = BitrateControl::Target;

// Plays stretches of reports into a controller on a simulated clock and keeps what it answered.
class Path
{
public:
    // One entry per report, holding the target as it stood right after that report.
    struct Step
    {
        qint64 timeMs;
        Target target;
    };

    explicit Path(BitrateControl& control) : m_control(control) {}

    // Reads the target before and after update so the returned bool can be checked against a real
    // change.
    void report(qint64 time, double loss, double rtt)
    {
        const Target before = m_control.target();
        const bool changed = m_control.update({time, loss, rtt});
        const Target after = m_control.target();
        // The flag is never cleared, so one wrong answer anywhere in a run fails the test's final
        // check.
        if (changed != (after != before))
            m_changeMisreported = true;
        trace.push_back({time, after});
        // Moves the clock too, so a play right after a lone report starts from that report's time.
        m_now = time;
    }

    void play(const Stretch& s)
    {
        const qint64 start = m_now;
        // The everyMs > 0 guard stops a zero spacing from looping forever. The first report comes
        // one spacing after the start, and the last lands at or before the end: {9000, 1500} gives
        // reports at 1500, 3000 and so on up to 9000, six in all.
        for (qint64 t = s.everyMs; s.everyMs > 0 && t <= s.durationMs; t += s.everyMs)
            report(start + t, s.loss, s.rttMs);
        // The clock moves to the stretch's end even when no report lands there: {1000, 0} sends
        // nothing and leaves the clock 1000 ms later.
        m_now = start + s.durationMs;
    }

    void play(const std::vector<Stretch>& stretches)
    {
        for (const Stretch& s : stretches)
            play(s);
    }

    qint64 now() const { return m_now; }
    bool changeMisreported() const { return m_changeMisreported; }

    std::vector<Step> trace;

private:
    BitrateControl& m_control;
    qint64 m_now = 0;
    bool m_changeMisreported = false;
};

class tst_bitratecontrol : public QObject
{
    Q_OBJECT

    static constexpr int Start = 1'000'000;
    static const QSize Vga;

    // Compound growth over a span: grown(0.25) is the most one report 250 ms after the last may
    // add.
    static double grown(double seconds) { return std::pow(1 + BitrateControl::GrowthPerSecond, seconds); }

private slots:
    // Rate after a run of reports, from a start of 1 Mbit/s and a first clean report at 0 with a
    // 40 ms round trip.
    void rateFollowsThePath_data()
    {
        QTest::addColumn<std::vector<Stretch>>("stretches");
        QTest::addColumn<double>("ratio");

        // Twenty reports 500 ms apart, each adding half a second of growth.
        QTest::newRow("clean: 8 %/s") << std::vector<Stretch>{{10000, 500, 0, 40}} << grown(10);
        QTest::newRow("clean, twice as many reports: the same")
            << std::vector<Stretch>{{10000, 250, 0, 40}} << grown(10);
        // Six reports at 1500, 3000, …, 9000, each credited one second rather than 1.5.
        QTest::newRow("clean, reports 1.5 s apart count 1 s each")
            << std::vector<Stretch>{{9000, 1500, 0, 40}} << grown(6);
        QTest::newRow("1 % loss grows") << std::vector<Stretch>{{5000, 500, 0.01, 40}} << grown(5);
        // From 2 % to 10 % loss the rate must come out exactly unchanged.
        QTest::newRow("2 % loss holds") << std::vector<Stretch>{{10000, 500, 0.02, 40}} << 1.0;
        QTest::newRow("5 % loss holds") << std::vector<Stretch>{{10000, 500, 0.05, 40}} << 1.0;
        QTest::newRow("10 % loss holds") << std::vector<Stretch>{{10000, 500, 0.10, 40}} << 1.0;
        QTest::newRow("20 % loss: -10 % a report") << std::vector<Stretch>{{5000, 500, 0.20, 40}} << std::pow(0.9, 10);
        // Reports at 100 to 1000 ms; cuts fall at 100, 400, 700 and 1000, four in all.
        QTest::newRow("20 % loss, reports 100 ms apart: a cut per 300 ms")
            << std::vector<Stretch>{{1000, 100, 0.20, 40}} << std::pow(0.9, 4);
        QTest::newRow("unknown round trip, clean: grows") << std::vector<Stretch>{{5000, 500, 0, -1}} << grown(5);
        // With the 40 ms first sample as the minimum, the limit is 1.5 × 40 + 20 = 80 ms, so 79
        // still grows.
        QTest::newRow("round trip within 1.5 x min + 20 ms grows")
            << std::vector<Stretch>{{3000, 250, 0, 79}} << grown(3);
        // Twelve late reports in 3 s give only three cuts.
        QTest::newRow("round trip grown: one cut a second")
            << std::vector<Stretch>{{3000, 250, 0, 150}} << std::pow(BitrateControl::RttCut, 3);
        QTest::newRow("round trip grown with 5 % loss: cut too")
            << std::vector<Stretch>{{3000, 250, 0.05, 150}} << std::pow(BitrateControl::RttCut, 3);
        // Cut at 250, held until 1250, grown from 1000 on.
        QTest::newRow("one late report: one cut, then growth")
            << std::vector<Stretch>{{250, 250, 0, 150}, {2750, 250, 0, 40}} << BitrateControl::RttCut * grown(2);
        // Cut every second while the 40 ms sample is in the window; from 10.5 s on, 200 ms is the base.
        QTest::newRow("a longer path becomes the base")
            << std::vector<Stretch>{{20000, 500, 0, 200}} << std::pow(BitrateControl::RttCut, 10) * grown(10);
        // Halved at 250 and 750; held until 1750, grown from 1500 on.
        QTest::newRow("a second of total loss, then clean")
            << std::vector<Stretch>{{1000, 250, 1.0, 40}, {5000, 250, 0, 40}} << 0.25 * grown(4.5);
        // Nothing arrives until 1500 ms. That 1500 ms gap counts as 1 s, and five more 500 ms gaps
        // up to 4000 add 2.5 s, for 3.5 s.
        QTest::newRow("a second without reports counts as one second at most")
            << std::vector<Stretch>{{1000, 0, 0, 0}, {3000, 500, 0, 40}} << grown(3.5);
    }

    void rateFollowsThePath()
    {
        QFETCH(std::vector<Stretch>, stretches);
        QFETCH(double, ratio);
        BitrateControl control(Vga, Start);
        Path path(control);
        // Seeds the clock at 0. An unknown-round-trip row gets -1 here too, so no round trip is
        // ever known in that row.
        path.report(0, 0, stretches.front().rttMs >= 0 ? 40 : -1);
        path.play(stretches);
        // Allows one bit either way for rounding to whole bits per second.
        const int expected = int(std::lround(Start * ratio));
        QVERIFY2(qAbs(control.target().bitsPerSecond - expected) <= 1,
                 qPrintable(QString("%1 instead of %2").arg(control.target().bitsPerSecond).arg(expected)));
        // Every report in the row must have answered truly whether it changed the target.
        QVERIFY(!path.changeMisreported());
    }

    // From the floor to the ceiling at no more than 8 %/s, then held there.
    void cleanPathClimbsSlowlyToTheCeiling()
    {
        // Starts at the floor so the climb spans the whole range.
        BitrateControl control(Vga, BitrateControl::DefaultMinBps);
        Path path(control);
        path.report(0, 0, 30);
        path.play(Stretch{90000, 250, 0, 30});
        int previous = BitrateControl::DefaultMinBps;
        for (const Path::Step& step : path.trace) {
            QVERIFY(step.target.bitsPerSecond <= BitrateControl::DefaultMaxBps);
            // The +1 covers rounding up to a whole bit.
            QVERIFY(step.target.bitsPerSecond <= previous * grown(0.25) + 1);
            previous = step.target.bitsPerSecond;
        }
        const auto atCeiling = std::find_if(path.trace.begin(), path.trace.end(), [](const Path::Step& s) {
            return s.target.bitsPerSecond == BitrateControl::DefaultMaxBps;
        });
        QVERIFY(atCeiling != path.trace.end());
        // The fewest seconds the climb could take at full growth; the first step at the ceiling
        // may come no sooner.
        const double secondsToClimb = std::log(double(BitrateControl::DefaultMaxBps) / BitrateControl::DefaultMinBps) /
                                      std::log(1 + BitrateControl::GrowthPerSecond);
        QVERIFY(atCeiling->timeMs >= secondsToClimb * 1000);
        QCOMPARE(path.trace.back().target, (Target{BitrateControl::DefaultMaxBps, Vga}));
    }

    // Whatever the reports say, in any order and spacing, the rate stays within its bounds and the
    // frame is one of the sizes on offer.
    void boundsHold_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("minBps");
        QTest::addColumn<int>("maxBps");
        QTest::newRow("defaults") << 1u << Start << BitrateControl::DefaultMinBps << BitrateControl::DefaultMaxBps;
        QTest::newRow("narrow bounds") << 2u << 500'000 << 300'000 << 1'000'000;
        // The constructor must clamp an out-of-range start, as the check right after construction
        // requires.
        QTest::newRow("start above the ceiling")
            << 3u << 10'000'000 << BitrateControl::DefaultMinBps << BitrateControl::DefaultMaxBps;
        QTest::newRow("start below the floor")
            << 4u << 0 << BitrateControl::DefaultMinBps << BitrateControl::DefaultMaxBps;
        QTest::newRow("low floor") << 5u << Start << 20'000 << BitrateControl::DefaultMaxBps;
    }

    void boundsHold()
    {
        QFETCH(quint32, seed);
        QFETCH(int, start);
        QFETCH(int, minBps);
        QFETCH(int, maxBps);
        BitrateControl control(Vga, start, minBps, maxBps);
        // Bounds must hold before any report arrives.
        QVERIFY(control.target().bitsPerSecond >= minBps && control.target().bitsPerSecond <= maxBps);

        QRandomGenerator random(seed);
        // Four zeros in nine make clean reports the most common.
        const double losses[] = {0, 0, 0, 0, 0.01, 0.05, 0.12, 0.3, 1.0};
        Path path(control);
        qint64 now = 0;
        bool sawFloor = false, sawCeiling = false;
        for (int i = 0; i < 4000; ++i) {
            // Gaps run from 50 to 2499 ms, since bounded's upper end is excluded.
            now += random.bounded(50, 2500);
            const double loss = losses[random.bounded(int(std::size(losses)))];
            // One report in eight has an unknown round trip; the others lie between 10 and 399 ms.
            const double rtt = random.bounded(8) == 0 ? -1.0 : random.bounded(10, 400);
            path.report(now, loss, rtt);
            const Target t = control.target();
            QVERIFY2(t.bitsPerSecond >= minBps && t.bitsPerSecond <= maxBps,
                     qPrintable(QString::number(t.bitsPerSecond)));
            // The size must be one of the first three in sizeAt's sequence.
            QVERIFY(t.frameSize == control.sizeAt(0) || t.frameSize == control.sizeAt(1) ||
                    t.frameSize == control.sizeAt(2));
            sawFloor = sawFloor || t.bitsPerSecond == minBps;
            sawCeiling = sawCeiling || t.bitsPerSecond == maxBps;
        }
        // Long clean and long bad spells reach both ends.
        path.play(Stretch{120000, 500, 0, 20});
        // A long clean spell should reach the ceiling if the random run never did.
        sawCeiling = sawCeiling || control.target().bitsPerSecond == maxBps;
        path.play(Stretch{60000, 500, 0.5, 20});
        // Half of everything lost for a minute should reach the floor.
        sawFloor = sawFloor || control.target().bitsPerSecond == minBps;
        QVERIFY(sawFloor && sawCeiling);
        QVERIFY(!path.changeMisreported());
    }

    // The frame size a start rate gets: the largest whose need (BitsPerPixel per pixel) it meets.
    void startSize_data()
    {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("minBps");
        QTest::addColumn<QSize>("size");
        // The rate full VGA needs; one bit under it drops to 320×240.
        const int vgaNeed = int(640 * 480 * BitrateControl::BitsPerPixel);
        QTest::newRow("plenty") << Vga << Start << BitrateControl::DefaultMinBps << Vga;
        QTest::newRow("just enough") << Vga << vgaNeed << BitrateControl::DefaultMinBps << Vga;
        QTest::newRow("just short") << Vga << vgaNeed - 1 << BitrateControl::DefaultMinBps << QSize(320, 240);
        // A start of 0 is raised to the default floor, which still affords a quarter of the
        // pixels.
        QTest::newRow("default floor keeps a quarter") << Vga << 0 << BitrateControl::DefaultMinBps << QSize(320, 240);
        QTest::newRow("low floor: a sixteenth") << Vga << 50'000 << 20'000 << QSize(160, 120);
        // Even a floor too low for 160×120 keeps that size.
        QTest::newRow("never below a sixteenth") << Vga << 1'000 << 1'000 << QSize(160, 120);
        QTest::newRow("720p at 1 Mbit/s")
            << QSize(1280, 720) << Start << BitrateControl::DefaultMinBps << QSize(640, 360);
        // Halving 330×250 gives 165×125, which comes out as the even 164×124.
        QTest::newRow("odd sides stay even") << QSize(330, 250) << 100'000 << 20'000 << QSize(164, 124);
    }

    void startSize()
    {
        QFETCH(QSize, full);
        QFETCH(int, start);
        QFETCH(int, minBps);
        BitrateControl control(full, start, minBps);
        QTEST(control.target().frameSize, "size");
    }

    // As loss drives the rate down, each size gives way as soon as the rate falls below its need.
    void sizeStepsDownAtTheLowEnd_data()
    {
        QTest::addColumn<QSize>("full");
        QTest::addColumn<int>("minBps");
        QTest::addColumn<QSize>("smallest");
        QTest::newRow("VGA, default floor") << Vga << BitrateControl::DefaultMinBps << QSize(320, 240);
        QTest::newRow("VGA, low floor") << Vga << 50'000 << QSize(160, 120);
        QTest::newRow("720p") << QSize(1280, 720) << BitrateControl::DefaultMinBps << QSize(320, 180);
    }

    void sizeStepsDownAtTheLowEnd()
    {
        QFETCH(QSize, full);
        QFETCH(int, minBps);
        // Starting at the ceiling guarantees the full size before any loss.
        BitrateControl control(full, BitrateControl::DefaultMaxBps, minBps);
        QCOMPARE(control.target().frameSize, full);
        Path path(control);
        path.report(0, 0, 40);
        path.play(Stretch{60000, 500, 0.2, 40});
        for (const Path::Step& step : path.trace) {
            int steps = 0;
            // The expected step for a rate is the first size whose need the rate meets, stopping
            // at MaxSizeSteps.
            while (steps < BitrateControl::MaxSizeSteps && step.target.bitsPerSecond < control.needBps(steps))
                ++steps;
            // Checked at every recorded step, so a size must give way on the very report that
            // takes the rate below its need.
            QCOMPARE(step.target.frameSize, control.sizeAt(steps));
        }
        QCOMPARE(control.target().bitsPerSecond, minBps);
        QTEST(control.target().frameSize, "smallest");
    }

    // Back up only after the rate has stayed StepUpMargin above the larger size's need for
    // StepUpAfterMs; a cut in between starts the wait again.
    void sizeStepsBackUpWithHysteresis_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("clean climb") << false;
        QTest::newRow("a cut during the wait") << true;
    }

    void sizeStepsBackUpWithHysteresis()
    {
        QFETCH(bool, interrupted);
        // A start of 300 000 sits below VGA's need, as the next line checks.
        BitrateControl control(Vga, 300'000);
        QCOMPARE(control.target().frameSize, QSize(320, 240));
        // The rate the controller must hold before it returns to VGA.
        const double upAt = control.needBps(0) * BitrateControl::StepUpMargin;
        Path path(control);
        path.report(0, 0, 40);
        qint64 aboveSince = -1, cutAt = -1;
        // The loop stops on the report that brings VGA back, so path.now() afterwards is the time
        // of that step up.
        for (qint64 t = 250; control.target().frameSize != Vga && t < 120000; t += 250) {
            // Two seconds into the wait, one lossy report takes the rate back under the margin.
            const bool cutNow = interrupted && cutAt < 0 && aboveSince >= 0 && t - aboveSince >= 2000;
            if (cutNow)
                cutAt = t;
            path.report(t, cutNow ? 0.3 : 0, 40);
            // aboveSince marks the first report of the current run at or above upAt; any report
            // below ends the run.
            if (control.target().bitsPerSecond < upAt)
                aboveSince = -1;
            else if (aboveSince < 0)
                aboveSince = t;
        }
        QCOMPARE(control.target().frameSize, Vga);
        QCOMPARE(cutAt >= 0, interrupted);
        // In the interrupted case, the wait that succeeded must have begun after the cut.
        QVERIFY(aboveSince > cutAt);
        // Equality is exact: the step up must come on the report StepUpAfterMs after the run
        // began, with reports 250 ms apart.
        QCOMPARE(path.now() - aboveSince, BitrateControl::StepUpAfterMs);
    }

    // A rate that saws across a size's need keeps the smaller size rather than switching back and
    // forth: one step down, none back.
    void noFlappingNearAThreshold_data()
    {
        QTest::addColumn<double>("loss");
        QTest::addColumn<double>("rtt");
        QTest::newRow("a loss report every 3 s") << 0.3 << 40.0;
        QTest::newRow("a late report every 3 s") << 0.0 << 200.0;
    }

    // Each cycle: one bad report, then 3 s of clean ones; the rate saws by 15 % while it slowly
    // climbs, across the full size's need and then across the margin to take it back.
    void noFlappingNearAThreshold()
    {
        QFETCH(double, loss);
        QFETCH(double, rtt);
        const double need = Vga.width() * Vga.height() * BitrateControl::BitsPerPixel;
        const double upAt = need * BitrateControl::StepUpMargin;
        // 2 % over the need starts at VGA yet below the margin needed to return to it.
        BitrateControl control(Vga, int(need * 1.02));
        QCOMPARE(control.target().frameSize, Vga);
        Path path(control);
        path.report(0, 0, 40);
        int acrossNeed = 0, acrossMargin = 0;
        for (int cycle = 0; cycle < 36; ++cycle) {
            // One bad report 250 ms after the last clean one, giving the cycle's low point.
            path.report(path.now() + 250, loss, rtt);
            const int trough = control.target().bitsPerSecond;
            // Twelve clean reports follow, giving the cycle's high point.
            path.play(Stretch{3000, 250, 0, 40});
            const int peak = control.target().bitsPerSecond;
            // Counts cycles whose sawtooth runs from below a threshold to at or above it.
            acrossNeed += trough < need && peak >= need;
            acrossMargin += trough < upAt && peak >= upAt;
        }
        // Enough crossings show the rate really sawed across both thresholds, so a single size
        // change cannot come from a rate that stayed put.
        QVERIFY2(acrossNeed >= 5 && acrossMargin >= 5,
                 qPrintable(QString("across the need %1 times, the margin %2").arg(acrossNeed).arg(acrossMargin)));
        int changes = 0;
        // Counts size changes between consecutive reports; exactly one means one step down and
        // none back.
        for (size_t i = 1; i < path.trace.size(); ++i)
            changes += path.trace[i].target.frameSize != path.trace[i - 1].target.frameSize;
        QCOMPARE(changes, 1);
        QCOMPARE(control.target().frameSize, QSize(320, 240));
    }
};

// The static member Vga gets its value here, outside the class.
const QSize tst_bitratecontrol::Vga(640, 480);

// Builds main with no application object; the tests run on the simulated clock alone.
QTEST_APPLESS_MAIN(tst_bitratecontrol)
#include "tst_bitratecontrol.moc"
