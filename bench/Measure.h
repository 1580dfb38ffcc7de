#pragma once

#include "support/EventWait.h"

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

// Runs the event loop until `done` holds (see EventWait::until).
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    return EventWait::until(done, timeoutMs);
}

inline double elapsedMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace bench
