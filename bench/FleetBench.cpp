/*
 * Measures one fleet run against a real XMPP server. measureFleet requires a network namespace,
 * starts Prosody or ejabberd, registers a robot and an operator account per pair, and hands a
 * one-node plan to driveFleet. driveFleet starts the fleet and samples /proc CPU and wait seconds
 * for the server and client processes. It drives for the given time, samples again and turns the
 * differences into percent of the wall time. It then reads resident memory and gathers probe
 * counts and round trips from the fleet's pairs.
 */
#include "FleetBench.h"

#include "Fleet.h"
#include "FleetRobots.h"
#include "Measure.h"
#include "ProcStat.h"
#include "support/EjabberdServer.h"
#include "support/ProsodyServer.h"

#include <unistd.h>

namespace bench {
namespace {

// A figure of /proc (CPU seconds, seconds waiting for a CPU, resident MB) summed over this process
// and its robot processes.
double overClients(Fleet& fleet, double (*measure)(qint64 pid))
{
    // This process counts as a client because the operators run in it; each robot process is added
    // to it.
    double sum = measure(getpid());
    for (const auto& r : fleet.robots())
        sum += measure(r->process.processId());
    return sum;
}

double overServers(const QList<qint64>& servers, double (*measure)(qint64 pid))
{
    // An empty server list gives 0 for every server figure.
    double sum = 0;
    for (const qint64 pid : servers)
        sum += measure(pid);
    return sum;
}

} // namespace

FleetFigures driveFleet(Fleet& fleet, const QList<qint64>& servers, int seconds)
{
    FleetFigures figures;
    // start() answers with a reason when the fleet cannot start; an empty string means it started
    // and the run goes on.
    figures.notMeasured = fleet.start();
    if (!figures.notMeasured.isEmpty())
        return figures;
    // Baselines are taken before driving begins, so the differences below cover only the exchange.
    const double serverCpu0 = overServers(servers, cpuSeconds), clientCpu0 = overClients(fleet, cpuSeconds);
    const double serverWait0 = overServers(servers, waitingSeconds), clientWait0 = overClients(fleet, waitingSeconds);
    QElapsedTimer wall;
    wall.start();
    fleet.startDriving();
    // The extra 5000 ms only gives waitUntil headroom; the condition itself ends the wait after
    // `seconds` of wall time.
    waitUntil([&] { return wall.elapsed() >= qint64(seconds) * 1000; }, seconds * 1000 + 5000);
    fleet.stopDriving();
    // Wall seconds of the exchange, stopDriving included: 2.4 CPU seconds gained over a 10.0 s
    // exchange gives 24%. Sums over several processes or threads can exceed 100.
    const double exchange = double(wall.nsecsElapsed()) / 1e9;
    figures.serverCpuPercent = 100 * (overServers(servers, cpuSeconds) - serverCpu0) / exchange;
    figures.clientCpuPercent = 100 * (overClients(fleet, cpuSeconds) - clientCpu0) / exchange;
    figures.serverWaitPercent = 100 * (overServers(servers, waitingSeconds) - serverWait0) / exchange;
    figures.clientWaitPercent = 100 * (overClients(fleet, waitingSeconds) - clientWait0) / exchange;
    figures.serverMB = overServers(servers, residentMB);
    figures.clientMB = overClients(fleet, residentMB);
    // One for this operators' process plus one per robot process.
    figures.clientProcesses = 1 + int(fleet.robots().size());
    // Late echoes get up to 2000 ms to arrive; probes still held by a pair afterwards are counted
    // as lost.
    fleet.awaitEchoes(2000);
    figures.probesSent = fleet.probesSent();
    for (auto& p : fleet.pairs()) {
        figures.probesLost += p->probes.size();
        figures.roundTripMs += p->roundTrips;
    }
    return figures;
}

FleetFigures measureFleet(const QString& serverName, int n, int seconds)
{
    FleetFigures figures;
    // Each pair's call gathers and checks its ICE candidates, which skip loopback: never on the
    // machine's own network.
    if (qEnvironmentVariableIsEmpty("VELMORA_NETNS")) {
        figures.notMeasured =
            QStringLiteral("needs a network namespace of its own (run it through scripts/lib/in-netns)");
        return figures;
    }
    ProsodyServer prosody;
    EjabberdServer ejabberd;
    const bool isProsody = serverName == QLatin1String("prosody");
    // Any name other than "prosody" is handled as ejabberd.
    if (isProsody ? !ProsodyServer::installed() : !EjabberdServer::installed()) {
        figures.notMeasured = serverName + QStringLiteral(" is not installed");
        return figures;
    }
    QString error;
    const bool started = isProsody ? prosody.start(&error) : ejabberd.start(&error);
    if (!started) {
        figures.notMeasured = error;
        return figures;
    }
    const QString password = fleetPassword();
    const auto addAccount = [&](const QString& user) {
        return isProsody ? prosody.addAccount(user, password, &error) : ejabberd.addAccount(user, password, &error);
    };
    // Every pair gets robotI and operatorI with the one shared fleet password; the first failed
    // registration ends the run with the server's error.
    for (int i = 0; i < n; ++i) {
        if (!addAccount(QStringLiteral("robot%1").arg(i)) || !addAccount(QStringLiteral("operator%1").arg(i))) {
            figures.notMeasured = error;
            return figures;
        }
    }
    FleetPlan plan;
    plan.n = n;
    // A single node on loopback at the port of whichever server was started.
    plan.nodes = {{QStringLiteral("127.0.0.1"), isProsody ? prosody.port() : ejabberd.port()}};
    Fleet fleet(plan);
    return driveFleet(fleet, {isProsody ? prosody.processId() : ejabberd.processId()}, seconds);
}

} // namespace bench
