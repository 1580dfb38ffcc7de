#pragma once

#include <QtGlobal>

#include <functional>

// Whether a call's picture is alive: decoded frames arriving, the last one no more than
// StaleAfterMs ago. The clock is injected so that the rule is tested without media.
class VideoHealth
{
public:
    static constexpr qint64 StaleAfterMs = 2000;
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit VideoHealth(Clock clock);

    // The call became active: the time to the first frame counts from here (once per call).
    void callActive();
    void frameArrived();

    bool running() const;
    bool anyFrame() const { return m_lastFrame >= 0; }
    // A picture came and then stopped.
    bool stalled() const { return anyFrame() && !running(); }
    // Milliseconds from started() to the first frame after it; -1 while there is none.
    qint64 firstFrameMs() const { return m_firstFrameMs; }
    qint64 frames() const { return m_frames; }

private:
    Clock m_clock;
    qint64 m_started = -1;
    qint64 m_lastFrame = -1;
    qint64 m_firstFrameMs = -1;
    qint64 m_frames = 0;
};
