#pragma once

#include <QString>

struct ControllerState;

// Sends to the robot of the session: each message is one write to the first stream of the
// application named activeAppName, looked up anew each time. The checks that come before a
// send (a stream, an active call) belong to each caller, so they are separate queries here.
class RobotSender
{
public:
    explicit RobotSender(ControllerState& state) : m_state(state) {}

    // Throws ELinkError when there is no link, no stream, or the write fails.
    void send(const QString& text) const;
    // Number of streams of the session's application; throws ELinkError without a link.
    int streamCount() const;
    // Number of calls in progress; throws ELinkError without a link.
    int activeCallCount() const;
    // The robot's call of this session (known from its ringing), while the link still has it;
    // throws ELinkError when there is none. Every action on "the call" means this one.
    int robotCall() const;

private:
    ControllerState& m_state;
};
