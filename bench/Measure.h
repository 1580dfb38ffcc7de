#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <functional>

namespace bench {

inline double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The value below which `p` percent of the values lie (nearest rank).
inline double percentile(QVector<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int rank = qBound(1, int(std::ceil(p / 100 * values.size())), values.size());
    return values[rank - 1];
}

// Runs the event loop until `done` holds, sleeping in the loop rather than polling, so a round
// trip is timed to the event that ends it. False after `timeoutMs`.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    bool late = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&late] { late = true; });
    limit.start(timeoutMs);
    // `done` may take what it waits for, so it is asked once per turn.
    for (;;) {
        if (done())
            return true;
        if (late)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

inline double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace bench
