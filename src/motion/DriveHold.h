#pragma once

#include <QtGlobal>

#include <functional>

// Keeps the robot from driving on stale input when the link stalls. A server that stops
// forwarding holds everything written meanwhile and hands it over in one burst later, so a wheel
// command written into it would move the robot long after the operator gave it. When the
// link-delay probe has been out for longer than the drive time-out, the wheels are held: the drive
// tick sends one stop and nothing that moves. The hold ends when the robot answers again and the
// operator then acts on the drive controls anew: what the hand held before the stall answers a
// picture that is gone.
class DriveHold
{
public:
    enum class Change
    {
        None,
        Stalled,     // the probe went unanswered for too long: stop now
        AnswersBack, // the robot answers again; the wheels stay held until fresh input
        Released,    // fresh input after the answers came back: driving goes on
    };

    // The session values the hold reads and keeps: whether the last probe was answered, and the
    // stall and the hold themselves, which the drive view shows and leaving it clears.
    struct Flags
    {
        const bool& pingAnswered;
        bool& linkStalled;
        bool& driveHeld;
    };

    // timeOutMs: the drive time-out in force; monotonicMs: a clock that never steps.
    DriveHold(Flags flags, std::function<int()> timeOutMs, std::function<qint64()> monotonicMs);

    // The drive tick has just written a probe.
    void probeSent();
    // A wait that lets no event through (the call's auto-answer pause) begins and ends. An answer
    // that arrives meanwhile cannot be read, so the time is not counted against the robot.
    void blockingBegins();
    void blockingEnds();
    // Run by each drive tick before it builds the wheel command.
    Change tick();
    // The wheels go as stopped whatever the drive controls say.
    bool holding() const;
    // Leaving the drive view: a new session starts unheld.
    void reset();

private:
    Flags m_flags;
    std::function<int()> m_timeOutMs;
    std::function<qint64()> m_monotonicMs;
    qint64 m_probeSentMs = -1;
    qint64 m_blockedSinceMs = -1;
    int m_blockDepth = 0;
    bool m_heldAtLastTick = false;
};

// The operator took the drive controls anew: a new press on the pad or a stick movement (keys
// move no wheel, so they do not count). It releases a hold once the robot answers again; input
// during the stall itself does not count.
void freshDriveInput(bool linkStalled, bool& driveHeld);
