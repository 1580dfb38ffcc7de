#include "motion/DriveHold.h"

#include <algorithm>
#include <utility>

DriveHold::DriveHold(Flags flags, std::function<int()> timeOutMs, std::function<qint64()> monotonicMs)
    : m_flags(flags), m_timeOutMs(std::move(timeOutMs)), m_monotonicMs(std::move(monotonicMs))
{
}

void DriveHold::probeSent()
{
    m_probeSentMs = m_monotonicMs();
}

void DriveHold::blockingBegins()
{
    if (m_blockDepth++ == 0)
        m_blockedSinceMs = m_monotonicMs();
}

void DriveHold::blockingEnds()
{
    if (m_blockDepth == 0 || --m_blockDepth > 0)
        return;
    // A probe that was out meanwhile is timed as if written as much later as the loop stood still.
    if (m_probeSentMs >= 0 && m_probeSentMs <= m_blockedSinceMs)
        m_probeSentMs += std::max<qint64>(0, m_monotonicMs() - m_blockedSinceMs);
    m_blockedSinceMs = -1;
}

DriveHold::Change DriveHold::tick()
{
    // Only the probe written here is timed: a cleared flag with no probe out (a fresh drive view)
    // is no stall.
    const bool probeOut = !m_flags.pingAnswered && m_probeSentMs >= 0;
    Change change = Change::None;
    if (m_flags.linkStalled) {
        if (!probeOut) {
            m_flags.linkStalled = false;
            change = Change::AnswersBack;
        }
    } else if (probeOut && m_monotonicMs() - m_probeSentMs > m_timeOutMs()) {
        m_flags.linkStalled = true;
        m_flags.driveHeld = true;
        change = Change::Stalled;
    }
    if (change == Change::None && m_heldAtLastTick && !m_flags.driveHeld)
        change = Change::Released;
    m_heldAtLastTick = m_flags.driveHeld;
    return change;
}

bool DriveHold::holding() const
{
    return m_flags.driveHeld;
}

void DriveHold::reset()
{
    m_probeSentMs = -1;
    m_heldAtLastTick = false;
    m_flags.linkStalled = false;
    m_flags.driveHeld = false;
}

void freshDriveInput(bool linkStalled, bool& driveHeld)
{
    if (!linkStalled)
        driveHeld = false;
}
