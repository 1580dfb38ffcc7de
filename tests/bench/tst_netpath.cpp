// The benchmark's impaired path, measured with UDP between this process (the near side) and an
// echo in the far namespace: this same program started there through farPrefix() with
// --udp-echo, as the benchmark starts the simulated robot. It makes devices and namespaces, so it
// runs only inside a namespace made for it (VELMORA_NETNS, scripts/lib/in-netns).

#include "NetPath.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>

using bench::NetPath;

namespace {

// Port of the far-side echo; the client sends to farAddress() at this port.
constexpr quint16 EchoPort = 47000;
// Smallest datagram: 8 bytes of send time and 4 of sequence number, padded. Only echoes of exactly
// this size have their round trips kept.
constexpr int ProbeBytes = 16;

// Runs as the --udp-echo child. PR_SET_PDEATHSIG has the kernel kill it when its parent dies, so a
// crashed test leaves no echo behind in the far namespace. It prints "ready" only after binding,
// which startPathAndEcho waits for. It then returns every datagram to its sender and exits only,
// with 1, when binding fails.
int runEcho()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QUdpSocket socket;
    if (!socket.bind(NetPath::farAddress(), EchoPort))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        socket.waitForReadyRead(-1);
        while (socket.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket.receiveDatagram();
            socket.writeDatagram(datagram.makeReply(datagram.data()));
        }
    }
}

// values are copied, so sorting leaves the caller's order alone. The index p·n is clamped to the
// last element; e.g. with 20 values, p 0.5 picks index 10 and p 1 picks 19. Empty input gives -1.
double percentile(QVector<double> values, double p)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, int(p * values.size())));
}

// Sends datagrams stamped with their send time and takes their echoes on the event loop.
class EchoClient
{
public:
    EchoClient()
    {
        // Port 0 lets the system choose. Echoes are read whenever the event loop runs, including
        // inside QTest::qWait.
        m_socket.bind(NetPath::nearAddress(), 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { read(); });
        m_clock.start();
    }

    void send(int bytes)
    {
        // The send time in ns goes at offset 0 and the sequence number at offset 8, both
        // big-endian. The echo returns the bytes unchanged, so read recovers both.
        QByteArray datagram(std::max(bytes, ProbeBytes), '\0');
        qToBigEndian<qint64>(m_clock.nsecsElapsed(), datagram.data());
        qToBigEndian<qint32>(sent, datagram.data() + 8);
        m_socket.writeDatagram(datagram, NetPath::farAddress(), EchoPort);
        ++sent;
    }

    // One datagram alone on the path: its round trip in ms, or -1 when it does not come back.
    // Waits on the socket itself: QTest's waits poll every 10 ms, which would be the resolution.
    double ping()
    {
        const int before = received;
        send(ProbeBytes);
        const QDeadlineTimer deadline(1000);
        // Waiting on the socket itself returns as soon as the echo arrives, at most 1 s after
        // sending.
        while (received == before && !deadline.hasExpired())
            m_socket.waitForReadyRead(int(deadline.remainingTime()));
        return received > before ? probeRtts.last() : -1;
    }

    // Waits until nothing has come back for quietMs.
    void settle(int quietMs)
    {
        int seen;
        // Keeps waiting another quietMs after any arrival, so it returns only after a full quiet
        // period.
        do {
            seen = received;
            QTest::qWait(quietMs);
        } while (received != seen);
    }

    qint64 elapsedMs() const { return m_clock.elapsed(); }

    int sent = 0;
    int received = 0;
    QVector<double> probeRtts;
    QVector<int> order;                   // the numbers of the echoes, as they came
    QVector<QPair<qint64, int>> arrivals; // ms since start, IP bytes

private:
    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QByteArray data = m_socket.receiveDatagram().data();
            const qint64 now = m_clock.nsecsElapsed();
            ++received;
            order.append(qFromBigEndian<qint32>(data.constData() + 8));
            // 28 adds the IPv4 and UDP headers (20 + 8) to the payload size.
            arrivals.append({now / 1000000, data.size() + 28});
            // Bulk echoes are not timed, so probeRtts holds only probe round trips.
            if (data.size() == ProbeBytes)
                probeRtts.append((now - qFromBigEndian<qint64>(data.constData())) / 1e6);
        }
    }

    QUdpSocket m_socket;
    QElapsedTimer m_clock;
};

// Each line of `ip -o link` reads "index: name@peer: …"; the second field, cut at @, is the device
// name.
QStringList linkNames()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("link")});
    ip.waitForFinished();
    QStringList names;
    for (const QByteArray& line : ip.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            names << QString::fromLatin1(line.split(':').value(1).trimmed().split('@').first());
    return names;
}

ino_t inodeOf(const QString& path)
{
    struct stat status
    {
    };
    // 0 when stat fails; callers treat 0 as no namespace.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Every thread's network namespace and every descriptor of this process, as inodes.
QSet<ino_t> namespacesInUse()
{
    QSet<ino_t> inodes;
    // Collects the network namespace of every thread of every process listed under /proc, since
    // any one of them keeps a namespace alive.
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            inodes.insert(inodeOf(tasks + QLatin1Char('/') + tid + QStringLiteral("/ns/net")));
    }
    // stat follows each descriptor's link, so an open namespace file shows the same inode as an
    // ns/net entry.
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot))
        inodes.insert(inodeOf(QStringLiteral("/proc/self/fd/") + fd));
    return inodes;
}

// Concatenates each thread's children file; empty means no child process is left.
QByteArray childrenOfThisProcess()
{
    QByteArray children;
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(tid));
        if (file.open(QIODevice::ReadOnly))
            children += file.readAll().trimmed();
    }
    return children;
}

} // namespace

class TestNetPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void roundTripFollowsDelay_data();
    void roundTripFollowsDelay();
    void jitterNeverReorders();
    void lossDropsThatShareBothWays_data();
    void lossDropsThatShareBothWays();
    void rateCapBoundsThroughputAndQueue_data();
    void rateCapBoundsThroughputAndQueue();
    void outageDropsEverythingUntilItEnds();
    void startFailsWhileTheDevicesAreTaken();
    void stopLeavesNothingBehind();

private:
    void startPathAndEcho();
    void stopEcho();

    // Device names before any test, which stopLeavesNothingBehind expects to see again.
    QStringList m_linksBefore;
    NetPath m_path;
    QProcess m_echo;
    std::unique_ptr<EchoClient> m_client;
};

void TestNetPath::initTestCase()
{
    // Outside the prepared namespace the whole test case is skipped, so nothing is created on the
    // host.
    if (qEnvironmentVariableIsEmpty("VELMORA_NETNS"))
        QSKIP("makes devices and namespaces: runs only through scripts/lib/in-netns");
    m_linksBefore = linkNames();
}

void TestNetPath::startPathAndEcho()
{
    QString error;
    QVERIFY2(m_path.start(&error), qPrintable(error));
    // farPrefix is the command prefix that runs a program in the far namespace; this same test
    // binary runs behind it with --udp-echo.
    const QStringList argv =
        m_path.farPrefix() + QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--udp-echo")};
    m_echo.start(argv.first(), argv.mid(1));
    // The echo is bound once "ready" arrives, so no probe goes out before it can be returned.
    QVERIFY(m_echo.waitForReadyRead(5000));
    QCOMPARE(m_echo.readAllStandardOutput().trimmed(), QByteArray("ready"));
}

void TestNetPath::stopEcho()
{
    m_echo.kill();
    m_echo.waitForFinished();
}

void TestNetPath::init()
{
    // The path and echo start only once and are shared by the tests. Every test then begins with
    // no delay, outage, loss or cap, and a new client whose counts start at zero.
    if (!m_path.isRunning())
        startPathAndEcho();
    QString error;
    m_path.setDelay(0, 0);
    m_path.setOutage(false);
    QVERIFY2(m_path.setLoss(0, &error), qPrintable(error));
    QVERIFY2(m_path.setRateCap(0, &error), qPrintable(error));
    m_client = std::make_unique<EchoClient>();
}

void TestNetPath::cleanupTestCase()
{
    // The client's socket closes first, then the echo, then the path it runs in.
    m_client.reset();
    stopEcho();
    m_path.stop();
}

void TestNetPath::roundTripFollowsDelay_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("jitterMs");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("30 ms") << 30 << 0;
    QTest::newRow("10 ms ± 5") << 10 << 5;
}

void TestNetPath::roundTripFollowsDelay()
{
    QFETCH(int, delayMs);
    QFETCH(int, jitterMs);
    m_path.setDelay(delayMs, jitterMs);
    const auto before = m_path.counters(NetPath::Direction::NearToFar);
    QVector<double> rtts;
    for (int i = 0; i < 20; ++i) {
        const double rtt = m_client->ping();
        QVERIFY2(rtt >= 0, "an echo did not come back");
        rtts << rtt;
    }
    const double low = percentile(rtts, 0), median = percentile(rtts, 0.5), high = percentile(rtts, 1);
    qInfo("round trip: min %.2f ms, median %.2f ms, max %.2f ms", low, median, high);
    // Never early, and late only by the scheduling of two processes.
    QVERIFY(low >= 2 * (delayMs - jitterMs));
    QVERIFY(median >= 2 * delayMs - jitterMs && median <= 2 * delayMs + jitterMs + 4);
    if (jitterMs > 0)
        QVERIFY2(high - low >= jitterMs, "the jitter does not show");
    // The counters cover the whole path, so at least the 20 pings must show as relayed.
    QVERIFY(m_path.counters(NetPath::Direction::NearToFar).relayed - before.relayed >= 20);
}

void TestNetPath::jitterNeverReorders()
{
    // 0.25 ms apart with up to 16 ms of difference each way: held independently, most would overtake.
    m_path.setDelay(10, 8);
    // Four sends per 1 ms wait puts datagrams about 0.25 ms apart.
    for (int i = 0; i < 200; ++i) {
        m_client->send(ProbeBytes);
        if (i % 4 == 3)
            QTest::qWait(1);
    }
    m_client->settle(100);
    QCOMPARE(m_client->received, 200);
    // Sequence numbers were sent in order, so any overtaking would show as an unsorted order.
    QVERIFY(std::is_sorted(m_client->order.cbegin(), m_client->order.cend()));
}

void TestNetPath::lossDropsThatShareBothWays_data()
{
    QTest::addColumn<int>("percent");
    QTest::newRow("none") << 0;
    QTest::newRow("10%") << 10;
    QTest::newRow("30%") << 30;
}

void TestNetPath::lossDropsThatShareBothWays()
{
    QFETCH(int, percent);
    QString error;
    // A rule in place first: setting another must replace it, 0 must take it away.
    QVERIFY2(m_path.setLoss(50, &error), qPrintable(error));
    // Setting 50% first means this call must replace an existing rule, or remove it when it is 0.
    QVERIFY2(m_path.setLoss(percent, &error), qPrintable(error));
    constexpr int Datagrams = 2000;
    for (int i = 0; i < Datagrams; ++i) {
        m_client->send(ProbeBytes);
        if (i % 4 == 3)
            QTest::qWait(1);
    }
    m_client->settle(200);
    // An echo crosses the path twice.
    const double expected = 1 - (1 - percent / 100.0) * (1 - percent / 100.0);
    const double lost = 1 - double(m_client->received) / Datagrams;
    qInfo("lost %.1f%% of %d round trips, expected %.1f%%", 100 * lost, Datagrams, 100 * expected);
    if (percent == 0)
        QCOMPARE(m_client->received, Datagrams);
    else
        QVERIFY(qAbs(lost - expected) <= 0.045);
}

void TestNetPath::rateCapBoundsThroughputAndQueue_data()
{
    QTest::addColumn<int>("capKbit");
    QTest::addColumn<int>("offeredKbit");
    QTest::addColumn<int>("expectedKbit");
    QTest::newRow("1000 kbit/s cap, 1500 offered") << 1000 << 1500 << 1000;
    QTest::newRow("cap taken away") << 0 << 1500 << 1500;
}

void TestNetPath::rateCapBoundsThroughputAndQueue()
{
    QFETCH(int, capKbit);
    QFETCH(int, offeredKbit);
    QFETCH(int, expectedKbit);
    QString error;
    QVERIFY2(m_path.setRateCap(1000, &error), qPrintable(error));
    // Setting 1000 first means this call replaces an existing cap, or removes it with 0.
    QVERIFY2(m_path.setRateCap(capKbit, &error), qPrintable(error));

    // 1000-byte datagrams at the offered rate, and a small probe every 50 ms behind them.
    constexpr int BulkBytes = 1000, SendMs = 2500, WarmUpMs = 500;
    // kbit/s ÷ 8 is bytes per ms; e.g. 1500 ÷ 8 ÷ 1028 ≈ 0.18 datagrams per ms, about 182 per
    // second.
    const double bulkPerMs = offeredKbit / 8.0 / (BulkBytes + 28);
    const qint64 start = m_client->elapsedMs();
    int bulk = 0, probes = 0;
    // Each pass sends what the elapsed time calls for, so the rate holds however long qWait
    // actually takes.
    for (qint64 t = 0; t < SendMs; t = m_client->elapsedMs() - start) {
        for (; bulk < bulkPerMs * t; ++bulk)
            m_client->send(BulkBytes);
        for (; probes <= t / 50; ++probes)
            m_client->send(ProbeBytes);
        QTest::qWait(2);
    }
    qint64 bytes = 0;
    // Only arrivals from 500 to 2500 ms after start count; both bounds come from the client's own
    // clock, like the arrival times.
    for (const auto& arrival : m_client->arrivals)
        if (arrival.first >= start + WarmUpMs && arrival.first < start + SendMs)
            bytes += arrival.second;
    m_client->settle(200);
    // Bytes × 8 over 2000 ms gives bits per ms, that is kbit/s; the 1000 cap must land between 850
    // and 1050.
    const double kbit = bytes * 8.0 / (SendMs - WarmUpMs);
    const double worstProbe = percentile(m_client->probeRtts, 0.95);
    qInfo("received %.0f kbit/s of %d offered; probes: median %.1f ms, 95th %.1f ms, %d of %d back", kbit, offeredKbit,
          percentile(m_client->probeRtts, 0.5), worstProbe, int(m_client->probeRtts.size()), probes);
    QVERIFY(kbit >= 0.85 * expectedKbit && kbit <= 1.05 * expectedKbit);
    // Half again more than the cap for 2.5 s would queue more than a second behind an unbounded
    // bucket; this one drops instead.
    QVERIFY2(worstProbe >= 0 && worstProbe < 150, "the queue behind the cap grows");
}

void TestNetPath::outageDropsEverythingUntilItEnds()
{
    m_path.setDelay(20, 0);
    const auto before = m_path.counters(NetPath::Direction::NearToFar);
    // Ten held on their way when it starts, twenty more during it.
    for (int i = 0; i < 10; ++i)
        m_client->send(ProbeBytes);
    QTest::qWait(5);
    m_path.setOutage(true);
    for (int i = 0; i < 20; ++i) {
        m_client->send(ProbeBytes);
        QTest::qWait(5);
    }
    m_client->settle(100);
    QCOMPARE(m_client->received, 0);
    const auto during = m_path.counters(NetPath::Direction::NearToFar);
    // Ten held and twenty sent during the outage make at least 30 drops, and none may be relayed.
    QVERIFY(during.outageDrops - before.outageDrops >= 30);
    QCOMPARE(during.relayed, before.relayed);

    m_path.setOutage(false);
    const double rtt = m_client->ping();
    // Twice the 20 ms delay, plus up to 10 ms for scheduling.
    QVERIFY2(rtt >= 40 && rtt < 50, qPrintable(QString::number(rtt)));
    // Once the outage is over, no further datagram is counted as dropped by it.
    QCOMPARE(m_path.counters(NetPath::Direction::NearToFar).outageDrops, during.outageDrops);
}

void TestNetPath::startFailsWhileTheDevicesAreTaken()
{
    const QStringList links = linkNames();
    NetPath second;
    QString error;
    // The devices of the running path already exist, so a second start must fail and name
    // NearDevice. It must also leave the links as they were and the first path working.
    QVERIFY(!second.start(&error));
    QVERIFY2(error.contains(QLatin1String(NetPath::NearDevice)), qPrintable(error));
    QVERIFY(!second.isRunning());
    QVERIFY(second.farPrefix().isEmpty());
    QCOMPARE(linkNames(), links);
    QVERIFY(m_client->ping() >= 0);
}

void TestNetPath::stopLeavesNothingBehind()
{
    QVERIFY(linkNames().contains(QLatin1String(NetPath::NearDevice)));
    // The second element of the prefix, after its '=', is the far namespace's path.
    const QString farNamespace = m_path.farPrefix().value(1).section(QLatin1Char('='), 1);
    const ino_t far = inodeOf(farNamespace);
    QVERIFY(far != 0);
    QVERIFY(namespacesInUse().contains(far));

    stopEcho();
    m_path.stop();
    // Stopping the echo first releases its hold on the far namespace, so stop can remove
    // everything.
    QCOMPARE(linkNames(), m_linksBefore);
    QVERIFY2(!namespacesInUse().contains(far), "the far namespace is still held");
    // The killed echo must have been reaped, so no child of this process is left.
    QCOMPARE(childrenOfThisProcess(), QByteArray());
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same binary is both the test and the far echo that startPathAndEcho launches.
    if (argc == 2 && std::strcmp(argv[1], "--udp-echo") == 0)
        return runEcho();
    TestNetPath test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_netpath.moc"
