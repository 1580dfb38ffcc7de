#include "NetPath.h"

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace bench {
namespace {

const QString LossTable = QStringLiteral("velmora_netpath");

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A TUN device made in the calling thread's namespace. Not persistent: it goes away with the
// descriptor, so nothing outlives the process however it ends.
int openTun(const char* name, QString* error)
{
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError("/dev/net/tun");
        return -1;
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) < 0) {
        *error = systemError(name);
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool run(const QStringList& argv, const QByteArray& input, QString* error)
{
    QProcess process;
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForStarted(5000)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(argv.join(QLatin1Char(' ')), process.errorString());
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        process.kill();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(argv.join(QLatin1Char(' ')),
                                              QString::fromLocal8Bit(process.readAllStandardError().trimmed()));
    return false;
}

} // namespace

NetPath::NetPath() = default;

NetPath::~NetPath()
{
    stop();
}

bool NetPath::start(QString* error)
{
    stop();
    QString why;
    m_nearTun = openTun(NearDevice, &why);
    bool made = m_nearTun >= 0 && makeFarSide(&why) && configure(&why);
    if (made) {
        m_relay = std::make_unique<DelayRelay>(m_nearTun, m_farTun);
        made = m_relay->start(&why);
    }
    if (!made) {
        stop();
        if (error)
            *error = why;
        return false;
    }
    m_running = true;
    return true;
}

// The far namespace belongs to a short-lived thread: unshare() moves only that thread into a new
// one, where it takes a handle on it and makes the far TUN device (a device is born in the
// namespace of the thread that makes it), and ends. The handle keeps the namespace alive with no
// holder process to start, watch or kill, and closing it, or this process ending however it ends,
// takes the namespace away.
bool NetPath::makeFarSide(QString* error)
{
    std::thread([this, error] {
        if (::unshare(CLONE_NEWNET) != 0) {
            *error = systemError("unshare(CLONE_NEWNET)");
            return;
        }
        m_farNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_farNamespace < 0) {
            *error = systemError("/proc/thread-self/ns/net");
            return;
        }
        m_farTun = openTun(FarDevice, error);
    }).join();
    return m_farTun >= 0;
}

bool NetPath::configure(QString* error)
{
    const QString near = nearAddress().toString();
    const QString far = farAddress().toString();
    const QByteArray nearSide = QStringLiteral("addr add %1 peer %2 dev %3\n"
                                               "link set dev %3 mtu 1500 up\n")
                                    .arg(near, far, QLatin1String(NearDevice))
                                    .toLatin1();
    // The default route sends the robot to any of the near side's addresses, always over the path.
    const QByteArray farSide = QStringLiteral("link set lo up\n"
                                              "addr add %1 peer %2 dev %3\n"
                                              "link set dev %3 mtu 1500 up\n"
                                              "route add default dev %3\n")
                                   .arg(far, near, QLatin1String(FarDevice))
                                   .toLatin1();
    const QStringList batch{QStringLiteral("ip"), QStringLiteral("-batch"), QStringLiteral("-")};
    return run(batch, nearSide, error) && runFar(batch, error, farSide);
}

void NetPath::stop()
{
    m_running = false;
    if (m_relay)
        m_relay->stop();
    // The devices take their token buckets with them, the namespace its loss rule.
    closeFd(m_nearTun);
    closeFd(m_farTun);
    closeFd(m_farNamespace);
    m_capped[0] = m_capped[1] = false;
}

void NetPath::setDelay(int oneWayMs, int jitterMs)
{
    if (m_relay)
        m_relay->setDelay(oneWayMs, jitterMs);
}

void NetPath::setOutage(bool on)
{
    if (m_relay)
        m_relay->setOutage(on);
}

bool NetPath::setLoss(int percent, QString* error)
{
    if (!m_running || percent < 0 || percent > 100) {
        if (error)
            *error =
                QStringLiteral("no loss of %1% on a path that is %2").arg(percent).arg(m_running ? "running" : "down");
        return false;
    }
    // One transaction: make the table if missing so that deleting it cannot fail, then the rules.
    // In the far namespace the robot's traffic is local: input sees the near-to-far direction,
    // output the other.
    QString script = QStringLiteral("table inet %1 {}\ndelete table inet %1\n").arg(LossTable);
    if (percent > 0)
        script += QStringLiteral("table inet %1 {\n"
                                 "    chain in {\n"
                                 "        type filter hook input priority filter;\n"
                                 "        iifname \"%2\" numgen random mod 100 < %3 drop\n"
                                 "    }\n"
                                 "    chain out {\n"
                                 "        type filter hook output priority filter;\n"
                                 "        oifname \"%2\" numgen random mod 100 < %3 drop\n"
                                 "    }\n"
                                 "}\n")
                      .arg(LossTable, QLatin1String(FarDevice))
                      .arg(percent);
    return runFar({QStringLiteral("nft"), QStringLiteral("-f"), QStringLiteral("-")}, error, script.toLatin1());
}

bool NetPath::setRateCap(int kbitPerSecond, QString* error)
{
    if (!m_running || kbitPerSecond < 0) {
        if (error)
            *error = QStringLiteral("no rate cap of %1 kbit/s on a path that is %2")
                         .arg(kbitPerSecond)
                         .arg(m_running ? "running" : "down");
        return false;
    }
    const QString devices[2] = {QLatin1String(NearDevice), QLatin1String(FarDevice)};
    for (int side = 0; side < 2; ++side) {
        QStringList tc{QStringLiteral("tc"), QStringLiteral("qdisc")};
        if (kbitPerSecond == 0) {
            if (!m_capped[side])
                continue;
            tc << QStringLiteral("del") << QStringLiteral("dev") << devices[side] << QStringLiteral("root");
        } else {
            // The bucket holds 10 ms of the rate but never less than two full packets (a packet
            // bigger than the bucket would never pass); "latency" bounds the queue behind it, so
            // traffic above the cap is dropped instead of waiting longer and longer.
            const int burstBytes = std::max(2 * 1514, kbitPerSecond * 1000 / 8 / 100);
            tc << QStringLiteral("replace") << QStringLiteral("dev") << devices[side] << QStringLiteral("root")
               << QStringLiteral("tbf") << QStringLiteral("rate") << QStringLiteral("%1kbit").arg(kbitPerSecond)
               << QStringLiteral("burst") << QString::number(burstBytes) << QStringLiteral("latency")
               << QStringLiteral("50ms");
        }
        if (!(side == 0 ? run(tc, {}, error) : runFar(tc, error)))
            return false;
        m_capped[side] = kbitPerSecond > 0;
    }
    return true;
}

QStringList NetPath::farPrefix() const
{
    if (m_farNamespace < 0)
        return {};
    return {QStringLiteral("nsenter"),
            QStringLiteral("--net=/proc/%1/fd/%2").arg(QCoreApplication::applicationPid()).arg(m_farNamespace),
            QStringLiteral("--")};
}

NetPath::Counters NetPath::counters(Direction direction) const
{
    return m_relay ? m_relay->counters(direction) : Counters{};
}

bool NetPath::runFar(const QStringList& argv, QString* error, const QByteArray& input) const
{
    return run(farPrefix() + argv, input, error);
}

} // namespace bench
