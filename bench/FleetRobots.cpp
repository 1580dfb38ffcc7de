#include "FleetRobots.h"

#include "Fleet.h"

#include "core/Clock.h"
#include "link/XmppAppStreams.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace bench {
namespace {

struct Robot
{
    Clock clock;
    RobotBrain brain{clock};
    SimRobot sim{brain};
    bool online = false;
    bool stopped = true; // its wheels stand still (as at the start)
};

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int runFleetRobots(const QString& range)
{
    const QStringList parts = range.split(QLatin1Char(','));
    bool firstOk = false, countOk = false, portOk = false;
    const int first = parts.value(0).toInt(&firstOk);
    const int count = parts.value(1).toInt(&countOk);
    const QString host = parts.value(2);
    const quint16 port = parts.value(3).toUShort(&portOk);
    const QString domain = parts.value(4);
    QList<QSslCertificate> authorities;
    if (parts.size() > 5) {
        QFile ca(parts.at(5));
        if (ca.open(QIODevice::ReadOnly))
            authorities = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    }
    if (parts.size() < 5 || parts.size() > 6 || !firstOk || !countOk || !portOk || first < 0 || count < 1 ||
        host.isEmpty() || domain.isEmpty() || (parts.size() > 5 && authorities.isEmpty())) {
        std::fprintf(stderr, "--fleet-robots wants FIRST,COUNT,HOST,PORT,DOMAIN[,CAFILE]\n");
        return 2;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });

    std::vector<std::unique_ptr<Robot>> robots;
    int online = 0;
    for (int i = first; i < first + count; ++i) {
        auto robot = std::make_unique<Robot>();
        Robot* r = robot.get();
        r->brain.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), true}});
        // The call is placed and taken but carries no media: the fleet times the link and its
        // signalling, not the codecs.
        r->brain.setFaults(RobotBrain::NoMedia);
        QObject::connect(&r->sim, &SimRobot::loggedIn, [r, &online, count] {
            if (r->online)
                return;
            r->online = true;
            if (++online == count)
                say(QStringLiteral("ready"));
        });
        QObject::connect(&r->sim, &SimRobot::loginFailed,
                         [i](const QString& why) { say(QStringLiteral("failed: robot%1: %2").arg(i).arg(why)); });
        // Only the wheels' own stops and the moves after them: a line per drive tick would load
        // the pipe the benchmark reads.
        QObject::connect(&r->brain, &RobotBrain::logged, [r, i](const QString& line) {
            if (line.contains(QLatin1String("* wheels stopped: "))) {
                r->stopped = true;
                say(QStringLiteral("stopped %1 %2").arg(i).arg(monotonicMs()));
            } else if (r->stopped && line.contains(QLatin1String("* wheels left "))) {
                r->stopped = false;
                say(QStringLiteral("moving %1 %2").arg(i).arg(monotonicMs()));
            }
        });
        r->sim.setCaCertificates(authorities);
        // Spread over the streams' ping period, as robots switched on one by one: a hundred TLS
        // log-ins to one ejabberd node in the same instant saw some connections closed.
        const QString jid = QStringLiteral("robot%1@%2").arg(i).arg(domain);
        QTimer::singleShot(XmppAppStreams::DefaultPingIntervalMs * (i - first) / count, &r->sim,
                           [r, jid, host, port] { r->sim.start(jid, fleetPassword(), host, port); });
        robots.push_back(std::move(robot));
    }
    return QCoreApplication::exec();
}

} // namespace bench
