#pragma once

#include "core/Clock.h"

// A clock that stands still until a test moves it.
class FakeClock : public Clock
{
public:
    QDateTime current = QDateTime(QDate(2026, 1, 5), QTime(14, 3, 7, 123));

    QDateTime now() const override { return current; }
    qint64 monotonicMs() const override { return current.toMSecsSinceEpoch(); }
    void advanceMs(qint64 ms) { current = current.addMSecs(ms); }
};
