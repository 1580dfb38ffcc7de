#pragma once

#include <QDateTime>

#include <chrono>

// The time of day, and a clock that only runs forward, replaceable in tests.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // Milliseconds from an arbitrary origin; unaffected when the time of day is set.
    virtual qint64 monotonicMs() const
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};
