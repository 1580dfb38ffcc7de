#include "FleetBench.h"

#include "FleetRobots.h"
#include "Measure.h"
#include "ProcStat.h"
#include "link/XmppLink.h"
#include "protocol/Messages.h"
#include "link/XmppAppStreams.h"
#include "support/EjabberdServer.h"
#include "support/ProsodyServer.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QQueue>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace bench {
namespace {

// The robots go into this many processes of their own (the benchmark re-run with
// --fleet-robots); the operators stay in this one, where their round trips are timed.
constexpr int RobotProcesses = 2;

// The operator's link to one robot.
struct Pair
{
    XmppLink link;
    QString app;
    QString stream;
    QQueue<QElapsedTimer> probes; // sent, not yet echoed
    QVector<double> roundTrips;
    bool signedIn = false;
    bool callTaken = false;
};

// One process of robots. Going out of scope closes its input, which ends it, and kills what is
// left of it.
struct RobotProcess
{
    QProcess process;
    QByteArray said;

    ~RobotProcess()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(1000);
    }
    bool ready() const { return said.contains("ready\n"); }
    QString failure() const
    {
        const int at = said.indexOf("failed: ");
        if (at >= 0)
            return QString::fromUtf8(said.mid(at + 8, said.indexOf('\n', at) - at - 8));
        if (process.state() == QProcess::NotRunning)
            return QStringLiteral("a robot process ended early");
        return {};
    }
};

// A figure of /proc (CPU seconds, seconds waiting for a CPU, resident MB) summed over this process
// and its robot processes.
double overClients(const std::vector<std::unique_ptr<RobotProcess>>& robots, double (*measure)(qint64 pid))
{
    double sum = measure(getpid());
    for (const auto& r : robots)
        sum += measure(r->process.processId());
    return sum;
}

} // namespace

FleetFigures measureFleet(const QString& serverName, int n, int seconds)
{
    FleetFigures figures;
    // Each pair's call gathers and checks its ICE candidates, which skip loopback: never on the
    // machine's own network.
    if (qEnvironmentVariableIsEmpty("VELMORA_NETNS")) {
        figures.notMeasured = QStringLiteral("needs a network namespace of its own (run it through scripts/lib/in-netns)");
        return figures;
    }
    ProsodyServer prosody;
    EjabberdServer ejabberd;
    const bool isProsody = serverName == QLatin1String("prosody");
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
    const quint16 port = isProsody ? prosody.port() : ejabberd.port();
    const qint64 serverPid = isProsody ? prosody.processId() : ejabberd.processId();

    for (int i = 0; i < n; ++i) {
        if (!addAccount(QStringLiteral("robot%1").arg(i)) || !addAccount(QStringLiteral("operator%1").arg(i))) {
            figures.notMeasured = error;
            return figures;
        }
    }
    std::vector<std::unique_ptr<RobotProcess>> robots;
    const int processes = qMin(n, RobotProcesses);
    for (int k = 0, first = 0; k < processes; ++k) {
        const int count = n / processes + (k < n % processes ? 1 : 0);
        auto robot = std::make_unique<RobotProcess>();
        RobotProcess* r = robot.get();
        QObject::connect(&r->process, &QProcess::readyReadStandardOutput, [r] { r->said += r->process.readAllStandardOutput(); });
        r->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        r->process.start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("--fleet-robots"), QStringLiteral("%1,%2,%3").arg(first).arg(count).arg(port)});
        robots.push_back(std::move(robot));
        first += count;
    }
    const bool robotsReady = waitUntil([&] {
        for (const auto& r : robots)
            if (!r->ready() && r->failure().isEmpty())
                return false;
        return true;
    }, 60000);
    for (const auto& r : robots) {
        if (!r->failure().isEmpty() || !robotsReady) {
            figures.notMeasured = r->failure().isEmpty() ? QStringLiteral("the simulated robots did not sign in") : r->failure();
            return figures;
        }
    }

    TempWorkDir dir;
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int i = 0; i < n; ++i) {
        const QString robotUser = QStringLiteral("robot%1").arg(i), operatorUser = QStringLiteral("operator%1").arg(i);
        auto pair = std::make_unique<Pair>();
        Pair* p = pair.get();
        p->app = robotUser + QStringLiteral("@localhost");
        // Signalling only, as the robots: no window, no decoders, no microphone.
        p->link.setCallMedia(false);
        const QString file = operatorUser + QStringLiteral(".ini");
        dir.write(file, QStringLiteral("jid=%1@localhost\npassword=%2\nhost=127.0.0.1\nport=%3\ntls=disabled\n")
                            .arg(operatorUser, password)
                            .arg(port)
                            .toUtf8());
        p->link.setAccountFile(dir.path() + QLatin1Char('/') + file);
        QObject::connect(&p->link, &RobotLink::applicationReceiving, [p](const QString& app, const auto& streams) {
            for (const auto& id : streams) {
                try {
                    for (;;) {
                        const QString text = p->link.readStream(app, id);
                        if (text.startsWith(QLatin1String("AUTH")))
                            p->signedIn = true;
                        else if (text == QLatin1String("PING") && !p->probes.isEmpty())
                            p->roundTrips << elapsedMs(p->probes.dequeue()); // echoes come in order
                    }
                } catch (const ELinkError&) {
                }
            }
        });
        QObject::connect(&p->link, &RobotLink::callStatusChanged, [p](RobotLink::CallId call, int status) {
            if (status == RobotLink::CallInProgress)
                p->callTaken = true;
            if (status != RobotLink::CallRinging)
                return;
            // Answered from the event loop, as the controller's dispatcher does.
            QTimer::singleShot(0, &p->link, [p, call] {
                try {
                    p->link.answerCall(call);
                } catch (const ELinkError&) {
                }
            });
        });
        pairs.push_back(std::move(pair));
    }
    // From its stream's opening on, each end pings the other on its own clock, and a robot
    // reports on its own clock from its sign-in. The operators connect and sign in spread over
    // the ping period (which spreads them over the shorter report period too), as independent
    // operators would, rather than all at once: that would bring every client's pings, and every
    // robot's reports, to the server in one burst.
    QElapsedTimer setUp;
    setUp.start();
    for (size_t i = 0; i < pairs.size(); ++i) {
        Pair* p = pairs[i].get();
        waitUntil([&] { return setUp.elapsed() >= qint64(XmppAppStreams::DefaultPingIntervalMs * i / pairs.size()); },
                  XmppAppStreams::DefaultPingIntervalMs);
        try {
            p->link.attach(5);
            p->link.createApplication(p->app);
            p->link.connectApplication(p->app, p->app);
            p->link.acceptCallsFrom(p->app);
            p->stream = p->link.streams(p->app).value(0);
            p->link.writeStream(p->app, p->stream, Messages::signIn(QStringLiteral("demo"), QStringLiteral("demo"),
                                                                    QStringLiteral("1.66"), 50, 1000));
        } catch (const ELinkError& e) {
            figures.notMeasured = QStringLiteral("an operator link failed: ") + e.what();
            return figures;
        }
    }
    if (!waitUntil([&] {
            for (auto& p : pairs)
                if (!p->signedIn || !p->callTaken)
                    return false;
            return true;
        }, 60000)) {
        figures.notMeasured = QStringLiteral("not every robot accepted its operator or had its call taken");
        return figures;
    }

    const double serverCpu0 = cpuSeconds(serverPid), clientCpu0 = overClients(robots, cpuSeconds);
    const double serverWait0 = waitingSeconds(serverPid), clientWait0 = overClients(robots, waitingSeconds);
    QElapsedTimer wall;
    wall.start();
    // Each operator drives on a 4 Hz clock of its own, spread over the period as independent
    // operators would be, rather than all writing in the same instant.
    std::vector<std::unique_ptr<QTimer>> ticks;
    int round = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        Pair* p = pairs[i].get();
        auto tick = std::make_unique<QTimer>();
        tick->setTimerType(Qt::PreciseTimer);
        tick->setInterval(250);
        QObject::connect(tick.get(), &QTimer::timeout, [p, &figures, &round] {
            ++round;
            try {
                QElapsedTimer sent;
                sent.start();
                p->probes.enqueue(sent);
                ++figures.probesSent;
                p->link.writeStream(p->app, p->stream, Messages::ping());
                p->link.writeStream(p->app, p->stream, Messages::wheels(round % 2 ? 20 : -20, 20));
            } catch (const ELinkError&) {
            }
        });
        QTimer* t = tick.get();
        QTimer::singleShot(int(250 * i / pairs.size()), t, [t] { t->start(); });
        ticks.push_back(std::move(tick));
    }
    waitUntil([&] { return wall.elapsed() >= qint64(seconds) * 1000; }, seconds * 1000 + 5000);
    for (auto& tick : ticks)
        tick->stop();
    const double exchange = double(wall.nsecsElapsed()) / 1e9;
    figures.serverCpuPercent = 100 * (cpuSeconds(serverPid) - serverCpu0) / exchange;
    figures.clientCpuPercent = 100 * (overClients(robots, cpuSeconds) - clientCpu0) / exchange;
    figures.serverWaitPercent = 100 * (waitingSeconds(serverPid) - serverWait0) / exchange;
    figures.clientWaitPercent = 100 * (overClients(robots, waitingSeconds) - clientWait0) / exchange;
    figures.serverMB = residentMB(serverPid);
    figures.clientMB = overClients(robots, residentMB);
    figures.clientProcesses = 1 + int(robots.size());
    // Late echoes still count as delivered.
    waitUntil([&] {
        for (auto& p : pairs)
            if (!p->probes.isEmpty())
                return false;
        return true;
    }, 2000);
    for (auto& p : pairs) {
        figures.probesLost += p->probes.size();
        figures.roundTripMs += p->roundTrips;
    }
    return figures;
}

} // namespace bench
