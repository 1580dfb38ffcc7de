#include "FleetRobots.h"

#include "core/Clock.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>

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
    const quint16 port = parts.value(2).toUShort(&portOk);
    if (parts.size() != 3 || !firstOk || !countOk || !portOk || first < 0 || count < 1) {
        std::fprintf(stderr, "--fleet-robots wants FIRST,COUNT,PORT\n");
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
        QObject::connect(&r->sim, &SimRobot::loginFailed, [i](const QString& why) {
            say(QStringLiteral("failed: robot%1: %2").arg(i).arg(why));
        });
        r->sim.start(QStringLiteral("robot%1@localhost").arg(i), fleetPassword(), QStringLiteral("127.0.0.1"), port);
        robots.push_back(std::move(robot));
    }
    return QCoreApplication::exec();
}

} // namespace bench
