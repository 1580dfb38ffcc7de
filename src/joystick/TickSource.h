#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// A millisecond tick count that wraps like the system's 32-bit tick; replaceable in tests so that
// repeat delays can be checked without waiting.
class TickSource
{
public:
    TickSource() { m_started.start(); }
    virtual ~TickSource() = default;
    virtual quint32 tickMs() const { return static_cast<quint32>(m_started.elapsed()); }

private:
    QElapsedTimer m_started; // monotonic: a change of the wall clock must not stall the repeats
};
