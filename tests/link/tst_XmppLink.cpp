/*
 * Tests of XmppCallLink, the controller's side of the link, against the embedded server and a
 * scripted fake server. They cover reading and validating link.ini (TLS, ports, trust keys, host
 * lists), signing in with attach (status signals, fast or slow failure, trying each node, no
 * credentials before TLS), application streams passed on through RobotLink signals, and Jingle
 * calls placed by the robot. init builds a temporary working directory, a server with the accounts
 * "controller", "robot" and "visitor", a robot client with JingleCalls and application "app", and
 * a fresh link; cleanup destroys them in reverse order. Errors from the link arrive as ELinkError
 * exceptions.
 */
#include "XmppTestClient.h"
#include "media/XmppCallLink.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDomElement>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>
#include "media/JingleCalls.h"
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppJingleIq.h>

#include <QXmppLogger.h>
#include <algorithm>

namespace {
// A certificate for trust tests that only read it (self-signed, example.org).
const char* const TestCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBgDCCASegAwIBAgIUIzMh8JwubiNt97lId/zxl5w8fHgwCgYIKoZIzj0EAwIw
FjEUMBIGA1UEAwwLZXhhbXBsZS5vcmcwHhcNMjYxMjEzMTIxMTU5WhcNMzYxMjEw
MTIxMTU5WjAWMRQwEgYDVQQDDAtleGFtcGxlLm9yZzBZMBMGByqGSM49AgEGCCqG
SM49AwEHA0IABGRPY94e8471MaCo78CcJ5wXaHTJfzRIO4SMvmlQqRYAL+RUMr6T
M1nnXXzHxGXHwdnyrGwxCMk5YiA4SM4nux6jUzBRMB0GA1UdDgQWBBR3ydcYRawy
o8u7+74FC5ivUyMdpjAfBgNVHSMEGDAWgBR3ydcYRawyo8u7+74FC5ivUyMdpjAP
BgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0cAMEQCIEk/FUDmiIctx/j/oOn4
YeMtZ4CAUfiQhuXGmWSSEg1kAiBKx9pkAtvSaRiplf/S+fXxVM5sf5w43UdqVJZE
WJDVKQ==
-----END CERTIFICATE-----
)";

// A server that speaks XMPP only as far as the test scripts it: it answers the client's stream
// header with `reply`, all at once, and keeps every byte the client wrote.
struct ScriptedServer
{
    // Listens on localhost on a port chosen by the system; tests read it back through
    // serverPort().
    QTcpServer listener;
    // QPointer becomes null if the accepted socket is deleted. Each new connection replaces it.
    QPointer<QTcpSocket> socket;
    // Every byte the client sent, kept so a test can search it for the password or a SASL or
    // iq:auth namespace.
    QByteArray written;
    QByteArray reply;
    // Ensures the scripted reply goes out once, even if more data arrives after the header.
    bool replied = false;

    bool listen()
    {
        if (!listener.listen(QHostAddress::LocalHost))
            return false;
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            socket = listener.nextPendingConnection();
            QObject::connect(socket, &QIODevice::readyRead, [this] {
                written += socket->readAll();
                // The whole accumulated buffer is searched, since the stream header may arrive
                // split across several readyRead calls.
                if (!replied && written.contains("<stream:stream")) {
                    replied = true;
                    socket->write(reply);
                }
            });
        });
        return true;
    }
};
} // namespace

// The controller's link (account "controller") against the embedded server, with a robot made
// of a plain client, the application streams and Jingle calls.
namespace {
// The Jingle requests one client receives, as "sid action", and the reason of each terminate.
struct JingleWatch : QXmppClientExtension
{
    QStringList requests;
    QStringList reasons;
    // Records every incoming iq that has a jingle child as "sid action". It always returns false,
    // so the stanza still reaches the other extensions, JingleCalls included.
    bool handleStanza(const QDomElement& stanza) override
    {
        const QDomElement jingle = stanza.firstChildElement(QStringLiteral("jingle"));
        if (stanza.tagName() != QLatin1String("iq") || jingle.isNull())
            return false;
        const QString action = jingle.attribute(QStringLiteral("action"));
        requests << jingle.attribute(QStringLiteral("sid")) + QLatin1Char(' ') + action;
        if (action == QLatin1String("session-terminate"))
            reasons << jingle.firstChildElement(QStringLiteral("reason")).firstChildElement().tagName();
        return false;
    }
    // Matches on the suffix " action", so "session-terminate" counts only terminates, whatever the
    // sid.
    int count(const QString& action) const
    {
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&](const QString& r) { return r.endsWith(QLatin1Char(' ') + action); }));
    }
};

// Under AddressSanitizer freed memory waits in quarantine, so resident memory says nothing there;
// its leak checker looks after what a call leaves behind instead.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_MEMORY_QUARANTINED
#endif
#endif
#ifdef __SANITIZE_ADDRESS__
#define VELMORA_MEMORY_QUARANTINED
#endif

// Reads the VmRSS line of /proc/self/status, which is in kB. For "VmRSS:   12345 kB", mid(6)
// leaves "   12345 kB"; trimming and splitting at spaces gives "12345". Without that file, or
// without the line, it returns 0.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
} // namespace

// The link under test, with a robot client that can accept streams and place calls.
class tst_XmppLink : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempWorkDir> dir;
    std::unique_ptr<EmbeddedServer> server;
    std::unique_ptr<XmppTestClient> robot;
    JingleCalls* robotCalls = nullptr;

    static JingleCalls* callsOf(XmppTestClient& client)
    {
        // The robot's call gate declines every incoming call, so only calls the robot itself
        // places are tested. The gate is inserted at index 0 so that it sees stanzas before the
        // other extensions.
        auto* calls = new JingleCalls([](const QString&) { return CallGate::Verdict::Decline; }, {});
        client.client.addExtension(calls);
        client.client.insertExtension(0, calls->gate());
        return calls;
    }
    // A call with the caller's voice only.
    static QPointer<JingleCall> placeCall(JingleCalls* calls, const QString& to)
    {
        // The caller sends a live test tone as Opus in RTP payload type 111 and adds no receiving
        // side. The QPointer becomes null if the call object is deleted.
        return calls->call(to, {}, [](MediaSession& session) {
            session.addSender(QStringLiteral("audiotestsrc is-live=true ! opusenc ! rtpopuspay pt=111 ! "
                                             "capsfilter caps=\"application/x-rtp,media=audio,encoding-name=OPUS,"
                                             "payload=111,clock-rate=48000,encoding-params=(string)2\""),
                              QStringLiteral("audio"), QString(), nullptr);
        });
    }
    std::unique_ptr<XmppCallLink> link;

    void writeAccount(const QString& password = "secret", const QString& extra = "tls = disabled\n")
    {
        dir->write("link.ini", QStringLiteral("[account]\njid = controller@localhost\npassword = %1\n"
                                              "host = 127.0.0.1\nport = %2\n%3")
                                   .arg(password)
                                   .arg(server->port())
                                   .arg(extra)
                                   .toUtf8());
    }

    // Attached link with application "app" connected to the robot; returns the stream id.
    QString connectToRobot()
    {
        // attach signs in, createApplication registers "app" on the link, and connectApplication
        // opens the stream to the robot's bare JID. The result is empty unless exactly one stream
        // is listed.
        writeAccount();
        link->attach(5);
        link->createApplication("app");
        link->connectApplication("app", server->jidOf("robot"));
        const auto ids = link->streams("app");
        return ids.size() == 1 ? ids.first() : QString();
    }

    // Empty when the robot has no stream on "app".
    QString robotStream() const { return robot->streams->streams("app").value(0); }

private slots:
    void init()
    {
        dir = std::make_unique<TempWorkDir>();
        server = std::make_unique<EmbeddedServer>();
        server->addAccount("controller", "secret");
        server->addAccount("robot", "secret");
        server->addAccount("visitor", "secret");
        QVERIFY(server->listen());
        robot = std::make_unique<XmppTestClient>();
        // The calls extension is installed before the robot signs in.
        robotCalls = callsOf(*robot);
        QVERIFY(robot->logIn(*server, "robot", "body"));
        robot->streams->registerApplication("app");
        link = std::make_unique<XmppCallLink>();
    }

    void cleanup()
    {
        link.reset();
        robot.reset();
        server.reset();
        dir.reset();
    }

    // clientRunning turns true as soon as link.ini is written, before attach. attach emits
    // AttachSuccess exactly once before it returns, which the count right after the call shows.
    void attachReportsSuccessBeforeReturning()
    {
        QVERIFY(!link->clientRunning());
        writeAccount();
        QVERIFY(link->clientRunning());
        QSignalSpy status(link.get(), &RobotLink::attachmentStatusChanged);
        link->attach(5);
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toInt(), int(RobotLink::AttachSuccess));
        // Losing the server later is status -1.
        server.reset();
        // The later loss of the server arrives through the event loop as AttachUnknown, and
        // application calls then throw.
        QVERIFY(status.wait(3000));
        QCOMPARE(status.last().first().toInt(), int(RobotLink::AttachUnknown));
        QVERIFY_EXCEPTION_THROWN(link->createApplication("app"), ELinkError);
    }

    // The controller releases the link from inside its handlers while attach or connect waits.
    void handlersMayReleaseTheLinkWhileItWaits()
    {
        writeAccount();
        // Ownership leaves the unique_ptr, because the handler deletes the link itself; otherwise
        // cleanup would delete it a second time.
        XmppCallLink* raw = link.release();
        connect(raw, &RobotLink::attachmentStatusChanged, this, [raw] { delete raw; });
        raw->attach(5); // returns after the handler ran

        // In the second part, the handler deletes the link while connectApplication is still
        // waiting, at the moment the robot's stream is listed. The applicationStreams emission
        // queued for that opening must then never be delivered.
        link = std::make_unique<XmppCallLink>();
        link->attach(5);
        link->createApplication("app");
        raw = link.release();
        bool streamsEvent = false;
        connect(raw, &RobotLink::applicationConnecting, this, [raw](const QString&, const QStringList& users) {
            if (!users.isEmpty() && raw->streams("app").size() == 1)
                delete raw;
        });
        connect(raw, &RobotLink::applicationStreams, this, [&] { streamsEvent = true; });
        raw->connectApplication("app", server->jidOf("robot"));
        QTest::qWait(50);
        QVERIFY(!streamsEvent); // dropped with the link
    }

    // Only a server that accepts the TCP connection and never answers should cost the full attach
    // timeout. A wrong password, a closed port or a server without TLS must fail at once.
    void attachFailsFastOnRefusalAndSlowOnTimeout_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("slow");
        QTest::newRow("bad password") << "password" << false;
        QTest::newRow("closed port") << "port" << false;
        QTest::newRow("no TLS at the server") << "tls" << false;
        QTest::newRow("server that never answers") << "silent" << true;
    }

    void attachFailsFastOnRefusalAndSlowOnTimeout()
    {
        QFETCH(QString, fault);
        QFETCH(bool, slow);
        // Listening is enough for the kernel to complete TCP connections, but nothing is ever
        // written back, so the client waits for its timeout.
        QTcpServer silent;
        if (fault == "password") {
            writeAccount("wrong");
        } else if (fault == "tls") {
            writeAccount("secret", "");
        } else {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            const quint16 port = silent.serverPort();
            // Closing frees the port again, so the connection attempt is refused at once.
            if (fault == "port")
                silent.close();
            dir->write("link.ini", QStringLiteral("jid=controller@localhost\npassword=secret\nhost=127.0.0.1\n"
                                                  "port=%1\ntls=disabled\n")
                                       .arg(port)
                                       .toUtf8());
        }
        // With 5000 ms as the limit, finishing under 2000 ms shows that the failure came from the
        // refusal and not from the timeout. The silent case uses 300 ms to keep the test short.
        link->setAttachTimeout(slow ? 300 : 5000);
        QSignalSpy status(link.get(), &RobotLink::attachmentStatusChanged);
        QElapsedTimer took;
        took.start();
        QVERIFY_EXCEPTION_THROWN(link->attach(5), ELinkError);
        if (slow)
            QVERIFY(took.elapsed() >= 300);
        else
            QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QTest::qWait(20);
        // A failed attach emits no attachment status, not even shortly after it throws.
        QVERIFY(status.isEmpty());
    }

    // Each problem names the key and what is wrong with it; the attach throws exactly that.
    void accountRules_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("problem"); // empty: the account is valid
        QTest::newRow("TLS by default") << "jid=a@example.org\npassword=p"
                                        << "";
        QTest::newRow("TLS required remote") << "jid=a@example.org\npassword=p\nhost=xmpp.example.org\ntls=required"
                                             << "";
        QTest::newRow("no TLS on 127.0.0.1") << "jid=a@localhost\npassword=p\nhost=127.0.0.1\ntls=disabled"
                                             << "";
        QTest::newRow("no TLS on localhost") << "jid=a@localhost\npassword=p\ntls=disabled"
                                             << "";
        QTest::newRow("no TLS on ::1") << "jid=a@localhost\npassword=p\nhost=::1\ntls=disabled"
                                       << "";
        QTest::newRow("no TLS remote") << "jid=a@example.org\npassword=p\ntls=disabled"
                                       << "link.ini: tls = disabled is allowed only for a server on this computer, "
                                          "not host \"example.org\"";
        QTest::newRow("no TLS on a LAN address")
            << "jid=a@localhost\npassword=p\nhost=192.168.1.2\ntls=disabled"
            << "link.ini: tls = disabled is allowed only for a server on this computer, not host \"192.168.1.2\"";
        QTest::newRow("unknown TLS value") << "jid=a@localhost\npassword=p\ntls=maybe"
                                           << "link.ini: tls \"maybe\" must be required or disabled";
        QTest::newRow("port too big") << "jid=a@localhost\npassword=p\nport=70000"
                                      << "link.ini: port \"70000\" is not a port number (1 to 65535)";
        QTest::newRow("port not a number") << "jid=a@localhost\npassword=p\nport=abc"
                                           << "link.ini: port \"abc\" is not a port number (1 to 65535)";
        // A quoted value longer than 40 characters is cut to 40 and followed by "...": 60 nines
        // show as 40 nines.
        QTest::newRow("long value cut") << "jid=a@localhost\npassword=p\nport=" + QString(60, '9')
                                        << "link.ini: port \"" + QString(40, '9') +
                                               "...\" is not a port number (1 to 65535)";
        QTest::newRow("no user in jid") << "jid=localhost\npassword=p"
                                        << "link.ini: jid \"localhost\" is not an account (user@server)";
        QTest::newRow("no password") << "jid=a@localhost\npassword="
                                     << "link.ini: password is missing";
        QTest::newRow("plain calls taken") << "jid=a@localhost\npassword=p\nmedia_encryption = optional"
                                           << "";
        QTest::newRow("unknown media encryption")
            << "jid=a@localhost\npassword=p\nmedia_encryption = off"
            << "link.ini: media_encryption \"off\" must be required or optional";
    }

    void accountRules()
    {
        QFETCH(QString, file);
        QFETCH(QString, problem);
        dir->write("link.ini", file.toUtf8());
        LinkAccount account;
        QString error;
        // load returns true exactly when the file is valid. plainCallsTaken must be true only for
        // the row with media_encryption = optional.
        QCOMPARE(LinkAccount::load("link.ini", &account, &error), problem.isEmpty());
        QCOMPARE(account.plainCallsTaken, file.contains("media_encryption = optional"));
        if (!problem.isEmpty()) {
            QCOMPARE(error, problem);
            // The short timeout bounds the test if attach were to try to connect. A rejected
            // account must throw ELinkAccountError with the same text that load gave.
            link->setAttachTimeout(200);
            try {
                link->attach(5);
                QFAIL("attach should refuse the account");
            } catch (const ELinkAccountError& e) {
                QCOMPARE(QString::fromStdString(e.what()), error);
            }
        }
    }

    // ca_file and pin_sha256 are read and checked like every key; a problem names the key.
    void trustKeys_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("problem"); // empty: the account is valid
        // 32 bytes, the length of a SHA-256, in base64, which is the form pin_sha256 accepts.
        const QString pin = QString::fromLatin1(QByteArray(32, '\x5a').toBase64());
        QTest::newRow("ca_file") << "ca_file = ca.pem"
                                 << "";
        QTest::newRow("ca_file, full path") << "ca_file = DIR/ca.pem"
                                            << "";
        QTest::newRow("pin") << "pin_sha256 = " + pin << "";
        QTest::newRow("both") << "ca_file = ca.pem\npin_sha256 = " + pin << "";
        QTest::newRow("ca_file missing") << "ca_file = nowhere.pem"
                                         << "link.ini: ca_file \"nowhere.pem\" does not exist";
        QTest::newRow("ca_file a folder") << "ca_file = sub"
                                          << "link.ini: ca_file \"sub\" cannot be read";
        QTest::newRow("ca_file empty") << "ca_file = empty.pem"
                                       << "link.ini: ca_file \"empty.pem\" holds no PEM certificate";
        QTest::newRow("ca_file not PEM") << "ca_file = link.ini"
                                         << "link.ini: ca_file \"link.ini\" holds no PEM certificate";
        QTest::newRow("ca_file without TLS") << "ca_file = ca.pem\ntls = disabled"
                                             << "link.ini: ca_file is set, but tls = disabled: it needs tls = required";
        QTest::newRow("pin not base64") << "pin_sha256 = not*base64"
                                        << "link.ini: pin_sha256 \"not*base64\" is not the base64 of a SHA-256 "
                                           "(32 bytes)";
        QTest::newRow("pin too short") << "pin_sha256 = " + QString::fromLatin1(QByteArray(20, 'x').toBase64())
                                       << "link.ini: pin_sha256 \"" +
                                              QString::fromLatin1(QByteArray(20, 'x').toBase64()) +
                                              "\" is not the base64 of a SHA-256 (32 bytes)";
        QTest::newRow("pin as hex") << "pin_sha256 = " + QString(64, 'a')
                                    << "link.ini: pin_sha256 \"" + QString(40, 'a') +
                                           "...\" is not the base64 of a SHA-256 (32 bytes)";
        QTest::newRow("pin without TLS") << "pin_sha256 = " + pin + "\ntls = disabled"
                                         << "link.ini: pin_sha256 is set, but tls = disabled: it needs tls = required";
    }

    void trustKeys()
    {
        QFETCH(QString, lines);
        QFETCH(QString, problem);
        // Every row can rely on a readable PEM file, an empty file, a subdirectory, and link.ini
        // itself as a file that is not PEM.
        dir->write("ca.pem", TestCertificate);
        dir->write("empty.pem", "");
        QVERIFY(QDir(dir->path()).mkpath("sub"));
        // "DIR" becomes the absolute path of the temporary directory, to test a full path beside
        // the relative one.
        lines.replace("DIR", dir->path());
        dir->write("link.ini", ("jid = a@localhost\npassword = p\nhost = 127.0.0.1\n" + lines + "\n").toUtf8());
        LinkAccount account;
        QString error;
        QCOMPARE(LinkAccount::load("link.ini", &account, &error), problem.isEmpty());
        if (!problem.isEmpty()) {
            QCOMPARE(error, problem);
            return;
        }
        if (lines.contains("ca_file")) {
            // Relative and absolute ca_file values both end up as the absolute path of ca.pem,
            // loaded as one certificate whose common name is example.org.
            QCOMPARE(account.caFile, dir->path() + "/ca.pem");
            QCOMPARE(account.caCertificates.size(), 1);
            QCOMPARE(account.caCertificates.first().subjectInfo(QSslCertificate::CommonName).value(0),
                     QString("example.org"));
        } else {
            QVERIFY(account.caCertificates.isEmpty());
        }
        // pinSha256 holds the 32 decoded bytes when a pin is given, and is empty otherwise.
        QCOMPARE(account.pinSha256.size(), lines.contains("pin_sha256") ? 32 : 0);
    }

    // QXmpp 1.4 answers an iq:auth result (XEP-0078) by sending the user name and password,
    // whenever it comes; and it takes an IQ result without an id, or a stream management answer,
    // for a finished sign-in. A server that sends any of these before STARTTLS gets nothing: no
    // password, no sign-in.
    void noPasswordLeavesBeforeTls_data()
    {
        // The header variants are a 1.0 stream header and one without a version (pre-1.0). The
        // features offer STARTTLS as required. Each row places one of the early stanzas before or
        // after the features.
        QTest::addColumn<QByteArray>("reply");
        const QByteArray header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                  "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' "
                                  "version='1.0'>";
        const QByteArray oldHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                     "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost'>";
        const QByteArray startTls = "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                                    "</starttls></stream:features>";
        const QByteArray iqAuthPlain = "<iq type='result' id='auth1'><query xmlns='jabber:iq:auth'><username/>"
                                       "<password/><resource/></query></iq>";
        const QByteArray iqAuthDigest = "<iq type='result' id='auth1'><query xmlns='jabber:iq:auth'><username/>"
                                        "<digest/><resource/></query></iq>";
        QTest::newRow("iq:auth result before the features") << header + iqAuthPlain + startTls;
        QTest::newRow("iq:auth result after the features") << header + startTls + iqAuthPlain;
        QTest::newRow("iq:auth digest") << header + iqAuthDigest + startTls;
        QTest::newRow("pre-1.0 stream and iq:auth") << oldHeader + iqAuthPlain;
        QTest::newRow("IQ result without id") << header + "<iq type='result'/>" + startTls;
        QTest::newRow("stream management enabled") << header + "<enabled xmlns='urn:xmpp:sm:3'/>" + startTls;
        QTest::newRow("a message") << header + "<message from='robot@localhost'><body>hi</body></message>" + startTls;
    }

    void noPasswordLeavesBeforeTls()
    {
        QFETCH(QByteArray, reply);
        // The fake server sends the whole script at once, as soon as it sees the client's stream
        // header.
        ScriptedServer fake;
        fake.reply = reply;
        QVERIFY(fake.listen());
        const QByteArray password = "Pw-7d1e4c9a";
        dir->write("link.ini", QStringLiteral("jid = controller@localhost\npassword = %1\nhost = 127.0.0.1\n"
                                              "port = %2\ntls = required\n")
                                   .arg(QString::fromLatin1(password))
                                   .arg(fake.listener.serverPort())
                                   .toUtf8());
        link->setAttachTimeout(3000);
        QSignalSpy status(link.get(), &RobotLink::attachmentStatusChanged);
        QString failure;
        try {
            link->attach(5);
        } catch (const ELinkError& e) {
            failure = QString::fromStdString(e.what());
        }
        // The wait catches anything the client sends after attach has thrown.
        QTest::qWait(100); // anything written late is caught as well
        QVERIFY(fake.replied);
        // The error names the server's address and port and ends with the TLS requirement.
        QVERIFY2(
            failure.startsWith(
                QStringLiteral("Cannot sign in to 127.0.0.1:%1: the server sent ").arg(fake.listener.serverPort())),
            qPrintable(failure));
        QVERIFY2(failure.endsWith(" before TLS was set up (TLS required)"), qPrintable(failure));
        // A refused sign-in emits no attachment status.
        QVERIFY(status.isEmpty());
        // The client's configuration must keep non-SASL authentication switched off.
        QVERIFY(!link->client().configuration().useNonSASLAuthentication());
        // The password, the iq:auth namespace and the SASL namespace must never appear in anything
        // the client wrote to the fake server.
        QVERIFY2(!fake.written.contains(password), fake.written.constData());
        QVERIFY2(!fake.written.contains("jabber:iq:auth"), fake.written.constData());
        QVERIFY2(!fake.written.contains("urn:ietf:params:xml:ns:xmpp-sasl"), fake.written.constData());
    }

    void readableByOthers()
    {
        dir->write("link.ini", "jid=a@localhost\npassword=p\n");
        // With owner-only permissions the file is not readable by others. With group read it is. A
        // file that does not exist reports false.
        QVERIFY(QFile::setPermissions("link.ini", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!LinkAccount::readableByOthers("link.ini"));
        QVERIFY(QFile::setPermissions("link.ini", QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QVERIFY(LinkAccount::readableByOthers("link.ini"));
        QVERIFY(!LinkAccount::readableByOthers("missing.ini"));
    }

    void accountKeepsCommasAndDefaults()
    {
        // The line starting with ";" is a comment. The password keeps its comma, semicolon and
        // equals sign as literal text.
        dir->write("link.ini", "; the link's account\njid = op@example.org\npassword = a,b;c=d\n");
        LinkAccount account;
        QString error;
        QVERIFY(LinkAccount::load("link.ini", &account, &error));
        QCOMPARE(account.password, QString("a,b;c=d"));
        QVERIFY(account.hosts.isEmpty());
        // With no host given, servers() holds one empty entry, meaning the domain's SRV records
        // are used. The port defaults to 5222 and TLS to required.
        QCOMPARE(account.servers(), QStringList{QString()}); // the domain's SRV records
        QCOMPARE(account.port, quint16(5222));
        QVERIFY(account.tls);
    }

    // `host` names one server or the nodes of a cluster, tried in order.
    void hostLists_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QStringList>("servers"); // empty: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("one server") << QByteArray("jid=op@example.org\nhost=xmpp.example.org\n")
                                    << QStringList{"xmpp.example.org"} << "";
        QTest::newRow("two nodes") << QByteArray("jid=op@example.org\nhost = 10.77.0.1 , 10.77.0.2\n")
                                   << QStringList{"10.77.0.1", "10.77.0.2"} << "";
        QTest::newRow("no host, a domain on this computer")
            << QByteArray("jid=op@localhost\ntls=disabled\n") << QStringList{"localhost"} << "";
        QTest::newRow("an empty entry") << QByteArray("jid=op@example.org\nhost=a.example.org,,b.example.org\n")
                                        << QStringList{} << "host";
        QTest::newRow("no TLS, one node elsewhere")
            << QByteArray("jid=op@localhost\nhost=127.0.0.1, 10.77.0.2\ntls=disabled\n") << QStringList{} << "tls";
        QTest::newRow("no TLS, no host, a domain elsewhere")
            << QByteArray("jid=op@example.org\ntls=disabled\n") << QStringList{} << "example.org";
    }
    void hostLists()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QStringList, servers);
        QFETCH(QString, error);
        dir->write("link.ini", lines + "password=p\n");
        LinkAccount account;
        QString why;
        QCOMPARE(LinkAccount::load("link.ini", &account, &why), !servers.isEmpty());
        if (servers.isEmpty())
            QVERIFY2(why.contains(error), qPrintable(why));
        else
            QCOMPARE(account.servers(), servers);
    }

    // Each node in turn until one takes the account, the status naming each; a node that refuses
    // the account ends the search, as the others keep the same accounts.
    void signInTriesEveryNode_data()
    {
        QTest::addColumn<QString>("hosts");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("tried");
        QTest::addColumn<bool>("signedIn");
        // 127.0.0.2 and .3 are on this computer, but nothing listens there.
        QTest::newRow("the second node") << "127.0.0.2, 127.0.0.1"
                                         << "secret" << 2 << true;
        QTest::newRow("the first node") << "127.0.0.1, 127.0.0.2"
                                        << "secret" << 1 << true;
        QTest::newRow("no node") << "127.0.0.2, 127.0.0.3"
                                 << "secret" << 2 << false;
        QTest::newRow("the account refused") << "127.0.0.1, 127.0.0.1"
                                             << "wrong" << 1 << false;
    }
    void signInTriesEveryNode()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, password);
        QFETCH(int, tried);
        QFETCH(bool, signedIn);
        dir->write("link.ini", QStringLiteral("jid = controller@localhost\npassword = %1\nhost = %2\nport = %3\n"
                                              "tls = disabled\n")
                                   .arg(password, hosts)
                                   .arg(server->port())
                                   .toUtf8());
        QStringList named;
        // Records each node in the order attach tries it.
        connect(link.get(), &RobotLink::connectingToServer, this, [&](const QString& s) { named << s; });
        QString failure;
        try {
            link->attach(5);
        } catch (const ELinkError& e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure.isEmpty(), signedIn);
        QStringList expected;
        for (const QString& host : hosts.split(','))
            expected << host.trimmed() + ':' + QString::number(server->port());
        // The nodes named are exactly the first `tried` nodes of the list. When sign-in fails,
        // each of them must appear in the error.
        QCOMPARE(named, expected.mid(0, tried));
        if (!signedIn)
            for (const QString& node : named)
                QVERIFY2(failure.contains(node), qPrintable(failure));
    }

    void streamsCarryTextsBothWays()
    {
        QSignalSpy connecting(link.get(), &RobotLink::applicationConnecting);
        QSignalSpy streamsChanged(link.get(), &RobotLink::applicationStreams);
        const QString id = connectToRobot();
        QVERIFY(!id.isEmpty());
        // Events come through the event loop, after the stream is listed.
        QVERIFY(QTest::qWaitFor([&] { return !streamsChanged.isEmpty(); }, 3000));
        // applicationConnecting carries the list of users at argument 1, here the robot's bare
        // JID.
        QCOMPARE(connecting.last().at(1).toStringList(), QStringList{server->jidOf("robot")});
        QCOMPARE(streamsChanged.last().at(1).value<QList<QString>>(), QList<QString>{id});

        link->writeStream("app", id, "U:user:pw:1.66:50:3");
        // The robot's stream id is read each time, since the robot lists its own id for the
        // stream.
        QVERIFY(QTest::qWaitFor([&] { return robot->streams->pendingCount("app", robotStream()) == 1; }, 3000));

        QSignalSpy receiving(link.get(), &RobotLink::applicationReceiving);
        const QStringList texts{"AUTH:1:99:1", "K\r\n1\r\n2", "", " <&> "};
        for (const QString& t : texts)
            QVERIFY(robot->streams->write("app", robotStream(), t));
        // One applicationReceiving per message, each naming the stream. readStream then returns
        // the texts in order: CR LF, empty text and markup come back unchanged.
        QVERIFY(QTest::qWaitFor([&] { return receiving.size() == texts.size(); }, 3000));
        for (const QString& t : texts) {
            QCOMPARE(receiving.first().at(1).value<QList<QString>>(), QList<QString>{id});
            receiving.removeFirst();
            QCOMPARE(link->readStream("app", id), t);
        }
        // Reading an empty stream throws, and writing to an unknown stream id throws.
        QVERIFY_EXCEPTION_THROWN(link->readStream("app", id), ELinkError);
        QVERIFY_EXCEPTION_THROWN(link->writeStream("app", "no-such-stream", "x"), ELinkError);
    }

    void datagramsAndASecondStream()
    {
        const QString first = connectToRobot();
        QSignalSpy datagram(link.get(), &RobotLink::applicationDatagram);
        QVERIFY(robot->streams->sendDatagram("app", robotStream(), "BUSY"));
        QVERIFY(datagram.wait(3000));
        // applicationDatagram gives the link's stream id at argument 1 and the text at argument 2.
        QCOMPARE(datagram.first().at(1).toString(), first);
        QCOMPARE(datagram.first().at(2).toString(), QString("BUSY"));

        // Another resource of the robot's account may open a stream: it is listed second, and
        // the connecting event (on which the program signs in) is not raised for it.
        XmppTestClient twin;
        QVERIFY(twin.logIn(*server, "robot", "twin"));
        twin.streams->registerApplication("app");
        QSignalSpy connecting(link.get(), &RobotLink::applicationConnecting);
        QSignalSpy streamsChanged(link.get(), &RobotLink::applicationStreams);
        twin.streams->connectTo("app", server->jidOf("controller"));
        QVERIFY(streamsChanged.wait(3000));
        // The twin's stream is listed after the first, and no connecting event is raised for it.
        const auto both = streamsChanged.last().at(1).value<QList<QString>>();
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.first(), first);
        QTest::qWait(20);
        QVERIFY(connecting.isEmpty());
        // What the controller does with it: "BUSY" and disconnect; stream 1 stays.
        link->writeStream("app", both.at(1), "BUSY");
        link->disconnectStream("app", both.at(1));
        // The twin sees its stream close, while the link keeps the robot's first stream.
        QVERIFY(QTest::qWaitFor([&] { return twin.streams->streams("app").isEmpty(); }, 3000));
        QCOMPARE(link->streams("app"), QList<QString>{first});
    }

    // The application takes streams from the account it connected to and from nobody else;
    // before it has connected, from nobody at all. Whoever is turned away gets no answer: not
    // even a refusal, which would carry the controller's full JID.
    void onlyTheConnectedAccountMayOpenAStream()
    {
        writeAccount();
        link->attach(5);
        const QString controllerJid = link->client().configuration().jid();
        XmppTestClient visitor;
        QVERIFY(visitor.logIn(*server, "visitor", "pc"));
        visitor.streams->registerApplication("app");
        // The short connect timeouts make each unanswered connect end within 400 ms instead of
        // waiting a longer default.
        robot->streams->setConnectTimeout(400);
        visitor.streams->setConnectTimeout(400);
        QStringList heard; // every stanza the visitor received
        // The logger is parented to the visitor's client and so is deleted with it. It turns every
        // received stanza into text for the search below.
        auto* logger = new QXmppLogger(&visitor.client);
        logger->setLoggingType(QXmppLogger::SignalLogging);
        logger->setMessageTypes(QXmppLogger::ReceivedMessage);
        connect(logger, &QXmppLogger::message, this,
                [&heard](QXmppLogger::MessageType, const QString& text) { heard << text; });
        visitor.client.setLogger(logger);
        // True only if the connect ended as Timeout with no stream opened. A refusal would fail
        // this check, and it would also reveal the controller's full JID.
        const auto unansweredConnect = [&](XmppTestClient& client) {
            QSignalSpy failed(client.streams, &XmppAppStreams::connectFailed);
            QSignalSpy opened(client.streams, &XmppAppStreams::streamOpened);
            client.streams->connectTo("app", server->jidOf("controller"));
            return failed.wait(3000) && opened.isEmpty() &&
                   failed.first().at(2).value<XmppAppStreams::ConnectFailure>() ==
                       XmppAppStreams::ConnectFailure::Timeout;
        };
        // No application yet, then one that serves nobody yet.
        QVERIFY(unansweredConnect(visitor));
        link->createApplication("app");
        QVERIFY(unansweredConnect(*robot));
        QVERIFY(unansweredConnect(visitor));
        QVERIFY2(!heard.join('\n').contains(controllerJid), qPrintable(heard.join('\n')));

        // After the connect, the robot's account is the only one accepted, even for a new stream
        // opened later.
        link->connectApplication("app", server->jidOf("robot"));
        const QString first = link->streams("app").value(0);
        QVERIFY(unansweredConnect(visitor));
        // The robot drops its stream and opens a new one, as after a change of network.
        QVERIFY(QTest::qWaitFor([&] { return !robotStream().isEmpty(); }, 3000));
        robot->streams->disconnectStream("app", robotStream());
        QVERIFY(QTest::qWaitFor([&] { return link->streams("app").isEmpty(); }, 3000));
        QSignalSpy connecting(link.get(), &RobotLink::applicationConnecting);
        robot->streams->connectTo("app", server->jidOf("controller"));
        QVERIFY(QTest::qWaitFor([&] { return link->streams("app").size() == 1; }, 3000));
        // The robot's new stream gets a new id and is taken without another connecting event.
        QVERIFY(link->streams("app").first() != first);
        QTest::qWait(20);
        QVERIFY(connecting.isEmpty());
        QVERIFY(unansweredConnect(visitor));
        QCOMPARE(link->streams("app").size(), 1);
        QVERIFY2(!heard.join('\n').contains(controllerJid), qPrintable(heard.join('\n')));
        // Signed out: the application is gone, and the robot's connect goes unanswered too.
        link->deleteApplication("app");
        QVERIFY(unansweredConnect(*robot));
    }

    void connectToAnAccountWithoutTheApplicationFails()
    {
        writeAccount();
        link->attach(5);
        link->createApplication("other");
        // The robot has no "other" application and refuses it, so connectApplication throws. The
        // "visitor" account has nobody signed in, so the connect times out after 200 ms and
        // throws. An application that was never created throws at once. None of them leaves a
        // stream.
        QVERIFY_EXCEPTION_THROWN(link->connectApplication("other", server->jidOf("robot")), ELinkError);
        link->appStreams().setConnectTimeout(200);
        QVERIFY_EXCEPTION_THROWN(link->connectApplication("other", server->jidOf("visitor")), ELinkError);
        QVERIFY_EXCEPTION_THROWN(link->connectApplication("missing", server->jidOf("robot")), ELinkError);
        QVERIFY(link->streams("other").isEmpty());
    }

    // A robot that writes and closes its stream at once: what it wrote is handed over, in
    // order, before the close is reported; afterwards nothing of that stream is left.
    void textsWrittenRightBeforeACloseComeFirst()
    {
        const QString id = connectToRobot();
        // Lets the reports of the stream's opening pass before the handlers are connected, so they
        // don't show up in events.
        QTest::qWait(50); // the opening's own reports
        // The handlers are tied to scope, which is destroyed when the test returns. The link lives
        // on until cleanup, so without scope it could call handlers whose captured locals are
        // gone.
        QObject scope;
        QStringList events;
        connect(link.get(), &RobotLink::applicationReceiving, &scope,
                [&](const QString& app, const QList<RobotLink::StreamId>& streams) {
                    try {
                        events << "read " + link->readStream(app, streams.value(0));
                    } catch (const ELinkError&) {
                        events << "read nothing";
                    }
                });
        connect(link.get(), &RobotLink::applicationStreams, &scope,
                [&](const QString&, const QList<RobotLink::StreamId>& streams) {
                    events << QString("streams %1").arg(streams.size());
                });
        QVERIFY(robot->streams->write("app", robotStream(), "UPERROR"));
        QVERIFY(robot->streams->write("app", robotStream(), "FC1"));
        robot->streams->disconnectStream("app", robotStream());
        // Both texts are handed over and read, in order, before the stream count drops to 0.
        QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"read UPERROR", "read FC1", "streams 0"}), 3000);
        // After the close no queued text of that stream remains, and reading it throws.
        QCOMPARE(link->appStreams().pendingCount("app", id), 0);
        QVERIFY_EXCEPTION_THROWN(link->readStream("app", id), ELinkError);
    }

    void droppedRobotChangesTheStreamCount()
    {
        // Short ping timing on the link, so the robot's disappearance is noticed quickly; the
        // robot sends no unavailable presence when destroyed.
        link->appStreams().setPingTiming(50, 300);
        const QString id = connectToRobot();
        QVERIFY(!id.isEmpty());
        QSignalSpy streamsChanged(link.get(), &RobotLink::applicationStreams);
        // The first applicationStreams comes from the opening itself and must be consumed before
        // the drop is awaited.
        QVERIFY(QTest::qWaitFor([&] { return streamsChanged.size() == 1; }, 3000)); // the opening
        robot.reset();
        QVERIFY(streamsChanged.wait(3000));
        QVERIFY(streamsChanged.last().at(1).value<QList<QString>>().isEmpty());
        QVERIFY(link->streams("app").isEmpty());
    }

    void robotsCallRingsIsAnsweredGetsVideoAndEnds()
    {
        // acceptCallsFrom names the one robot whose call is taken. The robot calls the
        // controller's full JID, taken from its stream's peer.
        connectToRobot();
        link->acceptCallsFrom(server->jidOf("robot"));
        QSignalSpy status(link.get(), &RobotLink::callStatusChanged);
        const QString controllerJid = robot->streams->peerJid("app", robotStream());
        QPointer<JingleCall> robotCall = placeCall(robotCalls, controllerJid);
        QVERIFY(robotCall);
        QVERIFY(status.wait(3000));
        // callStatusChanged carries the call id at argument 0 and the status at argument 1. The
        // first status is CallRinging.
        const int id = status.first().at(0).toInt();
        QCOMPARE(status.first().at(1).toInt(), int(RobotLink::CallRinging));
        QCOMPARE(link->activeCalls(), QList<int>{id});
        QCOMPARE(link->callPartnerHandle(id), server->jidOf("robot"));
        // The display name is the local part of the partner's bare JID.
        QCOMPARE(link->callPartnerDisplayName(id), QString("robot"));
        QCOMPARE(link->videoStatus(id), 0);
        // Video can start only once a call is in progress.
        QVERIFY_EXCEPTION_THROWN(link->startVideo(id), ELinkError); // not yet in progress

        link->answerCall(id);
        QVERIFY(QTest::qWaitFor([&] { return status.last().at(1).toInt() == RobotLink::CallInProgress; }, 5000));
        link->startVideo(id);
        // A call that brings no pictures is not running video.
        QTest::qWait(500);
        // The robot sends audio only, so videoStatus stays 0 after startVideo.
        QCOMPARE(link->videoStatus(id), 0);

        // The handlers of the end still know whose call it was; after them nothing of it stays.
        QString partnerAtEnd;
        // At CallFinished the handler can still ask for the partner; once the handlers have run,
        // the record is gone, callRecordCount is 0 and the id throws.
        connect(link.get(), &RobotLink::callStatusChanged, this, [&](RobotLink::CallId call, int s) {
            if (call == id && s == RobotLink::CallFinished)
                partnerAtEnd = link->callPartnerHandle(call);
        });
        robotCall->hangup();
        QVERIFY(QTest::qWaitFor([&] { return status.last().at(1).toInt() == RobotLink::CallFinished; }, 5000));
        QVERIFY(link->activeCalls().isEmpty());
        QCOMPARE(partnerAtEnd, server->jidOf("robot"));
        QCOMPARE(link->callRecordCount(), 0);
        QVERIFY_EXCEPTION_THROWN(link->videoStatus(id), ELinkError);
        QVERIFY_EXCEPTION_THROWN(link->finishCall(id), ELinkError);
    }

    void callEndingReasonGivesTheStatus_data()
    {
        // Each row maps the reason in the robot's session-terminate to the final status: decline
        // gives CallRefused, busy gives CallBusy, failed transport gives CallFailed, success gives
        // CallFinished.
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("status");
        QTest::newRow("declined") << int(QXmppJingleIq::Reason::Decline) << int(RobotLink::CallRefused);
        QTest::newRow("busy") << int(QXmppJingleIq::Reason::Busy) << int(RobotLink::CallBusy);
        QTest::newRow("transport failed") << int(QXmppJingleIq::Reason::FailedTransport) << int(RobotLink::CallFailed);
        QTest::newRow("success") << int(QXmppJingleIq::Reason::Success) << int(RobotLink::CallFinished);
    }

    void callEndingReasonGivesTheStatus()
    {
        QFETCH(int, reason);
        QFETCH(int, status);
        connectToRobot();
        link->acceptCallsFrom(server->jidOf("robot"));
        QSignalSpy statuses(link.get(), &RobotLink::callStatusChanged);
        const QString controllerJid = robot->streams->peerJid("app", robotStream());
        QPointer<JingleCall> robotCall = placeCall(robotCalls, controllerJid);
        QVERIFY(statuses.wait(3000));
        const int id = statuses.first().at(0).toInt();
        // The robot ends the session with a reason of its choosing.
        QXmppJingleIq terminate;
        terminate.setType(QXmppIq::Set);
        terminate.setTo(controllerJid);
        terminate.setAction(QXmppJingleIq::SessionTerminate);
        terminate.setSid(robotCall->sid());
        terminate.reason().setType(QXmppJingleIq::Reason::Type(reason));
        QVERIFY(robot->client.sendPacket(terminate));
        QVERIFY(QTest::qWaitFor([&] { return link->activeCalls().isEmpty(); }, 3000));
        // Gives the last status emission time to arrive after activeCalls has become empty.
        QTest::qWait(10);
        QCOMPARE(statuses.last().at(0).toInt(), id);
        QCOMPARE(statuses.last().at(1).toInt(), status);
    }

    void finishingARingingCallEndsIt()
    {
        connectToRobot();
        link->acceptCallsFrom(server->jidOf("robot"));
        QSignalSpy status(link.get(), &RobotLink::callStatusChanged);
        QPointer<JingleCall> robotCall = placeCall(robotCalls, robot->streams->peerJid("app", robotStream()));
        QVERIFY(status.wait(3000));
        const int id = status.first().at(0).toInt();
        // finishCall on a call that is still ringing ends it on both sides: the link reports
        // CallFinished and the robot's call reaches Ended.
        link->finishCall(id);
        QVERIFY(QTest::qWaitFor([&] { return status.last().at(1).toInt() == RobotLink::CallFinished; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return robotCall->state() == JingleCall::State::Ended; }, 3000));
        QVERIFY(link->activeCalls().isEmpty());
    }

    // Only the robot whose call is expected gets a call: anyone else, or the robot out of turn,
    // is turned away before a call object, pipeline, ringing or candidate exists for it.
    void callsNobodyExpectsAreDeclinedBeforeAnything_data()
    {
        // In all four rows the unexpected call ends with a terminate and nothing else. The robot's
        // second call while its first is up ends as "busy"; every other row ends as "decline". An
        // empty expected value means nobody's call is expected.
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("robotCallUp");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a stranger") << "visitor"
                                    << "robot" << false << "decline";
        QTest::newRow("the robot before its call is expected") << "robot"
                                                               << "" << false << "decline";
        QTest::newRow("the robot's second call") << "robot"
                                                 << "robot" << true << "busy";
        QTest::newRow("a stranger while the robot's call is up") << "visitor"
                                                                 << "robot" << true << "decline";
    }
    void callsNobodyExpectsAreDeclinedBeforeAnything()
    {
        QFETCH(QString, caller);
        QFETCH(QString, expected);
        QFETCH(bool, robotCallUp);
        QFETCH(QString, reason);
        QStringList logged;
        link->setMediaLog([&](const QString& line) { logged << line; });
        connectToRobot();
        link->acceptCallsFrom(expected.isEmpty() ? QString() : server->jidOf(expected));
        const QString controllerJid = robot->streams->peerJid("app", robotStream());
        QSignalSpy status(link.get(), &RobotLink::callStatusChanged);
        // When the robot's call is up, its ringing status is consumed first; eventsBefore then
        // shows that the declined call added none.
        if (robotCallUp) {
            QVERIFY(placeCall(robotCalls, controllerJid));
            QVERIFY(status.wait(3000));
        }
        const int eventsBefore = status.size();

        XmppTestClient visitor;
        JingleCalls* visitorCalls = callsOf(visitor);
        // The visitor signs in only when it is the caller; its calls extension is installed either
        // way.
        if (caller == QLatin1String("visitor"))
            QVERIFY(visitor.logIn(*server, "visitor", "home"));
        XmppTestClient& from = caller == QLatin1String("visitor") ? visitor : *robot;
        JingleCalls* calls = caller == QLatin1String("visitor") ? visitorCalls : robotCalls;
        // The watch goes first among the caller's extensions, so it records every Jingle request
        // the caller receives.
        auto* watch = new JingleWatch;
        from.client.insertExtension(0, watch);

        QPointer<JingleCall> call = placeCall(calls, controllerJid);
        QVERIFY(call);
        QVERIFY(QTest::qWaitFor([&] { return call->state() == JingleCall::State::Ended; }, 3000));
        QCOMPARE(watch->reasons, QStringList{reason});
        // Nothing but the terminate came back for that session: no ringing, no answer, no candidates.
        QCOMPARE(watch->requests.filter(call->sid()), QStringList{call->sid() + " session-terminate"});
        QTest::qWait(50);
        QCOMPARE(status.size(), eventsBefore);
        // Only the robot's accepted call, if any, leaves a record and a JingleCall object. The
        // declined call counts once in declinedCalls, and the media log gets one line naming the
        // caller.
        QCOMPARE(link->callRecordCount(), robotCallUp ? 1 : 0);
        QCOMPARE(link->jingle().findChildren<JingleCall*>().size(), robotCallUp ? 1 : 0);
        QCOMPARE(link->declinedCalls(), 1);
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().contains(server->jidOf(caller)), qPrintable(logged.first()));
    }

    // A stranger calling over and over: each call is declined, nothing of them stays, and the log
    // hears of the caller once.
    void manyStrangerCallsLeaveNothingBehind()
    {
        QStringList logged;
        link->setMediaLog([&](const QString& line) { logged << line; });
        connectToRobot();
        link->acceptCallsFrom(server->jidOf("robot"));
        const QString controllerJid = robot->streams->peerJid("app", robotStream());
        QSignalSpy status(link.get(), &RobotLink::callStatusChanged);
        XmppTestClient visitor;
        auto* watch = new JingleWatch;
        visitor.client.insertExtension(0, watch);
        QVERIFY(visitor.logIn(*server, "visitor", "home"));

        // Builds session-initiate offers by hand, each with its own sid "stranger-N", an Opus
        // payload and ICE credentials. It then waits until the watch has counted first + count
        // terminates in total, since the watch keeps its counts across calls.
        const auto callMany = [&](int first, int count) -> bool {
            for (int i = first; i < first + count; ++i) {
                QXmppJingleIq offer;
                offer.setType(QXmppIq::Set);
                offer.setTo(controllerJid);
                offer.setAction(QXmppJingleIq::SessionInitiate);
                offer.setSid(QStringLiteral("stranger-%1").arg(i));
                offer.setInitiator(visitor.jid());
                QXmppJingleIq::Content content;
                content.setCreator(QStringLiteral("initiator"));
                content.setName(QStringLiteral("voice"));
                content.setDescriptionMedia(QStringLiteral("audio"));
                QXmppJinglePayloadType opus;
                opus.setId(96);
                opus.setName(QStringLiteral("opus"));
                opus.setClockrate(48000);
                opus.setChannels(2);
                content.addPayloadType(opus);
                content.setTransportUser(QStringLiteral("ufrag"));
                content.setTransportPassword(QStringLiteral("0123456789abcdefghijkl"));
                offer.addContent(content);
                if (!visitor.client.sendPacket(offer))
                    return false;
            }
            return QTest::qWaitFor([&] { return watch->count("session-terminate") == first + count; }, 20000);
        };
        // The first 20 calls warm up allocations. Resident memory is then measured around 200 more
        // calls.
        QVERIFY(callMany(0, 20));
        const qint64 before = residentKb();
        QVERIFY(callMany(20, 200));
        const qint64 grownKb = residentKb() - before;
        // All 220 calls are declined; none rang, was accepted or exchanged candidates.
        QCOMPARE(watch->reasons.count(QStringLiteral("decline")), 220);
        QCOMPARE(watch->count("session-info"), 0);
        QCOMPARE(watch->count("session-accept"), 0);
        QCOMPARE(watch->count("transport-info"), 0);
        QVERIFY(status.isEmpty());
        QCOMPARE(link->callRecordCount(), 0);
        QVERIFY(link->jingle().findChildren<JingleCall*>().isEmpty());
        QCOMPARE(logged.size(), 1);
#ifndef VELMORA_MEMORY_QUARANTINED
        // Resident memory may grow by less than 2048 kB over 200 declined calls. Under
        // AddressSanitizer this check is skipped, because freed memory stays in quarantine.
        QVERIFY2(grownKb < 2048, qPrintable(QStringLiteral("grew by %1 kB").arg(grownKb)));
#else
        Q_UNUSED(grownKb)
#endif
    }
};

// Runs the test with a QCoreApplication event loop and no GUI.
QTEST_GUILESS_MAIN(tst_XmppLink)
#include "tst_XmppLink.moc"
