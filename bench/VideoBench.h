#pragma once

#include <QString>
#include <QVector>

namespace bench {

// The robot's picture in a call: the simulated robot as its own program, the controller's link
// answering its call in this process. Needs the network namespace of scripts/bench, since a
// call's media never uses loopback.
struct VideoFigures
{
    QVector<double> firstFrameMs;    // one per call: call in progress to the first frame painted
    QVector<double> latencyMs;       // every painted frame: its capture time stamp to the paint
    QVector<double> framesPerSecond; // one per call
    QVector<double> robotCpu;        // one per call: the simulated robot's CPU, % of one core
    QVector<double> controllerCpu;   // one per call: this process (the controller's side), same
    int unreadStamps = 0;            // painted frames whose stamp could not be read
    QString notMeasured;             // why not, when nothing was measured
};

VideoFigures measureVideo(int runs, int seconds, const QString& simProgram, const QString& size, int fps);

} // namespace bench
