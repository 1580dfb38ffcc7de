#pragma once

#include <QString>

namespace bench {

// The password of every account a fleet run registers.
inline QString fleetPassword()
{
    return QStringLiteral("fleetpw");
}

// A fleet's robots in a process of their own, so that they do not share an event loop with the
// operators whose round trips are timed. `range` is "FIRST,COUNT,HOST,PORT,DOMAIN[,CAFILE]": the
// robots robotFIRST@DOMAIN .. robotFIRST+COUNT-1@DOMAIN sign in to the server at HOST:PORT (with TLS
// trusting CAFILE, when given) and call whoever signs in to them, with calls that carry no media.
// Prints "ready" once all are signed in ("failed: why" if one cannot), then "stopped I T" when
// robot I's wheels stop on their own (drive time-out, stale commands) and "moving I T" when they
// move again, T being the monotonic clock in ms (monotonicMs(), the same in every
// process). Returns when its standard input closes, which the benchmark's end does however it
// ends. Returns the process's exit code.
int runFleetRobots(const QString& range);

} // namespace bench
