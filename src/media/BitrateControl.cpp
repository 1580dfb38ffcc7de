/*
 * Turns each receiver report into a send rate and a frame size. update first moves the rate: a
 * multiplicative cut on heavy loss or on a grown round trip, each followed by a hold, or slow
 * growth scaled by the time since the last report. It then clamps the rate to the bounds, lets
 * chooseSize move the size, and returns whether the rounded rate or the size differs from the last
 * target.
 */
#include "media/BitrateControl.h"

#include <algorithm>
#include <cmath>

BitrateControl::BitrateControl(QSize fullSize, int startBps, int minBps, int maxBps)
    : m_full(fullSize), m_minBps(minBps), m_maxBps(std::max(minBps, maxBps)),
      m_rate(qBound(double(m_minBps), double(startBps), double(m_maxBps)))
{
    chooseSize(0);
    m_target = current();
}

QSize BitrateControl::sizeAt(int steps) const
{
    // For example, a full 1279×720 at one step gives 639 & ~1 = 638 by 360; sides never fall below
    // 2.
    const auto side = [steps](int full) { return std::max((full >> steps) & ~1, 2); };
    return {side(m_full.width()), side(m_full.height())};
}

double BitrateControl::needBps(int steps) const
{
    const QSize size = sizeAt(steps);
    // For example, 640×360 needs 640·360·1.5 = 345,600 bit/s.
    return double(size.width()) * size.height() * BitsPerPixel;
}

bool BitrateControl::update(const PathReport& report)
{
    const qint64 now = report.timeMs;
    // The first report gives no growth; later gaps count from 0 to 1000 ms, so a report dated
    // earlier than the last also gives none.
    const qint64 sinceLast = m_lastReport < 0 ? 0 : qBound<qint64>(0, now - m_lastReport, MaxGrowthStepMs);
    m_lastReport = std::max(m_lastReport, now);

    const double loss = qBound(0.0, report.fractionLost, 1.0);
    bool rttGrown = false;
    if (report.roundTripMs >= 0)
        rttGrown = report.roundTripMs > RttGrowthFactor * minRoundTrip(now, report.roundTripMs) + RttGrowthSlackMs;

    if (loss > HighLoss) {
        if (now >= m_nextLossCut) {
            // A loss of 0.2 keeps 0.9 of the rate.
            m_rate *= 1 - 0.5 * loss;
            m_nextLossCut = now + LossCutGapMs;
            m_holdUntil = now + HoldAfterCutMs;
        }
    } else if (now < m_holdUntil) {
        // The last cut has not had its effect yet.
    } else if (rttGrown) {
        m_rate *= RttCut;
        m_holdUntil = now + HoldAfterCutMs;
    } else if (loss < LowLoss) {
        // A 500 ms gap grows the rate by 1.08^0.5, about 3.9%.
        m_rate *= std::pow(1 + GrowthPerSecond, sinceLast / 1000.0);
    }
    m_rate = qBound(double(m_minBps), m_rate, double(m_maxBps));
    chooseSize(now);

    const Target next = current();
    const bool changed = next != m_target;
    m_target = next;
    return changed;
}

double BitrateControl::minRoundTrip(qint64 now, double rtt)
{
    m_rtts.emplace_back(now, rtt);
    // The sample just added is never older than the window, so the deque never empties here.
    while (m_rtts.front().first < now - RttWindowMs)
        m_rtts.pop_front();
    return std::min_element(m_rtts.begin(), m_rtts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->second;
}

// Down at once when the rate falls below the size's need; up only after the rate has stayed well
// above the larger size's need for a while, so that a rate wobbling near a threshold keeps its size.
void BitrateControl::chooseSize(qint64 now)
{
    const int before = m_steps;
    while (m_steps < MaxSizeSteps && m_rate < needBps(m_steps))
        ++m_steps;
    if (m_steps != before) {
        m_upSince = -1;
        return;
    }
    if (m_steps == 0 || m_rate < needBps(m_steps - 1) * StepUpMargin) {
        m_upSince = -1;
        return;
    }
    if (m_upSince < 0) {
        m_upSince = now;
    } else if (now - m_upSince >= StepUpAfterMs) {
        --m_steps;
        m_upSince = -1;
    }
}

BitrateControl::Target BitrateControl::current() const
{
    return {int(std::lround(m_rate)), sizeAt(m_steps)};
}
