#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>

// A server process a test started and owns: stops it (terminate, then kill), and waits until it
// listens on its port, which is when the servers used here are ready.
namespace ServerProcess {

void stop(QProcess& process, int graceMs = 3000);
bool waitUntilListening(QProcess& process, quint16 port, int timeoutMs, const QString& name, QString* error,
                        const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));

} // namespace ServerProcess
