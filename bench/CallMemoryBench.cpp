/*
 * Measures this process's resident memory after each of a run of calls, with an embedded server, a
 * simulated robot and a call link all in one event loop. Setup runs in a fixed order: server
 * accounts, a link.ini pointing at the server's port, the robot signed in, then the link attached
 * and signed in over its stream. Each round waits for a ring, answers, waits for the call to be
 * active and its video running, finishes it and records one figure. A failed wait or an ELinkError
 * puts the reason in notMeasured and returns the figures gathered so far.
 */
#include "CallMemoryBench.h"

#include "Measure.h"
#include "ProcStat.h"

#include "core/Clock.h"
#include "link/EmbeddedServer.h"
#include "media/XmppCallLink.h"
#include "protocol/Messages.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"
#include "support/TempDir.h"

#include <QFile>

#include <memory>

namespace bench {
namespace {

const QString robotJid = QStringLiteral("robot@localhost");

} // namespace

CallMemoryFigures measureCallMemory(int calls)
{
    CallMemoryFigures f;
    // Without this environment variable nothing is started, and only the reason is returned.
    if (qEnvironmentVariableIsEmpty("VELMORA_NETNS")) {
        f.notMeasured = QStringLiteral("needs a network namespace of its own (run it through scripts/bench)");
        return f;
    }
    EmbeddedServer server;
    server.addAccount(QStringLiteral("robot"), QStringLiteral("robotpw"));
    server.addAccount(QStringLiteral("operator"), QStringLiteral("operator"));
    if (!server.listen()) {
        f.notMeasured = QStringLiteral("the embedded server did not listen");
        return f;
    }
    TempWorkDir dir;
    // The operator's account file points the link at the server's chosen port with TLS off, so it
    // has to be written before the link attaches.
    dir.write(QStringLiteral("link.ini"), QStringLiteral("jid=operator@localhost\npassword=operator\n"
                                                         "host=127.0.0.1\nport=%1\ntls=disabled\n")
                                              .arg(server.port())
                                              .toUtf8());
    Clock clock;
    RobotBrain brain(clock);
    brain.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), false}});
    SimRobot robot(brain);
    bool online = false;
    // Set by the robot's loggedIn signal; the wait below runs the event loop so that the signal
    // can arrive.
    QObject::connect(&robot, &SimRobot::loggedIn, &robot, [&] { online = true; });
    robot.start(robotJid, QStringLiteral("robotpw"), QStringLiteral("127.0.0.1"), server.port());
    if (!waitUntil([&] { return online; }, 5000)) {
        f.notMeasured = QStringLiteral("the simulated robot did not sign in");
        return f;
    }

    XmppCallLink link;
    // -1 means nothing is ringing. The handler stores the ringing call's id, and the loop sets it
    // back to -1 after taking it, so each round waits for a fresh ring.
    RobotLink::CallId ringing = -1;
    QObject::connect(&link, &RobotLink::callStatusChanged, &link, [&](RobotLink::CallId c, int status) {
        if (status == RobotLink::CallRinging)
            ringing = c;
    });
    try {
        link.attach(5);
        link.createApplication(robotJid);
        link.connectApplication(robotJid, robotJid);
        link.acceptCallsFrom(robotJid);
        const QString stream = link.streams(robotJid).value(0);
        link.writeStream(
            robotJid, stream,
            Messages::signIn(QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("1.66"), 50, 1000));
        for (int n = 0; n < calls; ++n) {
            // The first call comes from the robot after sign-in; each later round asks for another
            // one with a force-video message.
            if (n > 0)
                link.writeStream(robotJid, stream, Messages::forceVideo()); // no call: the robot calls again
            if (!waitUntil([&] { return ringing >= 0; }, 5000)) {
                f.notMeasured = QStringLiteral("call %1 never rang").arg(n + 1);
                return f;
            }
            const RobotLink::CallId call = ringing;
            ringing = -1;
            link.answerCall(call);
            if (!waitUntil([&] { return link.activeCalls().contains(call); }, 5000)) {
                f.notMeasured = QStringLiteral("call %1 never became active").arg(n + 1);
                return f;
            }
            link.startVideo(call);
            if (!waitUntil([&] { return link.videoStatus(call) == RobotLink::VideoRunning; }, 5000)) {
                f.notMeasured = QStringLiteral("call %1 showed no picture").arg(n + 1);
                return f;
            }
            link.finishCall(call);
            // The result is not checked, so a call still listed after five seconds does not stop
            // the figure from being taken.
            waitUntil([&] { return !link.activeCalls().contains(call); }, 5000);
            // Let the finished call's objects go before the figure is taken.
            waitUntil([] { return false; }, 300);
            // There is one entry per call that got this far, in call order.
            f.residentMB << residentMB(QCoreApplication::applicationPid());
        }
    } catch (const ELinkError& e) {
        // Figures taken before the error stay in residentMB next to its text.
        f.notMeasured = QString::fromStdString(e.what());
    }
    return f;
}

} // namespace bench
