#pragma once

#include <QSize>
#include <QtGlobal>

#include <deque>

// What the receiver's latest report says about the path.
struct PathReport
{
    qint64 timeMs = 0;       // when it was read, monotonic
    double fractionLost = 0; // 0…1, since the receiver's previous report
    double roundTripMs = -1; // < 0: unknown
};

// The sender's video bit rate and frame size, adapted to the receiver's reports: cut on loss and on a
// round trip grown above its recent minimum, raised slowly while the path is clean, and the frame
// made smaller at the low end so that the picture gets coarser rather than freezing.
// Feed it each fresh report once (SendStats::newReportSince), with SendStats::lossSince as its loss:
// a report read twice counts twice.
class BitrateControl
{
public:
    struct Target
    {
        int bitsPerSecond = 0;
        QSize frameSize;
        bool operator==(const Target& o) const { return bitsPerSecond == o.bitsPerSecond && frameSize == o.frameSize; }
        bool operator!=(const Target& o) const { return !(*this == o); }
    };

    // Loss above this cuts the rate by half the loss.
    static constexpr double HighLoss = 0.10;
    // Loss below this (with a normal round trip) lets the rate grow; between the two it holds.
    static constexpr double LowLoss = 0.02;
    // Loss cuts come at most this often: the reports just after a cut still show the old rate's loss.
    static constexpr qint64 LossCutGapMs = 300;
    // Growth per second on a clean path: slow enough that probing above the path's capacity costs little.
    static constexpr double GrowthPerSecond = 0.08;
    // A gap between reports counts at most this long for growth: silence is no evidence of a clean path.
    static constexpr qint64 MaxGrowthStepMs = 1000;
    // The round trip counts as grown above RttGrowthFactor × its minimum + RttGrowthSlackMs.
    static constexpr double RttGrowthFactor = 1.5;
    static constexpr double RttGrowthSlackMs = 20;
    // The minimum round trip is taken over this window, so that a changed path becomes the new base.
    static constexpr qint64 RttWindowMs = 10000;
    // The cut on a grown round trip.
    static constexpr double RttCut = 0.85;
    // After any cut: no further round-trip cut and no growth for this long, while the queue drains.
    static constexpr qint64 HoldAfterCutMs = 1000;
    // A frame size needs this many bit/s per pixel; below that the next smaller size is taken.
    static constexpr double BitsPerPixel = 1.5;
    // A larger size is taken back only once the rate has been this far above its need…
    static constexpr double StepUpMargin = 1.3;
    // …for this long without a break.
    static constexpr qint64 StepUpAfterMs = 3000;
    // At most this many halvings of the full frame size.
    static constexpr int MaxSizeSteps = 2;

    static constexpr int DefaultMinBps = 150'000;
    static constexpr int DefaultMaxBps = 4'000'000;

    BitrateControl(QSize fullSize, int startBps, int minBps = DefaultMinBps, int maxBps = DefaultMaxBps);

    // Takes one report; true when the target changed.
    bool update(const PathReport& report);
    Target target() const { return m_target; }

    // The frame size `steps` halvings below the full one (even sides, for the encoder).
    QSize sizeAt(int steps) const;
    // The rate below which the frame `steps` halvings down gives way to the next smaller one.
    double needBps(int steps) const;

private:
    double minRoundTrip(qint64 now, double rtt);
    void chooseSize(qint64 now);
    Target current() const;

    QSize m_full;
    int m_minBps;
    int m_maxBps;
    double m_rate;
    int m_steps = 0;
    Target m_target;

    qint64 m_lastReport = -1;
    qint64 m_nextLossCut = 0;
    qint64 m_holdUntil = 0;
    qint64 m_upSince = -1; // since when the rate has stayed above the next larger size's need
    std::deque<std::pair<qint64, double>> m_rtts;
};
