/*
 * Builds and drives a fleet of operator links in this process against simulated robots in child
 * processes. start groups consecutive robots of one node into runs and splits each run over up to
 * RobotProcesses children, started as this program with --fleet-robots. It waits for each child to
 * be ready, then creates one FleetPair per index and signs each operator in on a staggered
 * schedule. signIn gives a pair a new XmppCallLink whose handlers mark sign-in, time echoes,
 * answer ringing calls and note a lost server. startDriving gives each pair a staggered 250 ms
 * timer that sends a ping probe and a wheels command.
 */
#include "Fleet.h"

#include "FleetRobots.h"
#include "Measure.h"
#include "link/XmppAppStreams.h"
#include "protocol/Messages.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace bench {
namespace {

// The robots go into this many processes of their own (the benchmark re-run with
// --fleet-robots); the operators stay in this one, where their round trips are timed.
constexpr int RobotProcesses = 2;

} // namespace

qint64 monotonicMs()
{
    // A deadline timer for the present instant, read as monotonic milliseconds.
    return QDeadlineTimer::current(Qt::PreciseTimer).deadline();
}

RobotProcess::~RobotProcess()
{
    // Closing stdin asks the child to end; it gets three seconds before it is killed.
    process.closeWriteChannel();
    if (!process.waitForFinished(3000))
        process.kill();
    process.waitForFinished(1000);
}

QString RobotProcess::failure() const
{
    // The reason is the text after "failed: " up to its newline. With no newline, the negative
    // length makes mid run to the end.
    const int at = said.indexOf("failed: ");
    if (at >= 0)
        return QString::fromUtf8(said.mid(at + 8, said.indexOf('\n', at) - at - 8));
    if (process.state() == QProcess::NotRunning)
        return QStringLiteral("a robot process ended early");
    return {};
}

void RobotProcess::read()
{
    said += process.readAllStandardOutput();
    // Whole lines of robot events are taken out; "ready" and "failed" stay for the start.
    int end;
    int from = 0;
    QByteArray kept;
    // A complete line "stopped <index> <ms>" or "moving <index> <ms>" updates that robot's latest
    // time. Other lines are kept for ready() and failure(), and a partial line stays for the next
    // read.
    while ((end = said.indexOf('\n', from)) >= 0) {
        const QList<QByteArray> words = said.mid(from, end - from).split(' ');
        if (words.size() == 3 && (words[0] == "stopped" || words[0] == "moving"))
            (words[0] == "stopped" ? stoppedAt : movingAt).insert(words[1].toInt(), words[2].toLongLong());
        else
            kept += said.mid(from, end - from + 1);
        from = end + 1;
    }
    said = kept + said.mid(from);
}

Fleet::Fleet(FleetPlan plan) : m_plan(std::move(plan)), m_dir(std::make_unique<TempWorkDir>()) {}

Fleet::~Fleet()
{
    // The tick timers stop before the pairs they refer to are destroyed.
    stopDriving();
    // The links go before the robots, as operators leaving.
    m_pairs.clear();
    m_robots.clear();
}

QString Fleet::folder() const
{
    return m_dir->path();
}

RobotProcess* Fleet::robotProcessOf(int index) const
{
    // Searches from the last process back: the first whose start is not above index holds the
    // robot. With starts 0 and 50, index 57 gives process 1; an index below every start gives
    // null.
    for (size_t k = m_firstRobot.size(); k-- > 0;)
        if (index >= m_firstRobot[k])
            return m_robots[k].get();
    return nullptr;
}

QString Fleet::accountFile(int index, const QString& hosts)
{
    const QString file = QStringLiteral("operator%1.ini").arg(index);
    // An empty CA file means TLS is off; otherwise the file is written as ca_file.
    const QString security =
        m_plan.caFile.isEmpty() ? QStringLiteral("tls=disabled\n") : QStringLiteral("ca_file=%1\n").arg(m_plan.caFile);
    // hosts may name several hosts, and every one of them gets the first node's port.
    m_dir->write(file, QStringLiteral("jid=operator%1@%2\npassword=%3\nhost=%4\nport=%5\n%6")
                           .arg(index)
                           .arg(m_plan.domain, fleetPassword(), hosts)
                           .arg(m_plan.nodes.value(0).port)
                           .arg(security)
                           .toUtf8());
    return m_dir->path() + QLatin1Char('/') + file;
}

QString Fleet::start()
{
    const int n = m_plan.n;
    // Consecutive robots of one node; each run split over the processes it gets.
    QVector<QPair<int, int>> runs; // first, count
    for (int i = 0; i < n; ++i) {
        // Robots on nodes 0, 0, 1, 1, 1 give the runs (0, 2) and (2, 3).
        if (runs.isEmpty() || m_plan.robotNode(i) != m_plan.robotNode(runs.last().first))
            runs.append({i, 0});
        ++runs.last().second;
    }
    // With two runs each run gets one process, with one run it gets two, and with more runs than
    // processes each still gets one.
    const int perRun = qMax(1, RobotProcesses / int(runs.size()));
    for (const auto& run : runs) {
        const FleetNode node = m_plan.nodes.value(m_plan.robotNode(run.first));
        const int processes = qMin(run.second, perRun);
        for (int k = 0, first = run.first; k < processes; ++k) {
            // Each run is split as evenly as possible, with the first processes taking the
            // remainder: 7 robots over 2 processes gives 4, then 3.
            const int count = run.second / processes + (k < run.second % processes ? 1 : 0);
            auto robot = std::make_unique<RobotProcess>();
            RobotProcess* r = robot.get();
            // Output is parsed as it arrives, so the wait below can see ready and failure.
            QObject::connect(&r->process, &QProcess::readyReadStandardOutput, [r] { r->read(); });
            r->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList range{QString::number(first), QString::number(count), node.host, QString::number(node.port),
                              m_plan.domain};
            if (!m_plan.caFile.isEmpty())
                range << m_plan.caFile;
            r->process.start(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--fleet-robots"), range.join(QLatin1Char(','))});
            m_robots.push_back(std::move(robot));
            m_firstRobot.push_back(first);
            first += count;
        }
    }
    // Waits up to two minutes for every process to be ready or to have failed.
    const bool robotsReady = waitUntil(
        [&] {
            for (const auto& r : m_robots)
                if (!r->ready() && r->failure().isEmpty())
                    return false;
            return true;
        },
        120000);
    for (const auto& r : m_robots) {
        // The first failure found is returned. A timeout with no failure gives the general reason.
        if (!r->failure().isEmpty() || !robotsReady)
            return r->failure().isEmpty() ? QStringLiteral("the simulated robots did not sign in") : r->failure();
    }

    for (int i = 0; i < n; ++i) {
        auto pair = std::make_unique<FleetPair>();
        FleetPair* p = pair.get();
        p->index = i;
        p->app = QStringLiteral("robot%1@%2").arg(i).arg(m_plan.domain);
        m_pairs.push_back(std::move(pair));
    }
    // From its stream's opening on, each end pings the other on its own clock, and a robot
    // reports on its own clock from its sign-in. The operators connect and sign in spread over
    // the ping period (which spreads them over the shorter report period too), as independent
    // operators would, rather than all at once: that would bring every client's pings, and every
    // robot's reports, to the server in one burst.
    QElapsedTimer setUp;
    setUp.start();
    for (size_t i = 0; i < m_pairs.size(); ++i) {
        FleetPair* p = m_pairs[i].get();
        // Pair i signs in once i/size of the ping interval has passed since the first sign-in.
        waitUntil([&] { return setUp.elapsed() >= qint64(XmppAppStreams::DefaultPingIntervalMs * i / m_pairs.size()); },
                  XmppAppStreams::DefaultPingIntervalMs);
        try {
            // The first sign-in lists only the host of the operator's own node.
            signIn(*p, m_plan.nodes.value(m_plan.operatorNode(int(i))).host);
        } catch (const ELinkError& e) {
            return QStringLiteral("an operator link failed: ") + e.what();
        }
    }
    if (!waitUntil(
            [&] {
                for (auto& p : m_pairs)
                    if (!p->signedIn || !p->callTaken)
                        return false;
                return true;
            },
            60000))
        return QStringLiteral("not every robot accepted its operator or had its call taken");
    return {};
}

void Fleet::signIn(FleetPair& pair, const QString& hosts)
{
    FleetPair* p = &pair;
    // These are reset so callers can wait for the new link's AUTH and call. Old probes are dropped
    // so that echoes on the new link are not matched to them.
    p->signedIn = false;
    p->callTaken = false;
    p->lostAt = -1;
    p->probes.clear();
    p->link = std::make_unique<XmppCallLink>();
    XmppCallLink* link = p->link.get();
    // Signalling only, as the robots: no window, no decoders, no microphone.
    link->setCallMedia(false);
    link->setAccountFile(accountFile(p->index, hosts));
    QObject::connect(link, &RobotLink::applicationReceiving, [p, link](const QString& app, const auto& streams) {
        for (const auto& id : streams) {
            try {
                // The loop ends only when readStream throws ELinkError; the throw is caught and
                // the next stream is read.
                for (;;) {
                    const QString text = link->readStream(app, id);
                    if (text.startsWith(QLatin1String("AUTH")))
                        p->signedIn = true;
                    else if (text == QLatin1String("PING") && !p->probes.isEmpty()) {
                        // Echoes come in order.
                        const double ms = elapsedMs(p->probes.dequeue());
                        p->roundTrips << ms;
                        if (ms > SlowProbeMs)
                            p->slowSentAt << monotonicMs() - qint64(ms);
                    }
                }
            } catch (const ELinkError&) {
            }
        }
    });
    QObject::connect(link, &RobotLink::callStatusChanged, [p, link](RobotLink::CallId call, int status) {
        if (status == RobotLink::CallInProgress)
            p->callTaken = true;
        if (status != RobotLink::CallRinging)
            return;
        // Answered from the event loop, as the controller's dispatcher does.
        QTimer::singleShot(0, link, [link, call] {
            try {
                link->answerCall(call);
            } catch (const ELinkError&) {
            }
        });
    });
    QObject::connect(link, &RobotLink::attachmentStatusChanged, [p](int status) {
        // Only the first loss is kept; a later AttachUnknown leaves lostAt unchanged.
        if (status == RobotLink::AttachUnknown && p->lostAt < 0)
            p->lostAt = monotonicMs();
    });
    link->attach(5);
    link->createApplication(p->app);
    link->connectApplication(p->app, p->app);
    link->acceptCallsFrom(p->app);
    p->stream = link->streams(p->app).value(0);
    link->writeStream(
        p->app, p->stream,
        Messages::signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("1.66"), 50, 1000));
}

void Fleet::startDriving()
{
    for (size_t i = 0; i < m_pairs.size(); ++i) {
        FleetPair* p = m_pairs[i].get();
        auto tick = std::make_unique<QTimer>();
        tick->setTimerType(Qt::PreciseTimer);
        tick->setInterval(250);
        // m_round is shared by all pairs, so the wheels direction alternates across every tick in
        // the fleet, not per pair.
        QObject::connect(tick.get(), &QTimer::timeout, [this, p] {
            if (!p->driving || !p->link)
                return;
            ++m_round;
            try {
                QElapsedTimer sent;
                sent.start();
                // The probe is queued before the writes. A write that throws leaves it queued, so
                // it later counts as unanswered.
                p->probes.enqueue(sent);
                ++m_probesSent;
                p->link->writeStream(p->app, p->stream, Messages::ping());
                p->link->writeStream(p->app, p->stream, Messages::wheels(m_round % 2 ? 20 : -20, 20));
            } catch (const ELinkError&) {
            }
        });
        QTimer* t = tick.get();
        // Timer i starts after 250·i/size ms; with 4 pairs that is 0, 62, 125 and 187 ms.
        QTimer::singleShot(int(250 * i / m_pairs.size()), t, [t] { t->start(); });
        m_ticks.push_back(std::move(tick));
    }
}

void Fleet::stopDriving()
{
    for (auto& tick : m_ticks)
        tick->stop();
    m_ticks.clear();
}

void Fleet::awaitEchoes(int ms)
{
    // Late echoes still count as delivered.
    waitUntil(
        [&] {
            // Pairs no longer driving are ignored, so outstanding probes on a dead link do not
            // hold up the wait.
            for (auto& p : m_pairs)
                if (p->driving && !p->probes.isEmpty())
                    return false;
            return true;
        },
        ms);
}

} // namespace bench
