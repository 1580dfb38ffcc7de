#pragma once

#include "FleetBench.h"

#include <QString>
#include <QStringList>

namespace bench {

// The fleet through a two-node ejabberd cluster (EjabberdCluster, inside the run's namespace):
// "across" puts every robot on node 1 and every operator on node 2; "mixed" puts the first half of
// the robots on node 1 and the rest on node 2, and the operators on alternate nodes.
FleetFigures measureClusterFleet(const QString& placement, int n, int seconds);

struct NodeDeathFigures
{
    QString notMeasured;
    int throughNode2 = 0;  // operators on node 2, driving robots on node 1
    int wholly1 = 0;       // sessions wholly on node 1
    double toldMs = -1;    // kill to the last of node 2's operators told
    double stoppedMs = -1; // kill to the last of their robots stopped
    double againMs = -1;   // the slowest Sign In again (through node 1) to the robot moving
    int untold = 0;        // operators never told, robots never stopped, never driving again
    int unstopped = 0;
    int notAgain = 0;
    qint64 wholly1Probes = 0; // probes of the sessions wholly on node 1, over the whole run
    qint64 wholly1Lost = 0;
    qint64 wholly1Late = 0; // echoed after more than SlowProbeMs
    double wholly1WorstMs = 0;
    QStringList slowProbes; // when the late ones were sent
};

// n pairs, every robot on node 1, operators alternating between node 2 and node 1; driven for
// `seconds`, then node 2's VM is killed (SIGKILL) and node 2's operators sign in again, listing
// node 2 first as their link.ini would.
NodeDeathFigures measureNodeDeath(int n, int seconds);

} // namespace bench
