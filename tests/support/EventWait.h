#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <functional>

namespace EventWait {

// Runs the event loop until `done` holds, sleeping in the loop rather than polling, so what is
// timed ends with the event that ends it (QTest::qWait sleeps 10 ms between its turns, which a
// round trip inside this process would pay at each hop). False after `timeoutMs`.
inline bool until(const std::function<bool()>& done, int timeoutMs = 10000)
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

// Runs the event loop for `ms`.
inline void run(int ms)
{
    bool over = false;
    QTimer::singleShot(ms, [&over] { over = true; });
    until([&over] { return over; }, ms + 1000);
}

} // namespace EventWait
