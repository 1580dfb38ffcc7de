#pragma once

#include "media/XmppCallLink.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class TempWorkDir;

namespace bench {

// The monotonic clock in ms, the same in every process of the machine.
qint64 monotonicMs();

// A probe echoed after longer than this is remembered by when it was sent.
constexpr double SlowProbeMs = 50;

// A server node the fleet's accounts live on.
struct FleetNode
{
    QString host;
    quint16 port = 0;
};

// Where a fleet runs: robot i and operator i are accounts robot<i>/operator<i> of `domain`
// (registered beforehand, password fleetPassword()), each signed in through a node.
struct FleetPlan
{
    int n = 1;
    QString domain = QStringLiteral("localhost");
    QList<FleetNode> nodes;
    QString caFile; // empty: no TLS (a server on loopback)
    // The node of robot i; robots of one node must be a run of consecutive indices.
    std::function<int(int)> robotNode = [](int) { return 0; };
    std::function<int(int)> operatorNode = [](int) { return 0; };
};

// One process of robots (runFleetRobots). Going out of scope closes its input, which ends it,
// and kills what is left of it.
struct RobotProcess
{
    QProcess process;
    QByteArray said;
    // Monotonic ms of each robot's last "stopped" and "moving" line.
    QHash<int, qint64> stoppedAt;
    QHash<int, qint64> movingAt;

    ~RobotProcess();
    bool ready() const { return said.contains("ready\n"); }
    QString failure() const;
    void read();
};

// The operator's link to one robot.
struct FleetPair
{
    int index = 0;
    std::unique_ptr<XmppCallLink> link; // a new one for each sign-in, as the controller makes
    QString app;
    QString stream;
    QQueue<QElapsedTimer> probes; // sent, not yet echoed
    QVector<double> roundTrips;
    QVector<qint64> slowSentAt; // monotonic ms at which each probe slower than SlowProbeMs was sent
    bool signedIn = false;
    bool callTaken = false;
    bool driving = true; // its drive tick writes
    qint64 lostAt = -1;  // monotonic ms when its link said the server was lost
};

// N simulated robots in processes of their own and N operator links in this one, each link
// probing and driving its robot at the controller's 4 Hz. The calls are placed, taken and in
// progress but carry no media.
class Fleet
{
public:
    explicit Fleet(FleetPlan plan);
    ~Fleet();

    // Starts the robots, then signs every operator in, spread over the ping period; empty when
    // all are signed in with their calls taken, else why not.
    QString start();
    // Signs the pair in (again) with a new link: attach through `hosts` (link.ini's host),
    // connect, sign in; the robot's answer and call come later. Throws ELinkError.
    void signIn(FleetPair& pair, const QString& hosts);
    // Each operator drives on a 4 Hz clock of its own, spread over the period.
    void startDriving();
    void stopDriving();
    // Waits a little for late echoes.
    void awaitEchoes(int ms);

    std::vector<std::unique_ptr<FleetPair>>& pairs() { return m_pairs; }
    std::vector<std::unique_ptr<RobotProcess>>& robots() { return m_robots; }
    const FleetPlan& plan() const { return m_plan; }
    qint64 probesSent() const { return m_probesSent; }
    // The robot process pair i's robot runs in.
    RobotProcess* robotProcessOf(int index) const;
    // The temporary folder the links' account files are in.
    QString folder() const;

private:
    QString accountFile(int index, const QString& hosts);

    FleetPlan m_plan;
    std::vector<std::unique_ptr<RobotProcess>> m_robots;
    std::vector<int> m_firstRobot; // of each robot process
    std::vector<std::unique_ptr<FleetPair>> m_pairs;
    std::vector<std::unique_ptr<QTimer>> m_ticks;
    std::unique_ptr<TempWorkDir> m_dir;
    qint64 m_probesSent = 0;
    int m_round = 0;
};

} // namespace bench
