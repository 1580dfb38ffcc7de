/*
 * Gives the session's robot its link queries and its send. Each call looks up the link again
 * through the shared controller state, so a missing link surfaces as ELinkError instead of a held
 * reference.
 */
#include "core/RobotSender.h"

#include "core/RobotLink.h"
#include "core/ControllerState.h"

namespace {
RobotLink& linkOf(const ControllerState& state)
{
    if (!state.skypeLink)
        throw ELinkError(QStringLiteral("No link"));
    return *state.skypeLink;
}
} // namespace

void RobotSender::send(const QString& text) const
{
    RobotLink& link = linkOf(m_state);
    const auto streams = link.streams(m_state.activeAppName);
    if (streams.isEmpty())
        throw ELinkError(QStringLiteral("No stream"));
    link.writeStream(m_state.activeAppName, streams.first(), text);
}

int RobotSender::streamCount() const
{
    return linkOf(m_state).streams(m_state.activeAppName).size();
}

int RobotSender::activeCallCount() const
{
    return linkOf(m_state).activeCalls().size();
}

int RobotSender::robotCall() const
{
    RobotLink& link = linkOf(m_state);
    // Zero means no ringing call was recorded. A recorded call that the link no longer lists
    // counts as gone too.
    if (m_state.robotCall == 0 || !link.activeCalls().contains(m_state.robotCall))
        throw ELinkError(QStringLiteral("No call from the robot"));
    return m_state.robotCall;
}
