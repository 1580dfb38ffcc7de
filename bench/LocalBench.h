#pragma once

#include <QString>
#include <QVector>

namespace bench {

// Decode64 over a snapshot's chunk texts, and memcpy of the same bytes (MB/s, one value a run).
struct CodecFigures
{
    QVector<double> decodeMBps;
    QVector<double> memcpyMBps;
};
CodecFigures measureDecode64(int runs, int bytes);

// Inbound texts per second: classification alone, and the dispatcher of a signed-in main window.
QVector<double> measureClassification(int runs);
QVector<double> measureDispatch(int runs);

// The controller started in a prepared workspace on the X display of DISPLAY: milliseconds from
// the process start to its main window mapped (found from outside with xdotool), and its
// resident memory then (MB).
struct StartupFigures
{
    QVector<double> toMainViewMs;
    QVector<double> residentMB;
};
StartupFigures measureStartup(int runs, const QString& controller);

} // namespace bench
