// velmorabot-sim: a simulated VelmoraBot that a controller can sign in to and drive.

#include "core/Clock.h"
#include "link/EmbeddedServer.h"
#include "media/MediaSession.h"
#include "sim/CallMedia.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmppUtils.h>

#include <cstdio>
#include <optional>

namespace {

// A single stream on stderr, built on first use, carries every status and error line; Qt::endl
// flushes each one.
QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Prints the message with the program's prefix and exits with status 2; the parsers rely on it
// never returning, so their final return runs only on good input.
[[noreturn]] void fail(const QString& message)
{
    err() << "velmorabot-sim: " << message << Qt::endl;
    std::exit(2);
}

struct Credentials
{
    QString jid;
    QString password;
};

// "JID:PASSWORD": an address holds no colon, a password may.
Credentials parseCredentials(const QString& option, const QString& value)
{
    const int colon = value.indexOf(QLatin1Char(':'));
    // colon <= 0 rejects both a missing colon (-1) and an empty address (0), and the address part
    // must hold an @: "r@host:pa:ss" gives address "r@host" and password "pa:ss".
    if (colon <= 0 || !value.left(colon).contains(QLatin1Char('@')))
        fail(QStringLiteral("--%1 wants JID:PASSWORD, got \"%2\"").arg(option, value));
    return {value.left(colon), value.mid(colon + 1)};
}

// "NAME:PASSWORD:ADMIN" with ADMIN 1 or 0; the password may hold colons.
RobotBrain::User parseUser(const QString& value)
{
    // The first colon ends the name and the last starts the flag, so the password is everything
    // between: "ann:se:cret:1" gives name "ann", password "se:cret" and admin. A single colon
    // makes first equal last and is refused; "ann::0" passes with an empty password.
    const int first = value.indexOf(QLatin1Char(':'));
    const int last = value.lastIndexOf(QLatin1Char(':'));
    const QString admin = value.mid(last + 1);
    if (first <= 0 || last == first || (admin != QLatin1String("1") && admin != QLatin1String("0")))
        fail(QStringLiteral("--user wants NAME:PASSWORD:ADMIN with ADMIN 1 or 0, got \"%1\"").arg(value));
    return {value.left(first), value.mid(first + 1, last - first - 1), admin == QLatin1String("1")};
}

quint16 parsePort(const QString& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt fails on signs and letters; 0 and anything above 65535 are refused as well.
    if (!ok || port == 0 || port > 65535)
        fail(QStringLiteral("not a port: \"%1\"").arg(text));
    return static_cast<quint16>(port);
}

// The picture a camera-less robot sends for a snapshot: colour bars and a frame.
QByteArray testPattern()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    const QList<QColor> bars{Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
    // Seven bars of 1280 / 7 + 1 = 183 pixels cover 1281 pixels, so the last is clipped rather
    // than leaving a gap; they fill the top 540 rows and a dark strip fills the rest.
    const int width = image.width() / bars.size() + 1;
    for (int i = 0; i < bars.size(); ++i)
        painter.fillRect(i * width, 0, width, image.height() * 3 / 4, bars[i]);
    painter.fillRect(0, image.height() * 3 / 4, image.width(), image.height() / 4, QColor(30, 30, 40));
    painter.setPen(QPen(Qt::black, 8));
    // An 8-pixel pen centred on a rectangle inset by 4 reaches exactly to the image edge.
    painter.drawRect(image.rect().adjusted(4, 4, -4, -4));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG bytes go into the byte array through the buffer and are returned as the snapshot
    // contents.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

int main(int argc, char* argv[])
{
    // The camera writes text into its pictures, which takes a GUI application; it needs no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be in place before this constructor reads it; a value the user
    // set is left alone.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmorabot-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated VelmoraBot robot for the VelmoraBot Controller.\nSee velmorabot-sim(1)."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serve(QStringLiteral("serve"),
                                   QStringLiteral("Host an XMPP server on 127.0.0.1:PORT and log the robot in there."),
                                   QStringLiteral("PORT"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Log in to the XMPP server at HOST:PORT, or to the first of a "
                                                   "cluster's nodes HOST:PORT,HOST:PORT... that takes the robot "
                                                   "(the next one when its node is lost)."),
                                    QStringLiteral("HOST:PORT"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"),
                                    QStringLiteral("Trust the server certificates this authority (PEM) signed, as "
                                                   "the controller's ca_file does."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption robot(QStringLiteral("robot"), QStringLiteral("The robot's XMPP account."),
                                   QStringLiteral("JID:PASSWORD"));
    const QCommandLineOption account(QStringLiteral("account"),
                                     QStringLiteral("A further account of the hosted server (repeatable)."),
                                     QStringLiteral("JID:PASSWORD"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("A robot user; ADMIN is 1 or 0 (repeatable)."),
                                  QStringLiteral("NAME:PASSWORD:ADMIN"));
    const QCommandLineOption appName(QStringLiteral("app"),
                                     QStringLiteral("Application name (default: the robot's bare JID)."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Configuration code sent at sign-in (default x1x2ffA01)."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption caps(QStringLiteral("caps"),
                                  QStringLiteral("Capability flags in hexadecimal, or \"none\" (default E0)."),
                                  QStringLiteral("HEX"));
    const QCommandLineOption maxSpeed(QStringLiteral("max-speed"), QStringLiteral("Maximum speed in percent."),
                                      QStringLiteral("N"));
    const QCommandLineOption noViews(QStringLiteral("no-views"),
                                     QStringLiteral("Report that the Drive/Main view buttons do not apply."));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append every received text and the robot's actions to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Misbehave (repeatable): %1.").arg(RobotBrain::faultNames().join(QStringLiteral(", "))),
        QStringLiteral("NAME"));
    const QCommandLineOption snapshot(QStringLiteral("snapshot"),
                                      QStringLiteral("Picture file sent for a snapshot (default: a test pattern)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption sendSecurity(
        QStringLiteral("send-security-after-auth"),
        QStringLiteral("Send the security settings unasked after every accepted sign-in."));
    const QCommandLineOption video(QStringLiteral("video"),
                                   QStringLiteral("The camera's picture size and rate (default 640x480@30)."),
                                   QStringLiteral("WxH@FPS"));
    const QCommandLineOption plain(QStringLiteral("plain-calls"),
                                   QStringLiteral("Place calls in plain RTP, as older robots do (a controller takes "
                                                  "them only with media_encryption = optional)."));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print the robot's log on stdout."));
    parser.addOptions({serve, server, caFile, robot, account, user, appName, config, caps, maxSpeed, noViews, log,
                       fault, snapshot, sendSecurity, video, plain, verbose});
    // process handles --help and --version itself and stops the program on an unknown option or a
    // missing value.
    parser.process(app);

    if (!parser.isSet(robot))
        fail(QStringLiteral("--robot JID:PASSWORD is required"));
    // Equal results mean both or neither were given; either way there is no single place to log
    // in.
    if (parser.isSet(serve) == parser.isSet(server))
        fail(QStringLiteral("give exactly one of --serve PORT and --server HOST:PORT"));
    const Credentials robotAccount = parseCredentials(QStringLiteral("robot"), parser.value(robot));

    Clock clock;
    RobotBrain brain(clock);
    QList<RobotBrain::User> users;
    for (const QString& value : parser.values(user))
        users << parseUser(value);
    brain.setUsers(users);
    if (parser.isSet(config)) {
        // Only the length is checked here; the text goes to the brain as it is.
        if (parser.value(config).size() < 9)
            fail(QStringLiteral("--config wants at least nine characters"));
        brain.setConfigCode(parser.value(config));
    }
    if (parser.isSet(caps)) {
        bool ok = true;
        const QString value = parser.value(caps);
        // With "none", ok stays true and no value is passed; otherwise the text is read as
        // hexadecimal, "1F" as 31, and a bad value exits right after setCaps.
        brain.setCaps(value == QLatin1String("none") ? std::nullopt : std::optional<int>(value.toInt(&ok, 16)));
        if (!ok)
            fail(QStringLiteral("--caps wants a hexadecimal number or \"none\""));
    }
    if (parser.isSet(maxSpeed)) {
        bool ok = false;
        const int speed = parser.value(maxSpeed).toInt(&ok);
        if (!ok || speed < 0 || speed > 100)
            fail(QStringLiteral("--max-speed wants a percentage 0..100"));
        brain.setMaxSpeed(speed);
    }
    brain.setViews(!parser.isSet(noViews));
    brain.setSendSecurityAfterAuth(parser.isSet(sendSecurity));
    brain.setLogPath(parser.value(log));
    RobotBrain::Faults faults;
    // Fault names are combined with |, so repeating one changes nothing; an unknown name exits and
    // lists the known ones.
    for (const QString& name : parser.values(fault)) {
        const auto f = RobotBrain::faultFromName(name);
        if (!f)
            fail(QStringLiteral("unknown fault \"%1\"; known: %2")
                     .arg(name, RobotBrain::faultNames().join(QStringLiteral(", "))));
        faults |= *f;
    }
    brain.setFaults(faults);
    if (parser.isSet(snapshot)) {
        QFile file(parser.value(snapshot));
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read %1").arg(file.fileName()));
        // The name travels up to a ";" in the announcement.
        brain.setSnapshot(QFileInfo(file).fileName().remove(QLatin1Char(';')), file.readAll());
    } else {
        brain.setSnapshot(QStringLiteral("snapshot.png"), testPattern());
    }
    if (parser.isSet(verbose)) {
        // The connection has no context object, so it lasts as long as the brain; one stdout
        // stream serves every line.
        QObject::connect(&brain, &RobotBrain::logged, [](const QString& line) {
            static QTextStream out(stdout);
            out << line << Qt::endl;
        });
    }

    QList<SimRobot::Node> nodes;
    std::unique_ptr<EmbeddedServer> embedded;
    if (parser.isSet(serve)) {
        // The hosted server's domain comes from the robot's address, and every further account
        // must be on that same domain.
        const QString domain = QXmppUtils::jidToDomain(robotAccount.jid);
        embedded = std::make_unique<EmbeddedServer>(domain);
        QList<Credentials> accounts{robotAccount};
        for (const QString& value : parser.values(account))
            accounts << parseCredentials(QStringLiteral("account"), value);
        for (const Credentials& c : accounts) {
            if (QXmppUtils::jidToDomain(c.jid) != domain)
                fail(QStringLiteral("%1 is not an account of %2").arg(c.jid, domain));
            embedded->addAccount(QXmppUtils::jidToUser(c.jid), c.password);
        }
        // The hosted accounts are the ones a security notice can go to.
        QStringList contacts;
        // mid(1) leaves out the first entry, the robot's own account, so only the further
        // --account addresses become contacts.
        for (const Credentials& c : accounts.mid(1))
            contacts << c.jid;
        if (!contacts.isEmpty())
            brain.setContacts(contacts);
        if (!embedded->listen(parsePort(parser.value(serve))))
            fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(parser.value(serve)));
        nodes << SimRobot::Node{QStringLiteral("127.0.0.1"), embedded->port()};
        err() << "velmorabot-sim: serving " << domain << " on 127.0.0.1:" << embedded->port() << Qt::endl;
    } else {
        for (const QString& value : parser.value(server).split(QLatin1Char(','))) {
            const QString node = value.trimmed();
            // The last colon splits host from port, so a host with colons survives: "::1:5222"
            // gives host "::1" and port 5222. An empty entry, as a trailing comma leaves, has no
            // colon and is refused.
            const int colon = node.lastIndexOf(QLatin1Char(':'));
            if (colon <= 0)
                fail(QStringLiteral("--server wants HOST:PORT, or HOST:PORT,HOST:PORT... for a cluster's nodes"));
            nodes << SimRobot::Node{node.left(colon), parsePort(node.mid(colon + 1))};
        }
    }

    SimRobot sim(brain);
    if (parser.isSet(video)) {
        const QRegularExpression form(QStringLiteral("^(\\d{2,4})x(\\d{2,4})@(\\d{1,3})$"));
        const QRegularExpressionMatch m = form.match(parser.value(video));
        // captured gives an empty string when there is no match, so the numbers are 0 and the
        // hasMatch test still refuses the value; "1280x720@25" passes, "161x120@30" fails on the
        // odd width.
        const int w = m.captured(1).toInt();
        const int h = m.captured(2).toInt();
        const int fps = m.captured(3).toInt();
        // Even sizes for the encoder's colour planes; wide enough for the time stamp.
        if (!m.hasMatch() || w < 160 || h < 120 || w > 3840 || h > 2160 || w % 2 || h % 2 || fps < 1 || fps > 60)
            fail(QStringLiteral("--video wants WxH@FPS, even sizes 160x120..3840x2160 at 1..60 fps, got \"%1\"")
                     .arg(parser.value(video)));
        sim.setVideo(QSize(w, h), fps);
    }
    if (parser.isSet(plain)) {
        MediaSession::Options options;
        // Only encryption is switched off; every other call option keeps its default.
        options.encrypted = false;
        sim.setCallOptions(options);
    }
    if (parser.isSet(appName))
        sim.setApplicationName(parser.value(appName));
    // Captured by reference: robotAccount and sim both stay alive until exec returns.
    QObject::connect(&sim, &SimRobot::loggedIn, [&] {
        err() << "velmorabot-sim: " << robotAccount.jid << " online, application \"" << sim.applicationName() << "\""
              << Qt::endl;
    });
    // A login that failed on every node ends the program through fail, with status 2.
    QObject::connect(&sim, &SimRobot::loginFailed,
                     [](const QString& why) { fail(QStringLiteral("cannot log in: %1").arg(why)); });
    if (users.isEmpty())
        err() << "velmorabot-sim: no --user given: nobody can sign in" << Qt::endl;
    if (parser.isSet(caFile)) {
        QFile file(parser.value(caFile));
        // A file that cannot be opened and one without a PEM certificate both end in the same
        // failure below.
        const QList<QSslCertificate> authorities = file.open(QIODevice::ReadOnly)
                                                       ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                                       : QList<QSslCertificate>();
        if (authorities.isEmpty())
            fail(QStringLiteral("--ca-file: \"%1\" holds no PEM certificate").arg(parser.value(caFile)));
        // Set before start, since the authorities are read when start builds its configuration.
        sim.setCaCertificates(authorities);
    }
    // The robot tries the nodes in order; exec then runs the event loop that carries the login,
    // the streams and the calls.
    sim.start(robotAccount.jid, robotAccount.password, nodes);
    return QCoreApplication::exec();
}
