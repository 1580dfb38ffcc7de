/*
 * Times the controller's XMPP link against three baselines, all on an embedded server or loopback.
 * Session signs the controller's XmppLink in to a simulated robot. BarePair sets up two plain
 * QXmpp clients, one echoing the other, sending either chat bodies or the link's stanza shape.
 * TcpEcho is a raw socket echo. Per run, measureLink interleaves one ping of each kind per round
 * trip and keeps the medians, then times a snapshot through the real SnapshotReceiver and the same
 * chunk texts through the bare pair. Any failure ends the process through fail().
 */
#include "LinkBench.h"

#include "Measure.h"
#include "core/Clock.h"
#include "core/ControllerState.h"
#include "core/RobotSender.h"
#include "link/EmbeddedServer.h"
#include "link/XmppAppStreams.h"
#include "link/XmppLink.h"
#include "protocol/Recognizer.h"
#include "protocol/SnapshotReceiver.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"
#include "support/TempDir.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmppClient.h>
#include <QXmppElement.h>
#include <QXmppMessage.h>

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

// Used as the robot's JID, as the link's application name and as the name attribute of shaped
// stanzas.
const QString robotJid = QStringLiteral("robot@localhost");

// Ends the whole process with status 1, so no figure is ever returned from a run that went wrong.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    std::exit(1);
}

// Signs a plain client in as user@localhost with the user name as password, the way Session
// registers alice and bob. Reconnection is off, so a dropped connection is not silently
// re-established.
void login(QXmppClient& client, const QString& user, quint16 port)
{
    QXmppConfiguration config;
    config.setJid(user + QStringLiteral("@localhost"));
    config.setPassword(user);
    config.setResource(QStringLiteral("bench"));
    config.setHost(QStringLiteral("127.0.0.1"));
    config.setPort(port);
    config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
    config.setAutoReconnectionEnabled(false);
    client.connectToServer(config);
    if (!waitUntil([&] { return client.isAuthenticated(); }))
        fail("a bare client could not sign in");
}

// The controller's link signed in to the simulated robot over the embedded server.
struct Session
{
    // Members are built in declaration order: the brain needs the clock and the simulated robot
    // needs the brain, so this order must be kept.
    EmbeddedServer server;
    TempWorkDir dir;
    Clock clock;
    RobotBrain brain{clock};
    SimRobot robot{brain};
    ControllerState state;
    // Owned by state.skypeLink once reset() takes it; this raw pointer is kept only for calling
    // into it.
    XmppLink* link = nullptr;
    QString stream;
    // Texts read off the link, in arrival order; inboxHas() consumes them.
    QStringList inbox;

    Session()
    {
        // alice and bob use their names as passwords because login() does; operator matches the
        // link.ini written below.
        server.addAccount(QStringLiteral("robot"), QStringLiteral("robotpw"));
        server.addAccount(QStringLiteral("operator"), QStringLiteral("operator"));
        server.addAccount(QStringLiteral("alice"), QStringLiteral("alice"));
        server.addAccount(QStringLiteral("bob"), QStringLiteral("bob"));
        if (!server.listen())
            fail("the embedded server cannot listen");
        // The link settings name the operator account and the embedded server's actual port, with
        // TLS disabled.
        dir.write(QStringLiteral("link.ini"), QStringLiteral("jid=operator@localhost\npassword=operator\n"
                                                             "host=127.0.0.1\nport=%1\ntls=disabled\n")
                                                  .arg(server.port())
                                                  .toUtf8());
        brain.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), true}});
        // Messages only: a call would set up media, which needs a network of its own.
        QObject::disconnect(&brain, &RobotBrain::placeCall, &robot, nullptr);
        robot.start(robotJid, QStringLiteral("robotpw"), QStringLiteral("127.0.0.1"), server.port());
        if (!waitUntil([&] { return robot.client().isAuthenticated(); }))
            fail("the simulated robot did not sign in");

        link = new XmppLink;
        state.skypeLink.reset(link);
        state.activeAppName = robotJid;
        link->attach(5);
        link->createApplication(robotJid);
        link->connectApplication(robotJid, robotJid);
        // The first stream of the robot's application; QStringList::value gives an empty string
        // when there is none.
        stream = link->streams(robotJid).value(0);
        // Each stream id reported is read once; a read that throws ELinkError is skipped so one
        // bad stream does not stop the others.
        QObject::connect(link, &RobotLink::applicationReceiving, [this](const QString& app, const auto& streams) {
            // One text per event, as the dispatcher reads them: the link reports each text.
            for (const auto& id : streams) {
                try {
                    inbox << link->readStream(app, id);
                } catch (const ELinkError&) {
                }
            }
        });
        // The sign-in text; the robot's reply starting with "AUTH" confirms it.
        link->writeStream(robotJid, stream, QStringLiteral("Udemo:demo:1.66:50:1000"));
        if (!waitUntil([&] { return inboxHas(QStringLiteral("AUTH")); }))
            fail("the simulated robot did not accept the sign-in");
    }

    // Consumes the inbox through the first text with the prefix and keeps what follows, e.g.
    // ["K1..", "AUTH..", "PING"] with "AUTH" leaves ["PING"]. Without a match the whole inbox is
    // dropped, since waitUntil calls this repeatedly.
    bool inboxHas(const QString& prefix)
    {
        for (int i = 0; i < inbox.size(); ++i) {
            if (inbox[i].startsWith(prefix)) {
                inbox = inbox.mid(i + 1);
                return true;
            }
        }
        inbox.clear(); // reports that came meanwhile
        return false;
    }

    double pingMs()
    {
        // Stale texts are dropped so an earlier PING echo cannot end this timing.
        inbox.clear();
        QElapsedTimer timer;
        timer.start();
        link->writeStream(robotJid, stream, QStringLiteral("PING"));
        if (!waitUntil([&] { return inboxHas(QStringLiteral("PING")); }))
            fail("no PING echo");
        return elapsedMs(timer);
    }
};

// Two bare QXmpp clients on the session's server; bob sends back whatever alice sends him. Texts
// go as plain chat bodies, or, with `linkShaped`, in the stanza the link contract uses (a headline
// marked no-store carrying an <app/> element), to tell the link's own cost from the stanza's.
struct BarePair
{
    QXmppClient alice;
    QXmppClient bob;
    QStringList received;
    bool linkShaped = false;
    // What bob answers a "HIGHRES" with: the snapshot's chunk texts.
    QStringList chunkTexts;

    explicit BarePair(quint16 port)
    {
        login(alice, QStringLiteral("alice"), port);
        login(bob, QStringLiteral("bob"), port);
        QObject::connect(&bob, &QXmppClient::messageReceived, [this](const QXmppMessage& message) {
            const QString text = textOf(message);
            if (text == QLatin1String("HIGHRES")) {
                for (const QString& chunk : chunkTexts)
                    send(bob, message.from(), chunk);
                send(bob, message.from(), QStringLiteral("FINISHEDSENDING"));
            } else {
                send(bob, message.from(), text);
            }
        });
        QObject::connect(&alice, &QXmppClient::messageReceived,
                         [this](const QXmppMessage& message) { received << textOf(message); });
    }

    // The text is the <app/> element's value in a link-shaped stanza, otherwise the message body.
    static QString textOf(const QXmppMessage& message)
    {
        for (const QXmppElement& element : message.extensions())
            if (element.tagName() == QLatin1String("app"))
                return element.value();
        return message.body();
    }

    // Plain mode sends a chat body. Link-shaped mode sends a headline with a no-store hint whose
    // <app/> element carries the text plus the link's attributes, including a monotonic timestamp.
    void send(QXmppClient& from, const QString& to, const QString& text)
    {
        if (!linkShaped) {
            from.sendMessage(to, text);
            return;
        }
        QXmppElement element;
        element.setTagName(QStringLiteral("app"));
        element.setAttribute(QStringLiteral("xmlns"), QStringLiteral("urn:velmorabot:link:1"));
        element.setAttribute(QStringLiteral("name"), robotJid);
        element.setAttribute(QStringLiteral("stream"), QStringLiteral("0c1e7d4a-5b8f-4a8e-9d51-3f0b6f2a9c11"));
        element.setAttribute(QStringLiteral("type"), QStringLiteral("data"));
        element.setAttribute(QStringLiteral("t"), QString::number(XmppAppStreams::monotonicMs()));
        element.setValue(text);
        QXmppMessage message;
        message.setTo(to);
        message.setType(QXmppMessage::Headline);
        message.addHint(QXmppMessage::NoStore);
        message.setExtensions({element});
        from.sendPacket(message);
    }

    double pingMs()
    {
        received.clear();
        QElapsedTimer timer;
        timer.start();
        // Bob's full JID; the resource is the one login() sets.
        send(alice, QStringLiteral("bob@localhost/bench"), QStringLiteral("PING"));
        if (!waitUntil([&] { return received.contains(QStringLiteral("PING")); }))
            fail("no echo between the bare clients");
        return elapsedMs(timer);
    }

    double transferMs()
    {
        received.clear();
        QElapsedTimer timer;
        timer.start();
        send(alice, QStringLiteral("bob@localhost/bench"), QStringLiteral("HIGHRES"));
        // Done when the last text received is FINISHEDSENDING, which bob sends after every chunk;
        // the budget is 60 s.
        if (!waitUntil([&] { return !received.isEmpty() && received.last() == QLatin1String("FINISHEDSENDING"); },
                       60000))
            fail("the plain messages did not all arrive");
        return elapsedMs(timer);
    }
};

// A loopback TCP echo with Nagle's algorithm off on both ends (LowDelayOption), the floor for any
// round trip.
struct TcpEcho
{
    QTcpServer server;
    QTcpSocket* served = nullptr;
    QTcpSocket client;

    TcpEcho()
    {
        if (!server.listen(QHostAddress::LocalHost))
            fail("no loopback port for the TCP echo");
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Only the latest accepted connection is kept; the one client below is the only one to
            // connect.
            served = server.nextPendingConnection();
            served->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(served, &QTcpSocket::readyRead, [this] { served->write(served->readAll()); });
        });
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Both ends must exist: the client connected and the server side accepted.
        if (!waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState && served; }))
            fail("the TCP echo did not connect");
    }

    double pingMs()
    {
        QElapsedTimer timer;
        timer.start();
        client.write("PING");
        QByteArray got;
        // Data is accumulated until the four bytes of "PING" are back, since the echo may arrive
        // in parts.
        if (!waitUntil([&] {
                got += client.readAll();
                return got.size() >= 4;
            }))
            fail("no TCP echo");
        return elapsedMs(timer);
    }
};

// The controller's receiver fed from the link, as the dispatcher hands it texts.
double snapshotMs(Session& s)
{
    // The receiver takes this timer as one of its widgets; it runs for the whole measurement.
    QTimer Timer1;
    Timer1.start(250);
    bool opened = false;
    qint64 fileSize = -1;
    SnapshotReceiver::Hooks hooks;
    hooks.picturesFolder = [&s] { return s.dir.path() + QStringLiteral("/Pictures"); };
    // Opening the finished file marks the end of the transfer: its size is recorded, the file is
    // deleted so repeated runs leave nothing behind, and success is reported.
    hooks.openFile = [&](const QString& path) {
        opened = true;
        fileSize = QFileInfo(path).size();
        QFile::remove(path);
        return true;
    };
    RobotSender sender(s.state);
    SnapshotReceiver receiver(
        SnapshotReceiver::Widgets{&Timer1, nullptr}, s.state, sender, s.clock, [](const QString&, bool) {},
        std::move(hooks));
    // While a transfer is active every text goes to the receiver as a chunk; otherwise only a text
    // classified as SendingFile, which starts a transfer, is handed on, and the rest are dropped.
    const auto hook = QObject::connect(s.link, &RobotLink::applicationReceiving, [&] {
        const QStringList texts = s.inbox;
        s.inbox.clear();
        for (const QString& text : texts) {
            if (s.state.transferActive)
                receiver.snapshotText(text);
            else if (classify(text) == InboundKind::SendingFile)
                receiver.sendingFile(text);
        }
    });
    s.inbox.clear();
    // The snapshot is marked as requested before HIGHRES is written, so the robot's answer is
    // taken as this snapshot.
    s.state.snapshotPending = true;
    QElapsedTimer timer;
    timer.start();
    s.link->writeStream(robotJid, s.stream, QStringLiteral("HIGHRES"));
    if (!waitUntil([&] { return opened; }, 60000))
        fail("the snapshot did not arrive");
    const double ms = elapsedMs(timer);
    // The hook captures this function's locals by reference; left connected, later link events
    // would reach the destroyed receiver.
    QObject::disconnect(hook);
    // A snapshot that opened but wrote no bytes fails the benchmark instead of giving an inflated
    // rate.
    if (fileSize <= 0)
        fail("the snapshot file is empty");
    return ms;
}

} // namespace

LinkFigures measureLink(int runs, int roundTrips, int snapshotBytes)
{
    Session session;
    BarePair bare(session.server.port());
    TcpEcho tcp;

    QByteArray picture(snapshotBytes, Qt::Uninitialized);
    // A fixed seed, so every run and every invocation sends the same random picture.
    QRandomGenerator random(7);
    for (char& byte : picture)
        byte = char(random.bounded(256));
    session.brain.setSnapshot(QStringLiteral("bench.jpg"), picture);
    // The bare pair is given the same chunk texts the robot sends, cut at ChunkBytes with a
    // shorter last chunk, so both paths carry identical data.
    for (int offset = 0; offset < picture.size(); offset += RobotBrain::ChunkBytes)
        bare.chunkTexts << RobotBrain::encodeChunk(picture.mid(offset, RobotBrain::ChunkBytes));

    LinkFigures figures;
    // Decimal megabytes: 5,000,000 bytes in 2000 ms gives 5 / 2 = 2.5 MB/s.
    const double megabytes = double(snapshotBytes) / 1e6;
    for (int run = 0; run < runs; ++run) {
        // Interleaved, so that a disturbance of the machine hits all of them alike.
        QVector<double> link, pair, shaped, echo;
        for (int i = 0; i < roundTrips; ++i) {
            link << session.pingMs();
            bare.linkShaped = false;
            pair << bare.pingMs();
            bare.linkShaped = true;
            shaped << bare.pingMs();
            echo << tcp.pingMs();
        }
        // Each run contributes one median per kind of round trip.
        figures.linkRoundTripMs << median(link);
        figures.bareRoundTripMs << median(pair);
        figures.shapedRoundTripMs << median(shaped);
        figures.tcpRoundTripMs << median(echo);
        // Throughput is measured once per run, after the pings, in the order link, plain, shaped.
        figures.snapshotMBps << megabytes / (snapshotMs(session) / 1000);
        bare.linkShaped = false;
        figures.plainMessageMBps << megabytes / (bare.transferMs() / 1000);
        bare.linkShaped = true;
        figures.shapedMessageMBps << megabytes / (bare.transferMs() / 1000);
    }
    return figures;
}

} // namespace bench
