#pragma once

#include <QString>

namespace bench {

// The password of every account a fleet run registers.
inline QString fleetPassword()
{
    return QStringLiteral("fleetpw");
}

// A fleet's robots in a process of their own, so that they do not share an event loop with the
// operators whose round trips are timed. `range` is "FIRST,COUNT,PORT": the robots robotFIRST ..
// robotFIRST+COUNT-1 sign in to the server at 127.0.0.1:PORT and call whoever signs in to them,
// with calls that carry no media. Prints "ready" once all are signed in ("failed: why" if one
// cannot), and returns when its standard input closes, which the benchmark's end does however it
// ends. Returns the process's exit code.
int runFleetRobots(const QString& range);

} // namespace bench
