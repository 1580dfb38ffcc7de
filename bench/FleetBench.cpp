#include "FleetBench.h"

#include "Measure.h"
#include "ProcStat.h"
#include "link/XmppLink.h"
#include "protocol/Messages.h"
#include "core/Clock.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"
#include "support/EjabberdServer.h"
#include "support/ProsodyServer.h"
#include "support/TempDir.h"

#include <QFile>
#include <QQueue>
#include <QTimer>
#include <QXmppClient.h>

#include <sys/resource.h>
#include <unistd.h>

#include <memory>

namespace bench {
namespace {

const QString Password = QStringLiteral("fleetpw");

// One robot and the operator's link to it.
struct Pair
{
    Clock clock;
    RobotBrain brain{clock};
    SimRobot robot{brain};
    XmppLink link;
    QString app;
    QString stream;
    QQueue<QElapsedTimer> probes; // sent, not yet echoed
    QVector<double> roundTrips;
    bool signedIn = false;
    bool callTaken = false;
};

} // namespace

FleetFigures measureFleet(const QString& serverName, int n, int seconds)
{
    FleetFigures figures;
    // Each pair's call sets up media (sound, no picture): never on the machine's own network.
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
    const auto addAccount = [&](const QString& user) {
        return isProsody ? prosody.addAccount(user, Password, &error) : ejabberd.addAccount(user, Password, &error);
    };
    const quint16 port = isProsody ? prosody.port() : ejabberd.port();
    const qint64 serverPid = isProsody ? prosody.processId() : ejabberd.processId();

    TempWorkDir dir;
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int i = 0; i < n; ++i) {
        const QString robotUser = QStringLiteral("robot%1").arg(i), operatorUser = QStringLiteral("operator%1").arg(i);
        if (!addAccount(robotUser) || !addAccount(operatorUser)) {
            figures.notMeasured = error;
            return figures;
        }
        auto pair = std::make_unique<Pair>();
        Pair* p = pair.get();
        p->app = robotUser + QStringLiteral("@localhost");
        p->brain.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), true}});
        // The call is placed and taken but carries no media at either end: the fleet measures
        // the link and its signalling, not the codecs.
        p->brain.setFaults(RobotBrain::NoMedia);
        p->link.setCallMedia(false);
        p->robot.start(p->app, Password, QStringLiteral("127.0.0.1"), port);
        const QString file = operatorUser + QStringLiteral(".ini");
        dir.write(file, QStringLiteral("jid=%1@localhost\npassword=%2\nhost=127.0.0.1\nport=%3\ntls=disabled\n")
                            .arg(operatorUser, Password)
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
    for (auto& p : pairs) {
        if (!waitUntil([&] { return p->robot.client().isAuthenticated(); }, 30000)) {
            figures.notMeasured = QStringLiteral("a simulated robot did not sign in");
            return figures;
        }
        try {
            p->link.attach(5);
            p->link.createApplication(p->app);
            p->link.connectApplication(p->app, p->app);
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

    const double serverCpu0 = cpuSeconds(serverPid), clientCpu0 = cpuSeconds(getpid());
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
    figures.clientCpuPercent = 100 * (cpuSeconds(getpid()) - clientCpu0) / exchange;
    figures.serverMB = residentMB(serverPid);
    figures.clientMB = residentMB(getpid());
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
