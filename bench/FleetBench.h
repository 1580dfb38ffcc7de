#pragma once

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
    double clientCpuPercent = 0; // this process: all robots and links
    double serverMB = 0;
    double clientMB = 0;
};

// N simulated robots and N operator links through one server started for the run ("prosody" or
// "ejabberd"), each link probing and driving its robot at the controller's 4 Hz for `seconds`.
FleetFigures measureFleet(const QString& server, int n, int seconds);

} // namespace bench
