/*
 * Measures the robot's video in a call: a simulated robot runs as its own process serving XMPP,
 * and an XmppCallLink in this process signs in to it, answers the robot's call and times the
 * frames it paints. Call owns the robot process, the optional tunnel, the link and a Watch, and
 * start() brings them up in that order. Watch reacts to the link's signals and collects the
 * timings that both measuring functions read. measureVideo makes a fresh Call for each run, while
 * measurePath keeps one Call across a NetPath, changing the impairments stage by stage and calling
 * Watch::restart() before each stage.
 */
#include "VideoBench.h"

#include "Measure.h"
#include "NamespaceTunnel.h"
#include "NetPath.h"
#include "ProcStat.h"
#include "media/FrameStamp.h"
#include "media/XmppCallLink.h"
#include "protocol/Messages.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

namespace bench {
namespace {

const QString robotJid = QStringLiteral("robot@localhost");

// The kernel picks a free port, and the probe stops listening when it goes out of scope so the
// robot can bind it; 0 when it cannot listen.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The controller's part of a call: answers the robot's call at once, starts video once it is in
// progress, and times every frame painted after the first (its capture stamp to the paint, and the
// longest time without a new frame).
struct Watch
{
    XmppCallLink& link;
    QStringList inbox; // what the robot says, read as the controller reads it
    // Stays -1 until the first ringing call; only that call is answered, and any later one is
    // ignored.
    RobotLink::CallId id = -1;
    QElapsedTimer sincePlaced;
    QElapsedTimer sinceActive;
    qint64 placedToFirstNs = -1;
    qint64 activeToFirstNs = -1;
    QElapsedTimer sinceFrame;
    QVector<double> latencyMs;
    double longestGapMs = 0;
    // At 30 fps frames come about 33 ms apart, so a gap of 200 ms is kept and one of 40 ms is not.
    static constexpr double LongGapMs = 150; // gaps above this are kept
    QVector<double> longGaps;
    int frames = 0;
    int unreadStamps = 0;
    // Wall-clock milliseconds, so measurePath can compare them with a moment taken outside this
    // struct.
    qint64 lastPaintMs = 0; // wall clock, of the latest frame painted

    explicit Watch(XmppCallLink& l) : link(l)
    {
        QObject::connect(&link, &RobotLink::callStatusChanged, &link, [this](RobotLink::CallId c, int status) {
            if (status == RobotLink::CallRinging && id < 0) {
                id = c;
                sincePlaced.start();
                link.answerCall(c);
            } else if (status == RobotLink::CallInProgress && c == id && !sinceActive.isValid()) {
                sinceActive.start();
                link.startVideo(c);
            }
        });
        QObject::connect(&link, &XmppCallLink::framePainted, &link, [this](RobotLink::CallId, const QImage& frame, qint64) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            lastPaintMs = now;
            // The first frame after the call became active only records the two first-frame times
            // and starts the gap timer; it adds nothing to frames, gaps or latency.
            if (activeToFirstNs < 0 && sinceActive.isValid()) {
                activeToFirstNs = sinceActive.nsecsElapsed();
                placedToFirstNs = sincePlaced.nsecsElapsed();
                sinceFrame.start();
                return;
            }
            // Frames painted before the call was active are ignored.
            if (!sinceFrame.isValid())
                return;
            const double gap = sinceFrame.nsecsElapsed() / 1e6;
            longestGapMs = qMax(longestGapMs, gap);
            if (gap > LongGapMs)
                longGaps << gap;
            sinceFrame.start();
            ++frames;
            // Latency needs the capture stamp in the picture; a frame without a readable stamp
            // still counts in frames and gaps.
            if (const auto stamp = FrameStamp::read(frame))
                latencyMs << double(FrameStamp::ageMs(*stamp, now));
            else
                ++unreadStamps;
        });
        QObject::connect(&link, &RobotLink::applicationReceiving, &link, [this](const QString& app, const auto& streams) {
            for (const auto& s : streams) {
                try {
                    // Each stream is read until readStream throws, which ends the loop for that
                    // stream.
                    for (;;)
                        inbox << link.readStream(app, s);
                } catch (const ELinkError&) {
                }
            }
        });
    }

    // Signs in; the robot then calls. Empty when the first frame was painted, else why not.
    QString signInAndWatch()
    {
        try {
            // The sign-in goes to the robot's first stream; if the link lists none, value(0) gives
            // an empty name.
            link.writeStream(
                robotJid, link.streams(robotJid).value(0),
                Messages::signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("1.66"), 50, 1000));
        } catch (const ELinkError& e) {
            return QString::fromStdString(e.what());
        }
        // The two messages tell apart a call that never became active from one that ran without a
        // painted frame.
        if (!waitUntil([&] { return activeToFirstNs >= 0; }, 20000))
            return sinceActive.isValid() ? QStringLiteral("the call ran but no frame was painted in 20 s")
                                         : QStringLiteral("the robot's call never became active");
        return {};
    }

    // From here on: a new stretch of frames to time.
    void restart()
    {
        latencyMs.clear();
        longestGapMs = 0;
        longGaps.clear();
        frames = 0;
        // The first gap of the new stretch is measured from here, not from the last frame of the
        // previous stage.
        sinceFrame.start();
    }

    void hangUp()
    {
        // Best effort: an error from finishCall is ignored.
        try {
            link.finishCall(id);
        } catch (const ELinkError&) {
        }
    }
};

// One call: the robot started, signed in to, its call answered and its first frame painted.
struct Call
{
    // Holds robot.err, which fail() reads, and link.ini, written before the link attaches.
    TempWorkDir dir;
    QProcess robot;
    std::unique_ptr<NamespaceTunnel> tunnel;
    std::unique_ptr<XmppCallLink> link;
    std::unique_ptr<Watch> watch;
    QString problem;

    // With a path, the robot runs on its far side, its server reached through a tunnel: only the
    // call's media cross the path.
    bool start(const QString& simProgram, const QString& size, int fps, bool plain, NetPath* path = nullptr)
    {
        const quint16 port = freePort();
        robot.setStandardOutputFile(QProcess::nullDevice());
        // Standard error goes to a file so that fail() can quote it.
        robot.setStandardErrorFile(dir.path() + QStringLiteral("/robot.err"));
        QStringList args{QStringLiteral("--serve"), QString::number(port), QStringLiteral("--robot"),
                         robotJid + QStringLiteral(":robotpw"), QStringLiteral("--account"),
                         QStringLiteral("operator@localhost:operator"), QStringLiteral("--user"),
                         QStringLiteral("demo:demo:1"), QStringLiteral("--video"),
                         size + QLatin1Char('@') + QString::number(fps)};
        if (plain)
            args << QStringLiteral("--plain-calls");
        if (path) {
            // The robot runs inside the far namespace through the nsenter prefix, so its server
            // listens on the far side's loopback.
            const QStringList prefix = path->farPrefix();
            robot.start(prefix.first(), prefix.mid(1) + QStringList{simProgram} + args);
            // The tunnel's near port on this side's loopback leads to the robot's port in the far
            // namespace.
            tunnel = std::make_unique<NamespaceTunnel>(path->farNamespace(), port);
            if (!tunnel->listen())
                return fail(QStringLiteral("the tunnel to the robot's server did not listen"));
        } else {
            robot.start(simProgram, args);
        }
        if (!robot.waitForStarted(5000))
            return fail(QStringLiteral("the simulated robot did not start: ") + robot.errorString());
        const bool listening = waitUntil(
            [&] {
                // An exited robot ends the wait at once; the check after the wait then reports it
                // as not listening.
                if (robot.state() != QProcess::Running)
                    return true;
                // The tunnel's own port always accepts, so readiness is checked on the far port
                // itself.
                if (tunnel)
                    return tunnel->farReachable();
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(100);
            },
            10000);
        if (!listening || robot.state() != QProcess::Running)
            return fail(QStringLiteral("the simulated robot's server did not listen"));

        // The link is pointed at the tunnel's near port when there is a path, else at the robot's
        // port; plain adds optional media encryption.
        dir.write(QStringLiteral("link.ini"), QStringLiteral("jid=operator@localhost\npassword=operator\n"
                                                             "host=127.0.0.1\nport=%1\ntls=disabled\n%2")
                                                  .arg(tunnel ? tunnel->port() : port)
                                                  .arg(plain ? QStringLiteral("media_encryption=optional\n") : QString())
                                                  .toUtf8());
        link = std::make_unique<XmppCallLink>();
        try {
            link->attach(5);
            link->createApplication(robotJid);
            link->connectApplication(robotJid, robotJid);
            link->acceptCallsFrom(robotJid);
        } catch (const ELinkError& e) {
            return fail(QString::fromStdString(e.what()));
        }
        watch = std::make_unique<Watch>(*link);
        const QString notPainted = watch->signInAndWatch();
        // True when the first frame was painted; otherwise fail() records why and returns false.
        return notPainted.isEmpty() || fail(notPainted);
    }

    bool fail(const QString& why)
    {
        problem = why;
        const QByteArray err = dir.read(QStringLiteral("robot.err")).trimmed();
        // Only the last 500 bytes of the robot's errors are appended.
        if (!err.isEmpty())
            problem += QStringLiteral(" (the robot said: %1)").arg(QString::fromLocal8Bit(err.right(500)));
        return false;
    }

    ~Call()
    {
        // The watch goes first because it holds a reference to the link; the robot is asked to end
        // and killed if it has not ended within 3 s.
        watch.reset();
        link.reset();
        if (robot.state() != QProcess::NotRunning) {
            robot.terminate();
            if (!robot.waitForFinished(3000))
                robot.kill();
        }
    }
};

} // namespace

VideoFigures measureVideo(int runs, int seconds, const QString& simProgram, const QString& size, int fps, bool plain)
{
    VideoFigures f;
    // Without this variable there is no namespace of its own, and the call's media would have no
    // usable path.
    if (qEnvironmentVariableIsEmpty("VELMORA_NETNS")) {
        f.notMeasured = QStringLiteral("needs a network namespace of its own (run it through scripts/bench)");
        return f;
    }
    // Each run is a fresh Call; the first failure ends the measuring, keeping the figures of
    // earlier runs.
    for (int run = 0; run < runs; ++run) {
        Call call;
        if (!call.start(simProgram, size, fps, plain)) {
            f.notMeasured = call.problem;
            return f;
        }
        Watch& watch = *call.watch;
        // The steady state is measured from the first frame on.
        QElapsedTimer window;
        window.start();
        const double robotCpu0 = cpuSeconds(call.robot.processId());
        const double selfCpu0 = cpuSeconds(QCoreApplication::applicationPid());
        // The extra 5 s is only a margin: the condition ends the wait after `seconds`.
        waitUntil([&] { return window.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000);
        const double elapsed = window.nsecsElapsed() / 1e9;
        f.firstFrameMs << watch.activeToFirstNs / 1e6;
        f.placedToFirstFrameMs << watch.placedToFirstNs / 1e6;
        f.latencyMs << watch.latencyMs;
        f.unreadStamps += watch.unreadStamps;
        // The first frame is not counted: 290 frames in a 10.0 s window give 29 fps.
        f.framesPerSecond << watch.frames / elapsed;
        // CPU seconds over wall seconds as a percentage of one core: 1.5 s of CPU in 10 s gives
        // 15.
        f.robotCpu << 100 * (cpuSeconds(call.robot.processId()) - robotCpu0) / elapsed;
        f.controllerCpu << 100 * (cpuSeconds(QCoreApplication::applicationPid()) - selfCpu0) / elapsed;
        watch.hangUp();
    }
    return f;
}

PathFigures measurePath(int lossySeconds, int capSeconds, const QString& simProgram, bool plain)
{
    PathFigures f;
    if (qEnvironmentVariableIsEmpty("VELMORA_NETNS")) {
        f.notMeasured = QStringLiteral("needs a network namespace of its own (run it through scripts/bench)");
        return f;
    }
    NetPath path;
    QString error;
    if (!path.start(&error)) {
        f.notMeasured = QStringLiteral("the impaired path could not be made: ") + error;
        return f;
    }
    Call call;
    if (!call.start(simProgram, QStringLiteral("640x480"), 30, plain, &path)) {
        f.notMeasured = call.problem;
        return f;
    }
    Watch& watch = *call.watch;
    // The condition never holds, so each call runs the event loop for exactly its timeout.
    const auto run = [](int ms) { waitUntil([] { return false; }, ms); };
    // Two seconds of unimpaired video before the first stage.
    run(2000);

    // A distant, lossy path.
    path.setDelay(30, 5);
    if (!path.setLoss(2, &error)) {
        f.notMeasured = error;
        return f;
    }
    watch.restart();
    run(lossySeconds * 1000);
    f.lossyLatencyMs = watch.latencyMs;
    // A freeze still going on when the stage ends counts too, measured up to now.
    f.lossyLongestFreezeMs = qMax(watch.longestGapMs, watch.sinceFrame.nsecsElapsed() / 1e6);
    f.lossyFrames = watch.frames;
    f.lossyLongGaps = watch.longGaps;
    path.setLoss(0);
    path.setDelay(0, 0);
    // Time for the call to recover before the rate cap is set.
    run(3000);

    // A slow path: 1 Mbit/s, then free again.
    if (!path.setRateCap(1000, &error)) {
        f.notMeasured = error;
        return f;
    }
    watch.restart();
    run(capSeconds * 1000);
    f.cappedLatencyMs = watch.latencyMs;
    f.cappedFrames = watch.frames;
    path.setRateCap(0);
    // Five seconds without the cap before the outage, so queued traffic can drain.
    run(5000);

    // An outage of a second: the time from its end to the next frame painted.
    path.setOutage(true);
    run(1000);
    path.setOutage(false);
    const qint64 back = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer sinceBack;
    sinceBack.start();
    // If no frame is painted within 10 s, outageRecoveryMs stays -1.
    if (waitUntil([&] { return watch.lastPaintMs > back; }, 10000))
        f.outageRecoveryMs = sinceBack.nsecsElapsed() / 1e6;
    watch.hangUp();
    return f;
}

} // namespace bench
