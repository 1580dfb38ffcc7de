#include "VideoBench.h"

#include "Measure.h"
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

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// One call: the robot started, signed in to, its call answered and its picture watched.
struct Call
{
    TempWorkDir dir;
    QProcess robot;
    std::unique_ptr<XmppCallLink> link;
    QStringList inbox;
    QString problem;

    bool start(const QString& simProgram, const QString& size, int fps)
    {
        const quint16 port = freePort();
        robot.setStandardOutputFile(QProcess::nullDevice());
        robot.setStandardErrorFile(dir.path() + QStringLiteral("/robot.err"));
        robot.start(simProgram, {QStringLiteral("--serve"), QString::number(port), QStringLiteral("--robot"),
                                 robotJid + QStringLiteral(":robotpw"), QStringLiteral("--account"),
                                 QStringLiteral("operator@localhost:operator"), QStringLiteral("--user"),
                                 QStringLiteral("demo:demo:1"), QStringLiteral("--video"),
                                 size + QLatin1Char('@') + QString::number(fps)});
        if (!robot.waitForStarted(5000))
            return fail(QStringLiteral("the simulated robot did not start: ") + robot.errorString());
        const bool listening = waitUntil(
            [&] {
                if (robot.state() != QProcess::Running)
                    return true;
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(100);
            },
            10000);
        if (!listening || robot.state() != QProcess::Running)
            return fail(QStringLiteral("the simulated robot's server did not listen"));

        dir.write(QStringLiteral("link.ini"), QStringLiteral("jid=operator@localhost\npassword=operator\n"
                                                             "host=127.0.0.1\nport=%1\ntls=disabled\n")
                                                  .arg(port)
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
        return true;
    }

    bool fail(const QString& why)
    {
        problem = why;
        const QByteArray err = dir.read(QStringLiteral("robot.err")).trimmed();
        if (!err.isEmpty())
            problem += QStringLiteral(" (the robot said: %1)").arg(QString::fromLocal8Bit(err.right(500)));
        return false;
    }

    ~Call()
    {
        link.reset();
        if (robot.state() != QProcess::NotRunning) {
            robot.terminate();
            if (!robot.waitForFinished(3000))
                robot.kill();
        }
    }
};

} // namespace

VideoFigures measureVideo(int runs, int seconds, const QString& simProgram, const QString& size, int fps)
{
    VideoFigures f;
    if (qEnvironmentVariableIsEmpty("VELMORA_NETNS")) {
        f.notMeasured = QStringLiteral("needs a network namespace of its own (run it through scripts/bench)");
        return f;
    }
    for (int run = 0; run < runs; ++run) {
        Call call;
        if (!call.start(simProgram, size, fps)) {
            f.notMeasured = call.problem;
            return f;
        }
        XmppCallLink& link = *call.link;

        // The controller's part: answer the robot's call at once, start video once it runs.
        RobotLink::CallId id = -1;
        QElapsedTimer sinceActive;
        qint64 firstFrameNs = -1;
        int frames = 0;
        double robotCpu0 = 0, selfCpu0 = 0;
        QElapsedTimer window;
        QObject::connect(&link, &RobotLink::callStatusChanged, &link, [&](RobotLink::CallId c, int status) {
            if (status == RobotLink::CallRinging && id < 0) {
                id = c;
                link.answerCall(c);
            } else if (status == RobotLink::CallInProgress && c == id && !sinceActive.isValid()) {
                sinceActive.start();
                link.startVideo(c);
            }
        });
        QObject::connect(&link, &XmppCallLink::framePainted, &link, [&](RobotLink::CallId, const QImage& frame, qint64) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (firstFrameNs < 0 && sinceActive.isValid()) {
                firstFrameNs = sinceActive.nsecsElapsed();
                // The steady state is measured from here.
                window.start();
                robotCpu0 = cpuSeconds(call.robot.processId());
                selfCpu0 = cpuSeconds(QCoreApplication::applicationPid());
                return;
            }
            if (!window.isValid())
                return;
            ++frames;
            if (const auto stamp = FrameStamp::read(frame))
                f.latencyMs << double(FrameStamp::ageMs(*stamp, now));
            else
                ++f.unreadStamps;
        });
        QObject::connect(&link, &RobotLink::applicationReceiving, &link, [&](const QString& app, const auto& streams) {
            for (const auto& s : streams) {
                try {
                    for (;;)
                        call.inbox << link.readStream(app, s);
                } catch (const ELinkError&) {
                }
            }
        });
        try {
            link.writeStream(
                robotJid, link.streams(robotJid).value(0),
                Messages::signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("1.66"), 50, 1000));
        } catch (const ELinkError& e) {
            f.notMeasured = QString::fromStdString(e.what());
            return f;
        }
        if (!waitUntil([&] { return firstFrameNs >= 0; }, 20000)) {
            f.notMeasured = sinceActive.isValid() ? QStringLiteral("the call ran but no frame was painted in 20 s")
                                                  : QStringLiteral("the robot's call never became active");
            return f;
        }
        waitUntil([&] { return window.elapsed() >= seconds * 1000; }, seconds * 1000 + 5000);
        const double elapsed = window.nsecsElapsed() / 1e9;
        f.firstFrameMs << firstFrameNs / 1e6;
        f.framesPerSecond << frames / elapsed;
        f.robotCpu << 100 * (cpuSeconds(call.robot.processId()) - robotCpu0) / elapsed;
        f.controllerCpu << 100 * (cpuSeconds(QCoreApplication::applicationPid()) - selfCpu0) / elapsed;
        try {
            link.finishCall(id);
        } catch (const ELinkError&) {
        }
    }
    return f;
}

} // namespace bench
