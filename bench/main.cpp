// velmorabot-bench: the controller's figures beside their references, medians of several runs.
// Usage: velmorabot-bench [--runs N] [--controller PATH] [--sim PATH]
//        velmorabot-bench --fleet 1,10,50,100 [--fleet-seconds S] [--fleet-servers prosody,ejabberd]
//        velmorabot-bench --fleet 100,200 --cluster 2 [--fleet-seconds S] [--node-death-pairs N]
// (start-up needs DISPLAY and xdotool; the call's picture needs a network namespace of its own)

#include "CallMemoryBench.h"
#include "ClusterBench.h"
#include "Fleet.h"
#include "FleetBench.h"
#include "FleetRobots.h"
#include "LinkBench.h"
#include "LocalBench.h"
#include "Measure.h"
#include "VideoBench.h"
#include "link/XmppAppStreams.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>

namespace {

// Count of missed or unmeasured goals across the whole run. Fleet mode turns it into the exit code
// (1 when non-zero). The figure rows only use it to choose the closing sentence, since that path
// always returns 0.
int failures = 0;

// Each call with a false argument adds one to failures. So call it exactly once per goal, right
// where the goal's text is built, or a miss is counted twice or not at all.
QByteArray verdict(bool met)
{
    if (!met)
        ++failures;
    return met ? "met" : "MISSED";
}

// One line: the figure, its reference and their ratio, and the goal.
void line(const char* figure, double value, const char* unit, const char* reference, double refValue, double ratio,
          const QByteArray& goal)
{
    // The reference column stays empty when refValue is zero or negative, which is how rows
    // without a reference are passed. Below 10 it gets three decimals, otherwise one: 0.4567 with
    // "ms" prints "0.457 ms", 25.34 with "MB/s" prints "25.3 MB/s".
    const QByteArray ref = refValue > 0 ? QByteArray::number(refValue, 'f', refValue < 10 ? 3 : 1) + ' ' + unit : "";
    // The ratio column is empty unless the ratio is positive; 1.234 prints as "1.23x".
    const QByteArray r = ratio > 0 ? QByteArray::number(ratio, 'f', 2) + "x" : "";
    // The measured value follows the same precision rule as the reference through "%.*f": 3
    // decimals below 10, else 1. The unit is printed in its own column, so the reference carries
    // its unit inline.
    std::printf("%-36s %12.*f %-6s | %-32s %14s | %7s | %s\n", figure, value < 10 ? 3 : 1, value, unit, reference,
                ref.constData(), r.constData(), goal.constData());
    // Flushing after every row makes each figure appear as soon as it is known, even while the
    // next measurement runs for many seconds.
    std::fflush(stdout);
}

} // namespace

// There are three paths. The hidden --fleet-robots option runs only a fleet's robots. --fleet or
// --cluster prints the fleet table and exits 1 on any miss. Otherwise the selected figures print
// one by one and the exit code is 0.
int main(int argc, char** argv)
{
    // The benchmark's own widgets (the dispatcher's main window) stay off screen; the controller
    // started for the start-up figure gets the real display.
    const QByteArray display = qgetenv("DISPLAY");
    // This must be set before QApplication is built so the platform plugin is the offscreen one.
    // DISPLAY was read just above because the start-up figure puts it back later.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs per figure (median)."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("round-trips"), QStringLiteral("Round trips per run."), QStringLiteral("n"),
                      QStringLiteral("200")});
    parser.addOption({QStringLiteral("controller"), QStringLiteral("The controller program, for start-up."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("sim"), QStringLiteral("The simulated robot program, for the call's picture."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("video-seconds"), QStringLiteral("Seconds of picture watched per call."),
                      QStringLiteral("s"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("path-seconds"),
                      QStringLiteral("Seconds of picture across the lossy path (the cap takes 20)."),
                      QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("plain"),
                      QStringLiteral("Measure the call's picture a second time with the robot's calls in plain RTP "
                                     "(--plain-calls, media_encryption = optional): each row's reference.")});
    parser.addOption({QStringLiteral("calls"), QStringLiteral("Calls in a row for the memory figure."),
                      QStringLiteral("n"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("only"),
                      QStringLiteral("Only these figures: link, codec, inbound, video, path, calls, startup."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("fleet"),
                      QStringLiteral("Only the fleet: robots and operator links per run, e.g. 1,10,50,100."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("fleet-seconds"), QStringLiteral("Seconds of driving per fleet run."),
                      QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("fleet-servers"), QStringLiteral("Servers the fleet runs through."),
                      QStringLiteral("list"), QStringLiteral("prosody,ejabberd")});
    parser.addOption({QStringLiteral("cluster"),
                      QStringLiteral("Run the fleet through a cluster of this many ejabberd nodes (2), robots and "
                                     "operators across the nodes and mixed, then kill node 2 under a fleet."),
                      QStringLiteral("nodes")});
    parser.addOption({QStringLiteral("node-death-pairs"),
                      QStringLiteral("Pairs of the node-death run, half of them through node 2."), QStringLiteral("n"),
                      QStringLiteral("20")});
    // Hidden from --help because it is not meant for a user. It is added to the parser like the
    // others, so parser.process accepts it.
    QCommandLineOption fleetRobots(QStringLiteral("fleet-robots"), QStringLiteral("A fleet's robots (internal)."),
                                   QStringLiteral("first,count,host,port,domain[,cafile]"));
    fleetRobots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(fleetRobots);
    parser.process(app);
    // When --fleet-robots is given, this process only runs those robots and returns their result.
    // No other option is looked at and no table is printed.
    if (parser.isSet(fleetRobots))
        return bench::runFleetRobots(parser.value(fleetRobots));
    // Any --cluster value other than the exact text "2" is refused with exit code 2, before
    // anything is measured.
    if (parser.isSet(QStringLiteral("cluster")) && parser.value(QStringLiteral("cluster")) != QLatin1String("2")) {
        std::printf("--cluster: only a cluster of 2 nodes is built\n");
        return 2;
    }
    // Either option enters fleet mode. With --cluster but no --fleet, the size list is empty, so
    // no rows are measured and only the node-death run follows.
    if (parser.isSet(QStringLiteral("fleet")) || parser.isSet(QStringLiteral("cluster"))) {
        const bool cluster = parser.isSet(QStringLiteral("cluster"));
        // A missing or non-numeric value gives 0 from toInt, raised to 1 second.
        const int seconds = qMax(1, parser.value(QStringLiteral("fleet-seconds")).toInt());
        // The round trip's goal by fleet size: a single server or the cluster at N = 100, the
        // cluster at N = 200.
        const auto p99Goal = [cluster](int n) { return cluster && n >= 200 ? 10.0 : n >= 100 ? 5.0 : 0.0; };
        std::printf("%-14s %5s | %10s %10s | %8s %6s | %10s %10s | %11s %11s | %9s %9s | %s\n", "server", "N",
                    "rtt median", "rtt p99", "probes", "lost", "server CPU", "client CPU", "server wait", "client wait",
                    "server MB", "client MB", "client processes");
        // In cluster mode the two rows per size are the layouts "across" and "mixed" of the same
        // cluster, in place of the server names.
        const QStringList runs =
            cluster ? QStringList{QStringLiteral("across"), QStringLiteral("mixed")}
                    : parser.value(QStringLiteral("fleet-servers")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& run : runs) {
            for (const QString& size :
                 parser.value(QStringLiteral("fleet")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // A size that is not a number, such as "x", becomes 1 robot.
                const int n = qMax(1, size.toInt());
                const QString name = cluster ? QStringLiteral("cluster ") + run : run;
                const bench::FleetFigures f =
                    cluster ? bench::measureClusterFleet(run, n, seconds) : bench::measureFleet(run, n, seconds);
                // A run that could not be measured counts as a miss and prints its reason in place
                // of the row.
                if (!f.notMeasured.isEmpty()) {
                    std::printf("%-14s %5d | not measured: %s\n", qPrintable(name), n, qPrintable(f.notMeasured));
                    ++failures;
                    continue;
                }
                const double p99 = bench::percentile(f.roundTripMs, 99);
                std::printf("%-14s %5d | %7.3f ms %7.3f ms | %8lld %6lld | %9.1f%% %9.1f%% | %10.1f%% %10.1f%% | "
                            "%9.1f %9.1f | %d\n",
                            qPrintable(name), n, bench::median(f.roundTripMs), p99, f.probesSent, f.probesLost,
                            f.serverCpuPercent, f.clientCpuPercent, f.serverWaitPercent, f.clientWaitPercent,
                            f.serverMB, f.clientMB, f.clientProcesses);
                // Any lost probe is a miss at every size; the p99 is only checked where p99Goal
                // gives a positive bound.
                if (f.probesLost > 0 || (p99Goal(n) > 0 && p99 >= p99Goal(n)))
                    ++failures;
                std::fflush(stdout);
            }
        }
        if (cluster) {
            // At least 2 pairs, so that half of them can go through node 2. The node-death run
            // drives for the fleet seconds but never more than 10.
            const int pairs = qMax(2, parser.value(QStringLiteral("node-death-pairs")).toInt());
            const bench::NodeDeathFigures d = bench::measureNodeDeath(pairs, qMin(seconds, 10));
            if (!d.notMeasured.isEmpty()) {
                std::printf("node 2 killed: not measured: %s\n", qPrintable(d.notMeasured));
                ++failures;
            } else {
                std::printf("\nnode 2 killed (SIGKILL) under %d operators on node 2 driving robots on node 1 and %d "
                            "sessions wholly on node 1:\n",
                            d.throughNode2, d.wholly1);
                // Same bookkeeping as verdict, but with its own layout for the node-death table.
                const auto row = [](const char* figure, const QByteArray& measured, const char* goal, bool met) {
                    if (!met)
                        ++failures;
                    std::printf("  %-58s %16s | %-16s %s\n", figure, measured.constData(), goal,
                                met ? "met" : "MISSED");
                };
                // When some operators or robots never reached the state, the count is shown
                // instead of a time. For example, 3 missing prints "3 never", and the row's goal
                // is then missed.
                const auto ms = [](double value, int missing) {
                    return missing ? QByteArray::number(missing) + " never" : QByteArray::number(value, 'f', 0) + " ms";
                };
                // Operators learn of the dead node through the stream's ping. The goal is its
                // default timeout plus one second of slack.
                const int pingTimeout = XmppAppStreams::DefaultPingTimeoutMs;
                row("time until every operator on it is told", ms(d.toldMs, d.untold),
                    qPrintable(QStringLiteral("<= %1 ms").arg(pingTimeout + 1000)),
                    !d.untold && d.toldMs <= pingTimeout + 1000);
                // 1250 ms is one second plus 250 ms of slack.
                row("time until a robot driven through it stops", ms(d.stoppedMs, d.unstopped), "<= 1250 ms",
                    !d.unstopped && d.stoppedMs <= 1000 + 250);
                row("Sign In again to driving through node 1 (slowest)", ms(d.againMs, d.notAgain), "<= 3000 ms",
                    !d.notAgain && d.againMs <= 3000);
                // Only sessions wholly on node 1 count here; a probe slower than
                // bench::SlowProbeMs counts like a lost one.
                row(qPrintable(QStringLiteral("probes lost or late (> %1 ms) on node-1-only sessions")
                                   .arg(bench::SlowProbeMs)),
                    QByteArray::number(d.wholly1Lost + d.wholly1Late) + " of " + QByteArray::number(d.wholly1Probes),
                    "0", d.wholly1Lost + d.wholly1Late == 0);
                // Extra detail under the table; it carries no goal.
                std::printf("  (node-1-only sessions: %lld lost, %lld late, slowest echo %.1f ms)\n", d.wholly1Lost,
                            d.wholly1Late, d.wholly1WorstMs);
                // Each late probe is listed with its send time as the measurement reports it.
                for (const QString& slow : d.slowProbes)
                    std::printf("  (a late probe sent %s)\n", qPrintable(slow));
            }
        }
        // The exit code follows the failures count, so a lost probe or a run that was not measured
        // makes this mode exit 1.
        std::printf("%s\n", failures ? "Some goals were missed (nothing lost; p99 < 5 ms at N = 100, < 10 ms for "
                                       "the cluster at N = 200; node 2's death as above)."
                                     : "All goals met.");
        return failures ? 1 : 0;
    }
    // An empty --only selects every figure. Names not in the list given in the help match nothing
    // and are silently ignored.
    const QStringList only = parser.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto wanted = [&only](const char* part) { return only.isEmpty() || only.contains(QLatin1String(part)); };
    // Zero or non-numeric --runs and --round-trips are raised to 1, so each median has at least
    // one sample.
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());
    const int roundTrips = qMax(1, parser.value(QStringLiteral("round-trips")).toInt());
    using bench::median;

    // The header widths match line(): "measured" spans the 12-wide value plus the 6-wide unit and
    // the space between them.
    std::printf("%-36s %19s | %-32s %14s | %7s | %s\n", "figure (median of runs)", "measured", "reference", "reference",
                "ratio", "goal");
    std::printf("%s\n", QByteArray(140, '-').constData());

    // 5,000,000 bytes, decimal megabytes, shared by the link's snapshot and the codec figure so
    // their MB/s compare.
    const int snapshotBytes = 5 * 1000 * 1000;
    // Declared out here because the link is measured once, and its snapshot rows print later,
    // after the inbound rows. Both blocks test wanted("link"), so l is filled whenever it is read.
    bench::LinkFigures l;
    if (wanted("link")) {
        l = bench::measureLink(runs, roundTrips, snapshotBytes);
        const double link = median(l.linkRoundTripMs), bare = median(l.bareRoundTripMs), tcp = median(l.tcpRoundTripMs);
        // The goal is met when the link's round trip is no slower than a bare QXmpp pair on the
        // same server.
        line("link round trip: PING to sim robot", link, "ms", "bare QXmpp pair, same server", bare, link / bare,
             "<= 1.0x bare pair: " + verdict(link / bare <= 1.0));
        const double shaped = median(l.shapedRoundTripMs);
        line("", link, "ms", "bare pair, link-shaped stanzas", shaped, link / shaped, "");
        line("", link, "ms", "raw TCP echo, loopback (floor)", tcp, link / tcp, "");
    }

    if (wanted("codec")) {
        const bench::CodecFigures c = bench::measureDecode64(runs, snapshotBytes);
        // The goal is absolute, 500 MB/s. The memcpy ratio only shows how far decoding is from
        // copying the same bytes.
        const double decode = median(c.decodeMBps), copy = median(c.memcpyMBps);
        line("Decode64, 5 MB in chunk texts", decode, "MB/s", "memcpy of the same bytes", copy, decode / copy,
             ">= 500 MB/s: " + verdict(decode >= 500));
    }

    if (wanted("inbound")) {
        const double classify = median(bench::measureClassification(runs));
        // Measured per second and shown in millions: the goal of 200000 per second is the 0.2 M/s
        // in the text.
        line("inbound classification", classify / 1e6, "M/s", "", 0, 0, ">= 0.2 M/s: " + verdict(classify >= 200000));
        const double dispatch = median(bench::measureDispatch(runs));
        line("dispatch (reports, main window)", dispatch / 1e6, "M/s", "", 0, 0, "");
    }

    if (wanted("link")) {
        const double snap = median(l.snapshotMBps), plain = median(l.plainMessageMBps);
        // The ratio here is plain over snapshot, so at or below 1.0x the snapshot is at least as
        // fast as plain messages. Example: snapshot 40 MB/s, plain 30 MB/s gives 0.75x, met.
        line("snapshot 5 MB end to end", snap, "MB/s", "same texts as plain messages", plain, plain / snap,
             ">= 25 MB/s: " + verdict(snap >= 25) + ", <= 1.0x: " + verdict(plain / snap <= 1.0));
        const double shaped = median(l.shapedMessageMBps);
        line("", snap, "MB/s", "same texts, link-shaped stanzas", shaped, shaped / snap, "");
    }

    // Absolute: each call runs in a working folder of its own.
    const QString sim =
        QFileInfo(parser.isSet(QStringLiteral("sim"))
                      ? parser.value(QStringLiteral("sim"))
                      : QCoreApplication::applicationDirPath() + QStringLiteral("/../sim/velmorabot-sim"))
            .absoluteFilePath();
    // The picture's last figures over QXmpp's plain RTP (2026-12-13), before calls were encrypted:
    // the reference of the CPU goal unless --plain measures plain calls on this run.
    constexpr double recordedRobotCpu = 12.2, recordedControllerCpu = 10.2;
    // --plain measures each call figure a second time with plain calls. Without it, the reference
    // columns are left empty or use the recorded CPU figures.
    const bool plain = parser.isSet(QStringLiteral("plain"));
    // A row against the plain call's figure, when there is one.
    const auto against = [plain](const char* figure, double value, const char* unit, double plainValue,
                                 const QByteArray& goal) {
        // Reference and ratio only appear when --plain was given; a plain figure of 0 or less
        // leaves the ratio empty.
        line(figure, value, unit, plain ? "plain RTP, this run" : "", plain ? plainValue : 0,
             plain && plainValue > 0 ? value / plainValue : 0, goal);
    };
    // The same 640x480 call at 30 frames per second, measured once encrypted and, with --plain,
    // once more with plain calls (the final true).
    if (wanted("video")) {
        const int seconds = qMax(1, parser.value(QStringLiteral("video-seconds")).toInt());
        const bench::VideoFigures v = bench::measureVideo(runs, seconds, sim, QStringLiteral("640x480"), 30);
        const bench::VideoFigures r =
            plain ? bench::measureVideo(runs, seconds, sim, QStringLiteral("640x480"), 30, true) : bench::VideoFigures{};
        // Either measurement failing drops all video rows. The encrypted call's reason is shown if
        // it has one; otherwise the plain one's, prefixed "plain: ".
        if (!v.notMeasured.isEmpty() || !r.notMeasured.isEmpty()) {
            std::printf("call picture, 640x480: not measured: %s\n",
                        qPrintable(v.notMeasured.isEmpty() ? QStringLiteral("plain: ") + r.notMeasured : v.notMeasured));
            ++failures;
        } else {
            // Percentile 100 is the slowest call; the goal applies to it, not to the median.
            const double worstFirst = bench::percentile(v.firstFrameMs, 100);
            line("first frame after call in progress", median(v.firstFrameMs), "ms", "slowest call", worstFirst, 0,
                 "<= 1000 ms: " + verdict(worstFirst <= 1000));
            if (plain)
                line("", median(v.firstFrameMs), "ms", "plain RTP, this run", median(r.firstFrameMs),
                     median(v.firstFrameMs) / median(r.firstFrameMs), "");
            const double worstPlaced = bench::percentile(v.placedToFirstFrameMs, 100);
            line("first frame after call placed", median(v.placedToFirstFrameMs), "ms", "slowest call", worstPlaced, 0,
                 "<= 1500 ms: " + verdict(worstPlaced <= 1500));
            if (plain)
                line("", median(v.placedToFirstFrameMs), "ms", "plain RTP, this run", median(r.placedToFirstFrameMs),
                     median(v.placedToFirstFrameMs) / median(r.placedToFirstFrameMs), "");
            const double med = median(v.latencyMs), p95 = bench::percentile(v.latencyMs, 95);
            against("glass to glass, 640x480, median", med, "ms", median(r.latencyMs), "<= 20 ms: " + verdict(med <= 20));
            against("glass to glass, 95th percentile", p95, "ms", bench::percentile(r.latencyMs, 95),
                    "<= 40 ms: " + verdict(p95 <= 40));
            // The 30 here is the frame rate passed to measureVideo above, not a measured figure.
            line("frames painted per second", median(v.framesPerSecond), "fps", "frames sent per second", 30, 0, "");
            const double robotCpu = median(v.robotCpu), controllerCpu = median(v.controllerCpu);
            // The CPU reference is this run's plain call with --plain, and the recorded plain-RTP
            // constants otherwise.
            const double robotRef = plain ? median(r.robotCpu) : recordedRobotCpu;
            const double controllerRef = plain ? median(r.controllerCpu) : recordedControllerCpu;
            const char* refName = plain ? "plain RTP, this run" : "plain RTP, recorded";
            // Met while the encrypted call takes at most 30 % more CPU than its reference.
            line("CPU, simulated robot (sending)", robotCpu, "%", refName, robotRef, robotCpu / robotRef,
                 "<= 1.3x: " + verdict(robotCpu / robotRef <= 1.3));
            line("CPU, controller side (receiving)", controllerCpu, "%", refName, controllerRef,
                 controllerCpu / controllerRef, "<= 1.3x: " + verdict(controllerCpu / controllerRef <= 1.3));
            // With --plain the main rows compare against this run, so the recorded figures get
            // rows of their own.
            if (plain) {
                line("", robotCpu, "%", "QXmpp's plain RTP, recorded", recordedRobotCpu, robotCpu / recordedRobotCpu, "");
                line("", controllerCpu, "%", "QXmpp's plain RTP, recorded", recordedControllerCpu,
                     controllerCpu / recordedControllerCpu, "");
            }
            // The first-frame list has one entry per call, so its size is the number of calls
            // timed.
            std::printf(
                "  (%d frames timed over %d calls, stamps in whole ms; %d painted frames without a readable stamp)\n",
                int(v.latencyMs.size()), int(v.firstFrameMs.size()), v.unreadStamps);
        }
    }

    if (wanted("path")) {
        // At least 5 seconds, even for a smaller or non-numeric --path-seconds.
        const int seconds = qMax(5, parser.value(QStringLiteral("path-seconds")).toInt());
        const bench::PathFigures p = bench::measurePath(seconds, 20, sim);
        const bench::PathFigures r = plain ? bench::measurePath(seconds, 20, sim, true) : bench::PathFigures{};
        if (!p.notMeasured.isEmpty() || !r.notMeasured.isEmpty()) {
            std::printf("call picture across an impaired path: not measured: %s\n",
                        qPrintable(p.notMeasured.isEmpty() ? QStringLiteral("plain: ") + r.notMeasured : p.notMeasured));
            ++failures;
        } else {
            const double med = median(p.lossyLatencyMs), p95 = bench::percentile(p.lossyLatencyMs, 95);
            against("30 +- 5 ms one way, 2 % loss: glass to glass, median", med, "ms", median(r.lossyLatencyMs),
                    "<= 80 ms: " + verdict(med <= 80));
            against("the same, 95th percentile", p95, "ms", bench::percentile(r.lossyLatencyMs, 95),
                    "<= 150 ms: " + verdict(p95 <= 150));
            against(qPrintable(QStringLiteral("the same, longest freeze (%1 s, %2 frames)").arg(seconds).arg(p.lossyFrames)),
                    p.lossyLongestFreezeMs, "ms", r.lossyLongestFreezeMs,
                    "<= 300 ms: " + verdict(p.lossyLongestFreezeMs <= 300));
            QStringList gaps;
            // Gaps are shown rounded to whole milliseconds, in the order they occurred.
            for (double g : p.lossyLongGaps)
                gaps << QString::number(qRound(g));
            std::printf("  (gaps between frames above 150 ms there, in order: %s)\n",
                        gaps.isEmpty() ? "none" : qPrintable(gaps.join(QStringLiteral(", "))));
            const double capped = median(p.cappedLatencyMs);
            against(qPrintable(QStringLiteral("1 Mbit/s cap: glass to glass, median (%1 frames)").arg(p.cappedFrames)),
                    capped, "ms", median(r.cappedLatencyMs), "<= 200 ms: " + verdict(capped <= 200));
            // A negative recovery time counts as missed, as well as one above 500 ms.
            against("after a 1-s outage: the next frame", p.outageRecoveryMs, "ms", r.outageRecoveryMs,
                    "<= 500 ms: " + verdict(p.outageRecoveryMs >= 0 && p.outageRecoveryMs <= 500));
        }
    }

    // Only --calls is read here; --runs does not apply.
    if (wanted("calls")) {
        // Both ends of every call in this process; once, not per run: it is a trend, not a time.
        const int calls = qMax(2, parser.value(QStringLiteral("calls")).toInt());
        const bench::CallMemoryFigures m = bench::measureCallMemory(calls);
        if (!m.notMeasured.isEmpty()) {
            std::printf("memory across calls: not measured: %s\n", qPrintable(m.notMeasured));
            ++failures;
        } else {
            const double first = m.residentMB.first(), last = m.residentMB.last();
            // Index of the 10th call, or of the last call when there are fewer. With 20 calls it
            // is 9 (call 10); with 5 calls it is 4.
            const int middle = qMin(10, int(m.residentMB.size())) - 1;
            line("resident memory after call 1", first, "MB", "", 0, 0, "");
            line(qPrintable(QStringLiteral("resident memory after call %1").arg(middle + 1)), m.residentMB.at(middle),
                 "MB", "", 0, 0, "");
            line(qPrintable(QStringLiteral("resident memory after call %1").arg(m.residentMB.size())), last, "MB", "",
                 0, 0, "");
            // From the second call on (the first one loads the codecs), and once the allocator's
            // arenas are all in use: a leak keeps growing there, a warm-up does not.
            const int calls = m.residentMB.size();
            // Growth from call 2 to the last, divided by the steps between them. With 20 calls
            // that is 18 steps, calls - 2. qMax keeps 2 calls from dividing by zero.
            const double early = (last - m.residentMB.at(1)) / qMax(1, calls - 2);
            // Steps from the middle call to the last: with 20 calls, 19 - 9 = 10. With 10 calls or
            // fewer, middle is the last index, the step count is raised to 1, and the growth is 0.
            const double steady = (last - m.residentMB.at(middle)) / qMax(1, calls - 1 - middle);
            line("growth per call, calls 2 to last", early, "MB", "", 0, 0, "");
            line(qPrintable(QStringLiteral("growth per call, calls %1 to last").arg(middle + 1)), steady, "MB", "", 0,
                 0, "< 0.5 MB per call: " + verdict(steady < 0.5));
        }
    }

    const QString controller = parser.value(QStringLiteral("controller"));
    // Start-up is skipped silently when --only leaves it out, and with a note when the controller
    // path or DISPLAY is missing.
    if (!wanted("startup")) {
    } else if (!controller.isEmpty() && !display.isEmpty()) {
        // The saved DISPLAY is put back and the offscreen platform removed, so the environment the
        // controller starts with reaches the real display. This comes last because the benchmark's
        // own widgets are no longer needed.
        qputenv("DISPLAY", display);
        qunsetenv("QT_QPA_PLATFORM");
        const bench::StartupFigures s = bench::measureStartup(runs, controller);
        // An empty list means no run reached the main view; it counts as one miss.
        if (s.toMainViewMs.isEmpty()) {
            std::printf("start-up: the controller's main window never showed\n");
            ++failures;
        } else {
            const double ms = median(s.toMainViewMs), mb = median(s.residentMB);
            line("start-up: process start to main view", ms, "ms", "", 0, 0, "< 300 ms: " + verdict(ms < 300));
            line("resident memory at main view", mb, "MB", "", 0, 0, "< 80 MB: " + verdict(mb < 80));
        }
    } else {
        std::printf("start-up: skipped (needs --controller and DISPLAY)\n");
    }
    std::printf("%s\n", failures ? "Some goals were missed." : "All goals met.");
    // This path returns 0 whether or not goals were missed; misses only change the sentence
    // printed above.
    return 0;
}
