#include "motion/DriveHold.h"

#include "shell/Clock.h"
#include "shell/ControllerState.h"

DriveHold::DriveHold(ControllerState& state, const Clock& clock) : m_state(state), m_clock(clock) {}

void DriveHold::probeSent()
{
    m_probeSentMs = m_clock.monotonicMs();
}

int DriveHold::timeOutMs() const
{
    return qBound(MinTimeOutMs, m_state.driveTimeOut, MaxTimeOutMs);
}

DriveHold::Change DriveHold::tick()
{
    // Only the probe written here is timed: a cleared flag with no probe out (a fresh drive view)
    // is no stall.
    const bool probeOut = !m_state.pingAnswered && m_probeSentMs >= 0;
    Change change = Change::None;
    if (m_state.linkStalled) {
        if (!probeOut) {
            m_state.linkStalled = false;
            change = Change::AnswersBack;
        }
    } else if (probeOut && m_clock.monotonicMs() - m_probeSentMs > timeOutMs()) {
        m_state.linkStalled = true;
        m_state.driveHeld = true;
        change = Change::Stalled;
    }
    if (change == Change::None && m_heldAtLastTick && !m_state.driveHeld)
        change = Change::Released;
    m_heldAtLastTick = m_state.driveHeld;
    return change;
}

bool DriveHold::holding() const
{
    return m_state.driveHeld;
}

void DriveHold::reset()
{
    m_probeSentMs = -1;
    m_heldAtLastTick = false;
    m_state.linkStalled = false;
    m_state.driveHeld = false;
}

void freshDriveInput(ControllerState& state)
{
    if (!state.linkStalled)
        state.driveHeld = false;
}
