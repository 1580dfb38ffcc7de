/*
 * Shared helpers for the test servers: stop asks the process to end and kills it if it outlasts
 * the grace period, and waitUntilListening polls the port until a connection succeeds.
 */
#include "support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

namespace ServerProcess {

void stop(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

bool waitUntilListening(QProcess& process, quint16 port, int timeoutMs, const QString& name, QString* error,
                        const QHostAddress& address)
{
    const QDeadlineTimer deadline(timeoutMs);
    // A process that has ended fails at once with its output; otherwise each round tries a 200 ms
    // connect, then sleeps 50 ms before the next try.
    while (!deadline.hasExpired()) {
        if (process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("%1 ended: %2").arg(name, QString::fromLocal8Bit(process.readAll()));
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(address, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("%1 did not listen on %2 port %3: %4")
                 .arg(name, address.toString())
                 .arg(port)
                 .arg(QString::fromLocal8Bit(process.readAll()));
    return false;
}

} // namespace ServerProcess
