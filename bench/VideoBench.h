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
    QVector<double> placedToFirstFrameMs; // one per call: the robot's call ringing to the first frame
    QVector<double> latencyMs;       // every painted frame: its capture time stamp to the paint
    QVector<double> framesPerSecond; // one per call
    QVector<double> robotCpu;        // one per call: the simulated robot's CPU, % of one core
    QVector<double> controllerCpu;   // one per call: this process (the controller's side), same
    int unreadStamps = 0;            // painted frames whose stamp could not be read
    QString notMeasured;             // why not, when nothing was measured
};

// `plain`: the robot places plain RTP calls (--plain-calls) and the controller takes them
// (media_encryption = optional): the reference the encrypted figures are compared with.
VideoFigures measureVideo(int runs, int seconds, const QString& simProgram, const QString& size, int fps,
                          bool plain = false);

// The same picture across an impaired path (NetPath): the robot in a namespace of its own, one
// call going through 30 ms ± 5 ms one way with 2 % loss, then a 1 Mbit/s cap, then a 1-s outage.
struct PathFigures
{
    QVector<double> lossyLatencyMs;  // glass to glass, every frame painted on the lossy path
    double lossyLongestFreezeMs = 0; // the longest time without a new frame painted there
    int lossyFrames = 0;
    QVector<double> lossyLongGaps;   // every gap between frames above 150 ms, in order
    QVector<double> cappedLatencyMs; // glass to glass during the cap
    int cappedFrames = 0;
    double outageRecoveryMs = -1;    // end of the outage to the next frame painted; < 0: none came
    QString notMeasured;
};

PathFigures measurePath(int lossySeconds, int capSeconds, const QString& simProgram, bool plain = false);

} // namespace bench
