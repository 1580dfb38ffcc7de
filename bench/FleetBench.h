#pragma once

#include <QList>
#include <QString>
#include <QVector>

namespace bench {

struct FleetFigures
{
    QString notMeasured; // why, when the run could not be made
    QVector<double> roundTripMs;
    qint64 probesSent = 0;
    qint64 probesLost = 0;
    double serverCpuPercent = 0; // of one core, over the exchange
    double clientCpuPercent = 0; // the operators' process and the robots' processes together
    // Time the threads were ready to run but had no CPU, in percent of the exchange (summed over
    // threads): what other load on the machine costs the run.
    double serverWaitPercent = 0;
    double clientWaitPercent = 0;
    double serverMB = 0;
    double clientMB = 0; // summed over the client processes
    int clientProcesses = 0;
};

// N simulated robots and N operator links through one server started for the run ("prosody" or
// "ejabberd"), each link probing and driving its robot at the controller's 4 Hz for `seconds`.
// The calls are placed, taken and in progress but carry no media. The robots run in processes of
// their own (runFleetRobots), the operators in this one.
FleetFigures measureFleet(const QString& server, int n, int seconds);

class Fleet;
// Starts the fleet, drives it for `seconds` and takes its figures; `servers` are the server
// processes whose CPU and memory count as the server's.
FleetFigures driveFleet(Fleet& fleet, const QList<qint64>& servers, int seconds);

} // namespace bench
