#pragma once

#include <QString>
#include <QVector>

namespace bench {

// Resident memory across calls in a row, both ends in this process: the simulated robot calls,
// the link answers and watches the picture, hangs up, and "F" makes the robot call again. Needs
// the network namespace of scripts/bench, since a call's media never uses loopback.
struct CallMemoryFigures
{
    QVector<double> residentMB; // after each call, in order
    QString notMeasured;        // why not, when nothing was measured
};

CallMemoryFigures measureCallMemory(int calls);

} // namespace bench
