/*
 * Runs the fleet benchmark against a two-node ejabberd cluster, either as a measured run with a
 * chosen placement or as a node-death experiment. Both start the cluster, register a robot and an
 * operator account per index, and build a FleetPlan from each node's address and client port.
 * measureNodeDeath drives the fleet and kills cluster.node(1). It then times how fast that node's
 * operators learn of it and their robots stop, signs them in again, and times their robots moving
 * again. Last it tallies lost and slow probes of the pairs that never used the killed node.
 */
#include "ClusterBench.h"

#include "Fleet.h"
#include "FleetRobots.h"
#include "Measure.h"
#include "link/XmppAppStreams.h"
#include "support/EjabberdCluster.h"

#include <algorithm>

namespace bench {
namespace {

// Over how long the operators of the dead node sign in again.
constexpr int ReactionSpreadMs = 2000;

QString startCluster(EjabberdCluster& cluster, int n)
{
    // An empty string from unavailable() means the cluster can run. Otherwise that text, or the
    // error from start, is returned as the reason.
    QString error = EjabberdCluster::unavailable();
    if (!error.isEmpty() || !cluster.start(&error))
        return error;
    QList<QPair<QString, QString>> accounts;
    // With n = 2 this registers robot0, operator0, robot1 and operator1, all with the fleet
    // password.
    for (int i = 0; i < n; ++i)
        for (const char* role : {"robot", "operator"})
            accounts.append({QStringLiteral("%1%2").arg(QLatin1String(role)).arg(i), fleetPassword()});
    // Empty on success, so callers test isEmpty() to know whether to go on.
    return cluster.addAccounts(accounts, &error) ? QString() : error;
}

FleetPlan clusterPlan(const EjabberdCluster& cluster, int n)
{
    FleetPlan plan;
    plan.n = n;
    plan.domain = cluster.domain();
    plan.caFile = cluster.caFile();
    // Plan node k is cluster node k, so robotNode and operatorNode index straight into the
    // cluster.
    for (int k = 0; k < EjabberdCluster::Nodes; ++k)
        plan.nodes << FleetNode{cluster.node(k).address().toString(), EjabberdCluster::ClientPort};
    return plan;
}

} // namespace

FleetFigures measureClusterFleet(const QString& placement, int n, int seconds)
{
    FleetFigures figures;
    EjabberdCluster cluster;
    // Checked before the cluster is started, so an unknown placement returns at once.
    if (placement != QLatin1String("across") && placement != QLatin1String("mixed")) {
        figures.notMeasured = QStringLiteral("no such placement: ") + placement;
        return figures;
    }
    figures.notMeasured = startCluster(cluster, n);
    if (!figures.notMeasured.isEmpty())
        return figures;
    FleetPlan plan = clusterPlan(cluster, n);
    if (placement == QLatin1String("across")) {
        plan.robotNode = [](int) { return 0; };
        plan.operatorNode = [](int) { return 1; };
    } else {
        // With n = 6, robots 0–2 go on node 0 and robots 3–5 on node 1, one consecutive run per
        // node as FleetPlan requires. Operators alternate 0, 1, 0, 1.
        plan.robotNode = [n](int i) { return i < n / 2 ? 0 : 1; };
        plan.operatorNode = [](int i) { return i % 2; };
    }
    Fleet fleet(plan);
    return driveFleet(fleet, {cluster.node(0).processId(), cluster.node(1).processId()}, seconds);
}

NodeDeathFigures measureNodeDeath(int n, int seconds)
{
    NodeDeathFigures figures;
    EjabberdCluster cluster;
    figures.notMeasured = startCluster(cluster, n);
    if (!figures.notMeasured.isEmpty())
        return figures;
    FleetPlan plan = clusterPlan(cluster, n);
    // Even indices put their operator on cluster node 1, the one killed; robots keep the plan's
    // default node 0.
    const auto throughNode2 = [](int i) { return i % 2 == 0; };
    plan.operatorNode = [throughNode2](int i) { return throughNode2(i) ? 1 : 0; };
    Fleet fleet(plan);
    figures.notMeasured = fleet.start();
    if (!figures.notMeasured.isEmpty())
        return figures;
    // The pairs are split by the same rule, so the counts below are exactly the affected and
    // unaffected operators.
    std::vector<FleetPair*> dying, staying;
    for (auto& p : fleet.pairs())
        (throughNode2(p->index) ? dying : staying).push_back(p.get());
    figures.throughNode2 = int(dying.size());
    figures.wholly1 = int(staying.size());

    fleet.startDriving();
    EventWait::run(seconds * 1000);
    const qint64 killedAt = monotonicMs();
    // killedAt is read just before the kill, so every delay below is measured from a moment no
    // later than the kill.
    cluster.node(1).kill();

    // Each of node 2's operators is told; their drive ticks then stop, as the controller's do.
    const auto stoppedSinceKill = [&](FleetPair* p) {
        // Only a stop reported at or after the kill counts; an older stopped line gives -1.
        const qint64 at = fleet.robotProcessOf(p->index)->stoppedAt.value(p->index, -1);
        return at >= killedAt ? at : -1;
    };
    waitUntil(
        [&] {
            bool all = true;
            for (FleetPair* p : dying) {
                // Once a pair's link reports the server lost, its drive tick stops writing.
                if (p->lostAt >= 0)
                    p->driving = false;
                all = all && p->lostAt >= 0 && stoppedSinceKill(p) >= 0;
            }
            return all;
        },
        XmppAppStreams::DefaultPingTimeoutMs + 5000);
    for (FleetPair* p : dying) {
        p->driving = false;
        if (p->lostAt < 0)
            ++figures.untold;
        else
            figures.toldMs = qMax(figures.toldMs, double(p->lostAt - killedAt));
        const qint64 stopped = stoppedSinceKill(p);
        if (stopped < 0)
            ++figures.unstopped;
        else
            figures.stoppedMs = qMax(figures.stoppedMs, double(stopped - killedAt));
    }

    // Sign In again, node 2 listed first as before: the link finds node 1.
    const qint64 signInAgainAt = monotonicMs();
    // The killed node is listed first and the live node second, so the link has to fall through to
    // cluster node 0.
    const QString hosts = plan.nodes.value(1).host + QStringLiteral(", ") + plan.nodes.value(0).host;
    QHash<FleetPair*, qint64> signInAt;
    for (size_t i = 0; i < dying.size(); ++i) {
        FleetPair* p = dying[i];
        // The operators read the box and click again, each at a moment of their own.
        waitUntil([&] { return monotonicMs() - signInAgainAt >= qint64(ReactionSpreadMs * i / dying.size()); },
                  ReactionSpreadMs);
        signInAt.insert(p, monotonicMs());
        try {
            fleet.signIn(*p, hosts);
        } catch (const ELinkError&) {
            // A pair whose sign-in throws gets no sign-in time and stays not driving, so it is
            // later counted in notAgain.
            signInAt.remove(p);
            continue;
        }
        p->driving = true;
    }
    const auto movingAgain = [&](FleetPair* p) {
        const qint64 at = fleet.robotProcessOf(p->index)->movingAt.value(p->index, -1);
        // Moving counts only when reported at or after that pair's own sign-in time.
        return signInAt.contains(p) && at >= signInAt.value(p) ? at : -1;
    };
    waitUntil(
        [&] {
            for (FleetPair* p : dying)
                if (signInAt.contains(p) && movingAgain(p) < 0)
                    return false;
            return true;
        },
        10000);
    for (FleetPair* p : dying) {
        const qint64 moving = movingAgain(p);
        if (moving < 0)
            ++figures.notAgain;
        else
            figures.againMs = qMax(figures.againMs, double(moving - signInAt.value(p)));
    }
    // A little more driving, then node 1's sessions are counted over the whole run.
    EventWait::run(2000);
    fleet.stopDriving();
    fleet.awaitEchoes(2000);
    for (FleetPair* p : staying) {
        // Probes still queued after awaitEchoes count as lost; the total is echoed plus lost.
        figures.wholly1Lost += p->probes.size();
        figures.wholly1Probes += p->roundTrips.size() + p->probes.size();
        for (const qint64 at : p->slowSentAt)
            figures.slowProbes << QStringLiteral("%1 ms after the kill (Sign In again at %2 ms)")
                                      .arg(at - killedAt)
                                      .arg(signInAgainAt - killedAt);
        for (const double ms : p->roundTrips) {
            figures.wholly1WorstMs = qMax(figures.wholly1WorstMs, ms);
            // A round trip over SlowProbeMs counts as late even though it was delivered.
            if (ms > SlowProbeMs)
                ++figures.wholly1Late;
        }
    }
    return figures;
}

} // namespace bench
