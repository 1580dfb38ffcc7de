/*
 * Keeps the injected clock's times, in milliseconds, of call start and latest frame. Frames before
 * callActive are counted but set no first-frame time.
 */
#include "media/VideoHealth.h"

VideoHealth::VideoHealth(Clock clock) : m_clock(std::move(clock)) {}

void VideoHealth::callActive()
{
    if (m_started < 0)
        m_started = m_clock();
}

void VideoHealth::frameArrived()
{
    m_lastFrame = m_clock();
    ++m_frames;
    if (m_firstFrameMs < 0 && m_started >= 0)
        m_firstFrameMs = m_lastFrame - m_started;
}

bool VideoHealth::running() const
{
    return m_lastFrame >= 0 && m_clock() - m_lastFrame <= StaleAfterMs;
}
