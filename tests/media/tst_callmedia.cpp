// Calls with picture and sound between the controller's link and the simulated robot. Media
// needs a network interface other than loopback, so this runs only inside a private network
// namespace (scripts/lib/netns.sh), never on the machine's real network.
#include "media/CallView.h"
#include "media/CallWindow.h"
#include "link/EmbeddedServer.h"
#include "media/FrameStamp.h"
#include "media/XmppCallLink.h"
#include "media/JingleCall.h"
#include "media/JingleCalls.h"
#include "media/WebRtcSession.h"
#include "core/Clock.h"
#include "sim/CallMedia.h"
#include "media/VideoRateControl.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"
#include "support/EventWait.h"
#include "support/TempDir.h"

#include <QXmppClient.h>
#include <gst/gst.h>

#include <QDateTime>
#include <QDomElement>
#include <QHash>
#include <QNetworkInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <malloc.h>

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Only a namespace of our own: every address but loopback is one of the test network's.
bool inTestNetwork()
{
    bool any = false;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback() || address.isLinkLocal())
            continue;
        if (address.protocol() != QAbstractSocket::IPv4Protocol || !address.isInSubnet(QHostAddress("10.77.0.0"), 24))
            return false;
        any = true;
    }
    return any;
}

const QString RobotJid = QStringLiteral("robot@localhost");

// UDP payloads seen on every interface of the namespace while it runs (the two ends talk through
// the local route, so lo carries the call).
class PacketCapture
{
public:
    PacketCapture()
    {
        m_fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
        // Packets on lo take a lot of the socket's buffer each: room for a few seconds of them.
        const int bytes = 64 << 20;
        if (m_fd >= 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    }
    ~PacketCapture()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool open() const { return m_fd >= 0; }
    // Reads what has arrived; returns the UDP payloads.
    QList<QByteArray> take()
    {
        QList<QByteArray> payloads;
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            const QByteArray frame(buffer, int(n));
            if (frame.size() < 14 + 40 + 8)
                continue;
            const quint16 type = quint16(quint8(frame[12]) << 8 | quint8(frame[13]));
            if (type == 0x0800) { // IPv4
                const int ihl = (quint8(frame[14]) & 0x0f) * 4;
                if (quint8(frame[14 + 9]) == 17)
                    payloads << frame.mid(14 + ihl + 8);
            } else if (type == 0x86dd && quint8(frame[14 + 6]) == 17) { // IPv6 (link-local on the veth)
                payloads << frame.mid(14 + 40 + 8);
            }
        }
        return payloads;
    }

private:
    int m_fd = -1;
};

// An RTP packet (version 2, not RTCP) of payload type `pt`.
bool isRtp(const QByteArray& p, int pt)
{
    return p.size() > 12 && (quint8(p[0]) >> 6) == 2 && (quint8(p[1]) & 0x7f) == pt;
}

// A VP8 key frame begins with the start code 9d 01 2a right after its 3-byte frame tag; in plain
// RTP it sits a few bytes into the payload (after the payload descriptor).
bool carriesKeyFrameInClear(const QByteArray& rtp)
{
    return rtp.mid(12, 24).contains(QByteArray::fromHex("9d012a"));
}

// What the controller's session has received and decrypted of each medium ("audio", "video"), in
// packets, by its statistics.
QHash<QString, quint64> receivedPackets(WebRtcSession& session)
{
    auto counts = std::make_shared<QHash<QString, quint64>>();
    auto done = std::make_shared<bool>(false);
    session.readStats([counts, done](const GstStructure* reply) {
        const auto entry = [reply](const char* name) -> const GstStructure* {
            const GValue* v = name ? gst_structure_get_value(reply, name) : nullptr;
            return v && GST_VALUE_HOLDS_STRUCTURE(v) ? gst_value_get_structure(v) : nullptr;
        };
        for (int i = 0; i < gst_structure_n_fields(reply); ++i) {
            const GstStructure* in = entry(gst_structure_nth_field_name(reply, i));
            if (!in || !gst_structure_has_name(in, "inbound-rtp"))
                continue;
            const char* kind = gst_structure_get_string(in, "kind");
            guint64 packets = 0;
            guint packets32 = 0;
            if (!gst_structure_get_uint64(in, "packets-received", &packets) &&
                gst_structure_get_uint(in, "packets-received", &packets32))
                packets = packets32;
            (*counts)[QString::fromUtf8(kind ? kind : "")] += packets;
        }
        *done = true;
    });
    EventWait::until([&] { return *done; }, 2000);
    return *counts;
}

struct CallRig
{
    EmbeddedServer server;
    TempWorkDir dir;
    Clock clock;
    RobotBrain brain{clock};
    std::unique_ptr<SimRobot> robot;
    XmppCallLink link;
    RobotLink::CallId call = 0;
    std::unique_ptr<QSignalSpy> calls;
    std::function<void(SimRobot&)> onRobot;
    QString linkLines; // more of link.ini

    bool start(RobotBrain::Faults faults = {})
    {
        return signIn(faults) && takeCall();
    }

    // Up to the robot's call, which follows the sign-in.
    bool signIn(RobotBrain::Faults faults = {})
    {
        server.addAccount("robot", "robotpw");
        server.addAccount("operator", "operator");
        if (!server.listen())
            return false;
        dir.write("link.ini", QStringLiteral("[account]\njid=operator@localhost\npassword=operator\n"
                                             "host=127.0.0.1\nport=%1\ntls=disabled\n%2")
                                  .arg(server.port())
                                  .arg(linkLines)
                                  .toUtf8());
        brain.setUsers({{"demo", "demo", false}});
        brain.setFaults(faults);
        robot = std::make_unique<SimRobot>(brain);
        if (onRobot)
            onRobot(*robot);
        QSignalSpy online(robot.get(), &SimRobot::loggedIn);
        robot->start(RobotJid, "robotpw", "127.0.0.1", server.port());
        if (!online.wait(5000))
            return false;
        calls = std::make_unique<QSignalSpy>(&link, &RobotLink::callStatusChanged);
        link.attach(5);
        link.setRobotDescription("Demo Lab");
        link.createApplication(RobotJid);
        link.connectApplication(RobotJid, RobotJid);
        link.acceptCallsFrom(RobotJid);
        link.writeStream(RobotJid, link.streams(RobotJid).value(0), "Udemo:demo:1.66:50:1000");
        return true;
    }

    bool takeCall()
    {
        if (calls->isEmpty() && !calls->wait(5000))
            return false;
        call = calls->at(0).at(0).value<RobotLink::CallId>();
        link.answerCall(call);
        return QTest::qWaitFor([&] { return link.activeCalls().contains(call); }, 5000);
    }
};

} // namespace

class TestCallMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!inTestNetwork())
            QSKIP("needs a private test network (run through scripts/lib/netns.sh)");
    }

    // The robot's picture reaches the call window with its capture time readable, the video
    // status follows the frames, and a robot that vanishes leaves a stopped picture, not a
    // running one.
    void pictureRunsAndStops()
    {
        CallRig rig;
        QVERIFY(rig.start());
        RobotLink& link = rig.link;
        QCOMPARE(link.videoStatus(rig.call), 0);
        QSignalSpy painted(&rig.link, &XmppCallLink::framePainted);
        link.startVideo(rig.call);
        CallView* view = rig.link.callView(rig.call);
        QVERIFY(view);
        QVERIFY(view->window()->isVisible());
        QCOMPARE(view->window()->windowTitle(), QString("Demo Lab"));
        QTRY_VERIFY_WITH_TIMEOUT(link.videoStatus(rig.call) == RobotLink::VideoRunning, 5000);

        const QImage frame = view->window()->lastFrame();
        QCOMPARE(frame.size(), QSize(640, 480));
        const auto stamp = FrameStamp::read(frame);
        QVERIFY(stamp.has_value());
        const qint64 age = FrameStamp::ageMs(*stamp, QDateTime::currentMSecsSinceEpoch());
        QVERIFY2(age >= 0 && age < 1000, qPrintable(QString::number(age)));
        qInfo("first frame %lld ms after the call became active, %lld ms old when shown",
              view->health().firstFrameMs(), age);
        QTRY_VERIFY(!painted.isEmpty());
        QVERIFY(painted.last().at(2).toLongLong() >= 0);
        // The robot's sound arrives too (a tick every second, in packets of 20 ms).
        auto* session = qobject_cast<WebRtcSession*>(rig.link.callSession(rig.call));
        QVERIFY(session);
        QTRY_VERIFY_WITH_TIMEOUT(receivedPackets(*session).value("audio") > 25, 3000);
        QVERIFY(view->window()->overlayText().isEmpty());

        // A second start of video asks the robot's encoder, across the network, for a key frame.
        const int requests = rig.robot->callMedia()->keyFrameRequests();
        link.startVideo(rig.call);
        QTRY_VERIFY_WITH_TIMEOUT(rig.robot->callMedia()->keyFrameRequests() > requests, 1500);

        // "F" and another start of video keep the one picture going; the robot's encoder takes
        // the request for a key frame.
        QVERIFY(rig.robot->callMedia()->restartCamera());
        link.writeStream(RobotJid, link.streams(RobotJid).value(0), "F");
        link.startVideo(rig.call);
        QCOMPARE(rig.link.callView(rig.call), view);

        // The robot is gone at once, as if killed: no hang-up, no more frames.
        rig.robot.reset();
        QTRY_VERIFY_WITH_TIMEOUT(link.videoStatus(rig.call) != RobotLink::VideoRunning, 4000);
        QVERIFY(view->health().stalled());
        view->window()->refresh();
        QVERIFY(!view->window()->overlayText().isEmpty());
    }

    // The picture crosses the network encrypted: media packets go, but none carries a key frame
    // that can be read, though the robot sends several.
    void mediaIsEncryptedOnTheWire()
    {
        PacketCapture capture;
        if (!capture.open())
            QSKIP("no packet socket here");
        CallRig rig;
        QVERIFY(rig.start());
        rig.link.startVideo(rig.call);
        QTRY_VERIFY_WITH_TIMEOUT(rig.link.videoStatus(rig.call) == RobotLink::VideoRunning, 5000);
        capture.take();
        // Key frames while the capture runs: one asked for now, one a second later, and the
        // robot's own every 3 s.
        QVERIFY(rig.robot->callMedia()->restartCamera());
        QList<QByteArray> all;
        QElapsedTimer watching;
        watching.start();
        bool askedAgain = false;
        while (watching.elapsed() < 3500) {
            EventWait::run(50);
            if (!askedAgain && watching.elapsed() >= 1000)
                askedAgain = rig.robot->callMedia()->restartCamera();
            all << capture.take();
        }
        int media = 0;
        int inClear = 0;
        for (const QByteArray& p : all)
            if (isRtp(p, 96)) {
                ++media;
                inClear += carriesKeyFrameInClear(p);
            }
        QVERIFY2(media >= 10, qPrintable(QStringLiteral("%1 of %2, video %3, rate %4 size %5x%6, frames %7")
                                            .arg(media)
                                            .arg(all.size())
                                            .arg(rig.link.videoStatus(rig.call))
                                            .arg(rig.robot->callMedia()->rateControl()->target().bitsPerSecond)
                                            .arg(rig.robot->callMedia()->rateControl()->target().frameSize.width())
                                            .arg(rig.robot->callMedia()->rateControl()->target().frameSize.height())
                                            .arg(rig.robot->callMedia()->framesSent())));
        QCOMPARE(inClear, 0);
        // The detector does see a key frame in clear.
        QVERIFY(carriesKeyFrameInClear(QByteArray(12, '\x80') + QByteArray::fromHex("9010800050b4019d012a")));
    }

    // On a lossy network the picture keeps going: lost packets are asked for again (the robot
    // counts the requests), and a picture lost outright is asked for anew and comes back soon.
    void thePictureRidesOverLoss()
    {
        const QString nft = QStandardPaths::findExecutable("nft", {"/usr/sbin", "/sbin", "/usr/bin"});
        if (nft.isEmpty())
            QSKIP("needs nft (nftables)");
        const auto rules = [&](const QString& text) {
            QProcess p;
            p.start(nft, {"-f", "-"});
            p.write(text.toUtf8());
            p.closeWriteChannel();
            return p.waitForFinished(5000) && p.exitCode() == 0;
        };
        const auto drop = [&](int percent) {
            return rules(QStringLiteral("table inet velmora_loss {}\ndelete table inet velmora_loss\n"
                                        "table inet velmora_loss { chain out { type filter hook output priority 0;"
                                        " meta l4proto udp %1 drop; }\n}\n")
                             .arg(percent >= 100 ? QString() : QStringLiteral("numgen random mod 100 < %1").arg(percent)));
        };
        CallRig rig;
        QVERIFY(rig.start());
        rig.link.startVideo(rig.call);
        QTRY_VERIFY_WITH_TIMEOUT(rig.link.videoStatus(rig.call) == RobotLink::VideoRunning, 5000);
        QSignalSpy painted(&rig.link, &XmppCallLink::framePainted);
        QElapsedTimer sinceFrame;
        double longestGapMs = 0;
        connect(&rig.link, &XmppCallLink::framePainted, this, [&] {
            if (sinceFrame.isValid())
                longestGapMs = qMax(longestGapMs, sinceFrame.nsecsElapsed() / 1e6);
            sinceFrame.start();
        });

        const int requestsBefore = rig.robot->callMedia()->keyFrameRequests();
        QVERIFY(drop(5));
        EventWait::run(5000);
        const int lossyRequests = rig.robot->callMedia()->keyFrameRequests() - requestsBefore;
        const int lossyFrames = painted.size();
        const double lossyGapMs = longestGapMs;
        VideoRateControl* rate = rig.robot->callMedia()->rateControl();
        QTRY_VERIFY2_WITH_TIMEOUT(rate->stats().nackCount > 0,
                                  qPrintable(QStringLiteral("found %1, nack %2, pli %3, lost %4, sent %5, frames %6")
                                                 .arg(rate->stats().found)
                                                 .arg(rate->stats().nackCount)
                                                 .arg(rate->stats().pliCount)
                                                 .arg(rate->stats().packetsLost)
                                                 .arg(rate->stats().packetsSent)
                                                 .arg(lossyFrames)),
                                  2000);

        // Everything lost for half a second: the robot is asked for a key frame and sends it.
        const int requests = rig.robot->callMedia()->keyFrameRequests();
        QVERIFY(drop(100));
        EventWait::run(500);
        QVERIFY(rules("delete table inet velmora_loss\n"));
        QElapsedTimer sinceBack;
        sinceBack.start();
        const int before = painted.size();
        QVERIFY(EventWait::until([&] { return painted.size() > before; }, 3000));
        const qint64 recoveryMs = sinceBack.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(rig.robot->callMedia()->keyFrameRequests() > requests, 2000);
        qInfo("5 %% loss: %d frames in 5 s, longest gap %.0f ms, %d NACKs and %d key frame requests at the robot; "
              "after 0.5 s of total loss the picture was back in %lld ms",
              lossyFrames, lossyGapMs, rate->stats().nackCount, lossyRequests, recoveryMs);
        // Repaired (and, where a repair comes too late, asked for anew), the picture keeps moving.
        // How smoothly varies from run to run on a shared machine, so only a stopped picture
        // fails here; the benchmark measures the freezes.
        QVERIFY2(lossyFrames >= 10, qPrintable(QString::number(lossyFrames)));
        QVERIFY2(recoveryMs <= 1000, qPrintable(QString::number(recoveryMs)));
    }

    // A robot whose DTLS certificate is not the one its offer describes gets its call ended and
    // shows nothing; the operator's log says why.
    void aWrongFingerprintEndsTheCall()
    {
        CallRig rig;
        QStringList logged;
        rig.link.setMediaLog([&](const QString& line) { logged << line; });
        rig.onRobot = [](SimRobot& robot) {
            robot.calls().setRewrite([](QDomElement& jingle) {
                QDomNodeList prints = jingle.elementsByTagName(QStringLiteral("fingerprint"));
                for (int i = 0; i < prints.size(); ++i) {
                    QDomElement f = prints.at(i).toElement();
                    QString value = f.text();
                    value.replace(0, 2, value.startsWith(QLatin1String("AA")) ? "BB" : "AA");
                    f.removeChild(f.firstChild());
                    f.appendChild(f.ownerDocument().createTextNode(value));
                }
            });
        };
        QSignalSpy statuses(&rig.link, &RobotLink::callStatusChanged);
        QSignalSpy painted(&rig.link, &XmppCallLink::framePainted);
        QVERIFY(rig.start());
        rig.link.startVideo(rig.call);
        QTRY_VERIFY_WITH_TIMEOUT(!statuses.isEmpty() && statuses.last().at(1).toInt() == RobotLink::CallFailed, 10000);
        QVERIFY(painted.isEmpty());
        QVERIFY(!rig.link.callView(rig.call));
        QVERIFY2(logged.filter("does not match the fingerprint").size() == 1, qPrintable(logged.join('\n')));
        QTRY_VERIFY(!rig.robot->currentCall());
    }

    // A robot of the old kind calls in plain RTP. It is declined, with a notice on the status
    // line and one log line, unless link.ini says media_encryption = optional; then its picture
    // shows (in clear on the wire), the window's title says so, and a key frame asked for comes.
    void aPlainCallNeedsOptionalEncryption_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("taken");
        QTest::newRow("default") << "" << false;
        QTest::newRow("required") << "media_encryption = required\n" << false;
        QTest::newRow("optional") << "media_encryption = Optional\n" << true;
    }

    void aPlainCallNeedsOptionalEncryption()
    {
        QFETCH(QString, setting);
        QFETCH(bool, taken);
        CallRig rig;
        rig.linkLines = setting;
        QStringList logged;
        rig.link.setMediaLog([&](const QString& line) { logged << line; });
        rig.onRobot = [](SimRobot& robot) {
            MediaSession::Options plain;
            plain.encrypted = false;
            robot.setCallOptions(plain);
        };
        QSignalSpy notices(&rig.link, &RobotLink::callNotice);
        QVERIFY(rig.signIn());
        if (!taken) {
            QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 5000);
            QCOMPARE(notices.at(0).at(0).toString(), QString("The robot's call is not encrypted"));
            QCOMPARE(logged.filter("The robot's call is not encrypted (from robot@localhost)").size(), 1);
            QTRY_VERIFY(!rig.robot->currentCall());
            QVERIFY(rig.calls->isEmpty());
            return;
        }
        PacketCapture capture;
        const bool capturing = capture.open();
        QVERIFY(rig.takeCall());
        rig.link.startVideo(rig.call);
        CallView* view = rig.link.callView(rig.call);
        QVERIFY(view);
        QCOMPARE(view->window()->windowTitle(), QString("Demo Lab (not encrypted)"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.link.videoStatus(rig.call) == RobotLink::VideoRunning, 5000);
        QVERIFY(FrameStamp::read(view->window()->lastFrame()).has_value());
        QVERIFY(!rig.link.callSession(rig.call)->verified());
        QCOMPARE(logged.filter("Taking a call that is not encrypted from robot@localhost").size(), 1);
        QVERIFY(notices.isEmpty());

        const int requests = rig.robot->callMedia()->keyFrameRequests();
        rig.link.startVideo(rig.call);
        QTRY_VERIFY_WITH_TIMEOUT(rig.robot->callMedia()->keyFrameRequests() > requests, 1500);
        if (capturing) {
            int inClear = 0;
            QElapsedTimer watching;
            watching.start();
            while (watching.elapsed() < 2500 && inClear == 0) {
                EventWait::run(50);
                for (const QByteArray& p : capture.take())
                    inClear += isRtp(p, 96) && carriesKeyFrameInClear(p);
            }
            QVERIFY(inClear > 0);
        }
        rig.link.finishCall(rig.call);
        QTRY_VERIFY(!rig.robot->currentCall());
    }

    // Hanging up closes the picture with the call; the next call has its own and runs again.
    // With VELMORA_CALL_ROUNDS=n it goes round n times and prints the memory after each.
    void hangUpAndCallAgain()
    {
        CallRig rig;
        QVERIFY(rig.start());
        const int rounds = qMax(1, qEnvironmentVariableIntValue("VELMORA_CALL_ROUNDS"));
        for (int round = 0; round < rounds; ++round) {
            rig.link.startVideo(rig.call);
            QTRY_VERIFY_WITH_TIMEOUT(rig.link.videoStatus(rig.call) == RobotLink::VideoRunning, 5000);
            QPointer<CallWindow> window = rig.link.callView(rig.call)->window();
            // The finished call's pipeline, and with it its decoders and buffers, is freed.
            bool pipelineFreed = false;
            g_object_weak_ref(G_OBJECT(rig.link.callSession(rig.call)->pipeline()),
                              [](gpointer freed, GObject*) { *static_cast<bool*>(freed) = true; }, &pipelineFreed);
            QSignalSpy calls(&rig.link, &RobotLink::callStatusChanged);
            rig.link.finishCall(rig.call);
            QTRY_VERIFY(!rig.link.activeCalls().contains(rig.call));
            QTRY_VERIFY(!window);
            QTRY_VERIFY(pipelineFreed);

            // "F" without a call makes the robot call again.
            rig.link.writeStream(RobotJid, rig.link.streams(RobotJid).value(0), "F");
            QTRY_VERIFY_WITH_TIMEOUT(rig.link.activeCalls().size() == 1, 5000);
            rig.call = rig.link.activeCalls().first();
            QTRY_VERIFY(!calls.isEmpty() && calls.last().at(1).toInt() == RobotLink::CallRinging);
            rig.link.answerCall(rig.call);
            rig.link.startVideo(rig.call);
            QTRY_VERIFY_WITH_TIMEOUT(rig.link.videoStatus(rig.call) == RobotLink::VideoRunning, 5000);
            if (rounds > 1) {
                QFile status("/proc/self/status");
                status.open(QIODevice::ReadOnly);
                const QByteArray text = status.readAll();
                const int at = text.indexOf("VmRSS:");
                // What the heap holds tells a leak from the allocator keeping freed pages.
                const struct mallinfo2 heap = mallinfo2();
                qInfo("after call %d: %s, heap in use %zu kB", round + 2,
                      text.mid(at, text.indexOf('\n', at) - at).simplified().constData(), heap.uordblks / 1024);
            }
        }
    }

    // A robot without a picture keeps its call; the status never claims video.
    void noVideoKeepsTheCall()
    {
        CallRig rig;
        QVERIFY(rig.start(RobotBrain::NoVideo));
        rig.link.startVideo(rig.call);
        QVERIFY(!rig.robot->callHasVideo());
        QTest::qWait(1500);
        QCOMPARE(rig.link.videoStatus(rig.call), 0);
        QVERIFY(rig.link.activeCalls().contains(rig.call));
        QVERIFY(!rig.link.callView(rig.call)->window()->overlayText().isEmpty());
    }

    // Signalling only: the call is taken and in progress at both ends, yet neither end attaches
    // a source, so no packet of media arrives to make a decoder on either side.
    void noMediaIsSignallingOnly()
    {
        CallRig rig;
        rig.link.setCallMedia(false);
        QSignalSpy statuses(&rig.link, &RobotLink::callStatusChanged);
        QVERIFY(rig.start(RobotBrain::NoMedia));
        QTRY_VERIFY(!statuses.isEmpty() && statuses.last().at(1).toInt() == RobotLink::CallInProgress);
        // The robot's brain heard of the answer: it reports the mast once more.
        const QString stream = rig.link.streams(RobotJid).value(0);
        int mastReports = 0;
        QTRY_VERIFY([&] {
            while (rig.link.appStreams().pendingCount(RobotJid, stream) > 0)
                mastReports += rig.link.readStream(RobotJid, stream).startsWith("OP");
            return mastReports == 2;
        }());
        QVERIFY(!rig.robot->callMedia());
        QVERIFY(!rig.link.callView(rig.call));

        JingleCall* robotCall = rig.robot->currentCall();
        QVERIFY(robotCall);
        QCOMPARE(robotCall->state(), JingleCall::State::Active);
        QVERIFY(!robotCall->session());
        QVERIFY(!rig.link.callSession(rig.call));
        QCOMPARE(rig.link.activeCalls(), QList<RobotLink::CallId>{rig.call});
    }
};

QTEST_MAIN(TestCallMedia)
#include "tst_callmedia.moc"
