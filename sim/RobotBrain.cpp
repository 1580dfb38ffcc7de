#include "sim/RobotBrain.h"

#include "shell/Clock.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QList<QPair<QString, RobotBrain::Fault>>& faultTable()
{
    static const QList<QPair<QString, RobotBrain::Fault>> table = {
        {QStringLiteral("no-answer"), RobotBrain::NoAnswer},
        {QStringLiteral("wrong-password"), RobotBrain::WrongPassword},
        {QStringLiteral("version-mismatch"), RobotBrain::VersionMismatch},
        {QStringLiteral("busy"), RobotBrain::Busy},
        {QStringLiteral("drop-link"), RobotBrain::DropLink},
        {QStringLiteral("malformed-reports"), RobotBrain::MalformedReports},
        {QStringLiteral("no-call"), RobotBrain::NoCall},
        {QStringLiteral("camera-error"), RobotBrain::CameraError},
        {QStringLiteral("snapshot-error"), RobotBrain::SnapshotError},
    };
    return table;
}

// A received text on one log line: control characters and backslashes are written as escapes,
// so that a text holding a line break cannot fake a second entry.
QString oneLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// The sign-in's drive time-out, kept within what a controller can sensibly ask for: a missing
// or absurd value must never leave the wheels running for long on a lost link.
int sanitizedDriveTimeout(const QString& field)
{
    bool ok = false;
    const int ms = field.trimmed().toInt(&ok);
    if (!ok || ms <= 0)
        return RobotBrain::DefaultDriveTimeoutMs;
    return qBound(100, ms, 3000);
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(qBound(0, value, 99), 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<RobotBrain::Fault> RobotBrain::faultFromName(const QString& name)
{
    for (const auto& entry : faultTable())
        if (entry.first == name)
            return entry.second;
    return std::nullopt;
}

QStringList RobotBrain::faultNames()
{
    QStringList names;
    for (const auto& entry : faultTable())
        names << entry.first;
    return names;
}

RobotBrain::RobotBrain(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    m_reportTimer.setInterval(ReportIntervalMs);
    connect(&m_reportTimer, &QTimer::timeout, this, &RobotBrain::sendReports);
    m_watchdog.setInterval(WatchdogIntervalMs);
    connect(&m_watchdog, &QTimer::timeout, this, &RobotBrain::checkDriveTimeout);
    m_dropTimer.setSingleShot(true);
    m_dropTimer.setInterval(DropLinkDelayMs);
    connect(&m_dropTimer, &QTimer::timeout, this, &RobotBrain::dropLinkNow);
}

void RobotBrain::setBattery(int percent, bool charging)
{
    m_battery = qBound(0, percent, 100);
    m_charging = charging;
}

void RobotBrain::setWifi(const QString& network, int level)
{
    m_network = network;
    m_wifiLevel = qBound(0, level, 100);
}

void RobotBrain::streamOpened(const StreamKey& stream, const QString& peer)
{
    log(QStringLiteral("* stream %1 opened by %2").arg(stream, peer));
    // Another account is another controller; the same account connecting again (a new sign-in
    // after its old stream went stale) takes over.
    const bool otherController =
        hasSession() && m_peer.section(QLatin1Char('/'), 0, 0) != peer.section(QLatin1Char('/'), 0, 0);
    if (m_faults.testFlag(Busy) || otherController) {
        log(QStringLiteral("* busy: turning %1 away").arg(peer));
        emit datagramOut(stream, QStringLiteral("BUSY"));
        emit closeStream(stream);
        return;
    }
    if (hasSession()) {
        // The same controller connects again: its old stream is stale.
        const StreamKey old = m_stream;
        endSession(QStringLiteral("replaced by a new stream from the same controller"));
        emit closeStream(old);
    }
    m_stream = stream;
    m_peer = peer;
    m_signedIn = false;
    m_callPlaced = false;
}

void RobotBrain::streamClosed(const StreamKey& stream)
{
    if (stream != m_stream)
        return;
    endSession(QStringLiteral("stream closed"));
}

void RobotBrain::callEnded()
{
    if (!m_callPlaced)
        return;
    m_callPlaced = false;
    log(QStringLiteral("* call ended"));
}

void RobotBrain::endSession(const QString& why)
{
    log(QStringLiteral("* session with %1 ended: %2").arg(m_peer, why));
    stopWheels(why);
    m_reportTimer.stop();
    m_dropTimer.stop();
    if (m_callPlaced)
        emit endCall();
    m_stream.clear();
    m_peer.clear();
    m_signedIn = false;
    m_userName.clear();
    m_callPlaced = false;
    m_announced = false;
}

void RobotBrain::textReceived(const StreamKey& stream, const QString& text)
{
    log(QStringLiteral("< ") + oneLine(text));
    if (stream != m_stream)
        return;

    if (text.startsWith(QLatin1String("PING"))) {
        report(QStringLiteral("PING")); // the echo goes unlogged: it comes four times a second
        return;
    }
    if (text.startsWith(QLatin1Char('U'))) {
        handleSignIn(text);
        return;
    }
    if (!m_signedIn) {
        log(QStringLiteral("* ignored: not signed in"));
        return;
    }
    if (text.startsWith(QLatin1Char('L'))) {
        handleWheels(text);
        return;
    }
    if (text.startsWith(QLatin1String("V:"))) {
        handleSetting(text);
        return;
    }
    if (!handleExtra(text))
        log(QStringLiteral("* not understood"));
}

void RobotBrain::handleSignIn(const QString& text)
{
    if (m_faults.testFlag(NoAnswer)) {
        log(QStringLiteral("* sign-in left unanswered (fault switch)"));
        return;
    }
    // "U" user ":" password ":" version ":" mute ":" timeout. The last three fields are numbers,
    // so they are taken from the end; a colon inside the credentials is then still readable.
    // A refused sign-in also ends an earlier one on this stream.
    const auto refuse = [this](const QString& answer) {
        if (m_signedIn) {
            m_signedIn = false;
            stopWheels(QStringLiteral("signed out"));
        }
        reply(answer);
    };
    const QStringList fields = text.mid(1).split(QLatin1Char(':'));
    if (fields.size() < 5) {
        refuse(QStringLiteral("UPERROR"));
        return;
    }
    const int n = fields.size();
    const QString version = fields[n - 3];
    if (m_faults.testFlag(VersionMismatch) || !versionAccepted(version)) {
        refuse(QStringLiteral("CONTROLLERMISMATCH"));
        return;
    }
    const User* user = m_faults.testFlag(WrongPassword) ? nullptr : findUser(fields.mid(0, n - 3));
    if (!user) {
        refuse(QStringLiteral("UPERROR"));
        return;
    }

    m_signedIn = true;
    m_userName = user->name;
    m_speedToMute = qBound(0, fields[n - 2].trimmed().toInt(), 100);
    m_driveTimeoutMs = sanitizedDriveTimeout(fields[n - 1]);
    log(QStringLiteral("* %1 signed in (%2), drive time-out %3 ms")
            .arg(user->name, user->admin ? QStringLiteral("admin") : QStringLiteral("user"))
            .arg(m_driveTimeoutMs));

    QString auth = QStringLiteral("AUTH:%1:%2:%3:%4")
                       .arg(user->admin ? QStringLiteral("1") : QStringLiteral("0"))
                       .arg(m_maxSpeed)
                       .arg(m_views ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), m_config);
    if (m_caps)
        auth += QStringLiteral(":%1").arg(*m_caps, 2, 16, QLatin1Char('0')).toUpper();
    reply(auth);

    if (!m_callPlaced && !m_faults.testFlag(NoCall)) {
        m_callPlaced = true;
        log(QStringLiteral("* calling %1").arg(m_peer));
        emit placeCall(m_peer);
    }
    if (!m_reportTimer.isActive())
        m_reportTimer.start();
    if (m_faults.testFlag(DropLink) && !m_dropTimer.isActive())
        m_dropTimer.start();
}

const RobotBrain::User* RobotBrain::findUser(const QStringList& parts) const
{
    // Try every place the name could end, so that names and passwords may hold colons.
    for (int split = 1; split < parts.size(); ++split) {
        const QString name = parts.mid(0, split).join(QLatin1Char(':'));
        const QString password = parts.mid(split).join(QLatin1Char(':'));
        for (const User& user : m_users)
            if (user.name == name && user.password == password)
                return &user;
    }
    return nullptr;
}

bool RobotBrain::versionAccepted(const QString& version) const
{
    // This robot speaks the 1.6x generation of the protocol and later 1.x controllers.
    bool ok = false;
    const double v = version.trimmed().toDouble(&ok);
    return ok && v >= 1.6 && v < 2.0;
}

void RobotBrain::handleWheels(const QString& text)
{
    static const QRegularExpression wheels(QStringLiteral("^L([01])(\\d\\d)R([01])(\\d\\d)$"));
    const QRegularExpressionMatch m = wheels.match(text);
    if (!m.hasMatch()) {
        log(QStringLiteral("* malformed wheel command ignored"));
        return;
    }
    const auto speed = [this](const QString& dir, const QString& magnitude) {
        const int v = qMin(magnitude.toInt(), m_maxSpeed);
        return dir == QLatin1String("1") ? v : -v;
    };
    const int left = speed(m.captured(1), m.captured(2));
    const int right = speed(m.captured(3), m.captured(4));
    m_lastWheelMs = m_clock.now().toMSecsSinceEpoch();
    if (left != m_left || right != m_right)
        log(QStringLiteral("* wheels left %1 right %2").arg(left).arg(right));
    m_left = left;
    m_right = right;
    if ((m_left || m_right) && !m_watchdog.isActive())
        m_watchdog.start();
}

void RobotBrain::checkDriveTimeout()
{
    if (!m_left && !m_right) {
        m_watchdog.stop();
        return;
    }
    if (m_clock.now().toMSecsSinceEpoch() - m_lastWheelMs >= m_driveTimeoutMs)
        stopWheels(QStringLiteral("no wheel command for %1 ms").arg(m_driveTimeoutMs));
}

void RobotBrain::stopWheels(const QString& why)
{
    m_watchdog.stop();
    if (!m_left && !m_right)
        return;
    m_left = 0;
    m_right = 0;
    log(QStringLiteral("* wheels stopped: ") + why);
}

void RobotBrain::handleSetting(const QString& text)
{
    const QString value = text.section(QLatin1Char(':'), 2);
    if (text.startsWith(QLatin1String("V:driveTimeOut:")))
        m_driveTimeoutMs = sanitizedDriveTimeout(value);
    else if (text.startsWith(QLatin1String("V:speedToMute:")))
        m_speedToMute = qBound(0, value.toInt(), 100);
    else if (text.startsWith(QLatin1String("V:mastMute:")))
        m_mastMute = value == QLatin1String("True");
    else
        log(QStringLiteral("* unknown setting"));
}

bool RobotBrain::currentIsAdmin()
{
    for (const User& user : m_users)
        if (user.name == m_userName && user.admin)
            return true;
    log(QStringLiteral("* refused: %1 is no administrator").arg(m_userName));
    return false;
}

void RobotBrain::handleAdmin(const QString& text)
{
    if (!currentIsAdmin())
        return;
    if (text == QLatin1String("A")) {
        QStringList entries;
        for (const User& user : m_users)
            entries << QStringLiteral("%1:%2:%3").arg(user.name, user.password, user.admin ? "1" : "0");
        reply(QStringLiteral("#%") + entries.join(QLatin1Char('%')));
        return;
    }
    // "#" speed "%" then name ":" password ":" admin "%" for each user.
    QStringList parts = text.mid(1).split(QLatin1Char('%'));
    bool ok = false;
    const int speed = parts.takeFirst().toInt(&ok);
    QList<User> users;
    for (const QString& part : parts) {
        const QStringList f = part.split(QLatin1Char(':'));
        if (f.size() >= 3 && !f[0].isEmpty())
            users.append({f[0], f[1], f[2] == QLatin1String("1")});
    }
    // A list that would lock every user out is refused rather than stored.
    if (!ok || users.isEmpty()) {
        log(QStringLiteral("* user list refused: no speed or no users"));
        return;
    }
    m_maxSpeed = qBound(0, speed, 100);
    m_users = users;
    reply(QStringLiteral("ACKUSER"));
}

bool RobotBrain::handleExtra(const QString& text)
{
    if (text == QLatin1String("A") || text.startsWith(QLatin1Char('#'))) {
        handleAdmin(text);
    } else if (text.startsWith(QLatin1String("MKP"))) {
        m_pan = text.mid(3, 3).toInt();
    } else if (text.startsWith(QLatin1String("MKT"))) {
        m_tilt = text.mid(3, 3).toInt();
    } else if (text.startsWith(QLatin1Char('Q'))) {
        m_mast = text.mid(1, 2).toInt();
        if (m_caps && (*m_caps & 0x20))
            reply(QStringLiteral("OP") + twoDigits(m_mast));
    } else if (text.startsWith(QLatin1String("XGW01"))) {
        m_laser = text == QLatin1String("XGW01100");
    } else if (text.startsWith(QLatin1String("XGD"))) {
        // laser direction: nothing to simulate
    } else if (text.startsWith(QLatin1String("P:"))) {
        // "P:" user ":" old ":" new
        const QStringList f = text.mid(2).split(QLatin1Char(':'));
        bool changed = false;
        if (f.size() == 3 && f[0] == m_userName && !f[2].isEmpty())
            for (User& user : m_users)
                if (user.name == f[0] && user.password == f[1]) {
                    user.password = f[2];
                    changed = true;
                }
        reply(changed ? QStringLiteral("PASS1") : QStringLiteral("PASS0"));
    } else if (text == QLatin1String("WList")) {
        reply(QStringLiteral("E0:%1,%2:VelmoraGuest,41:Workshop 5G,18").arg(m_network).arg(m_wifiLevel));
    } else if (text.startsWith(QLatin1Char('Y'))) {
        setWifi(text.mid(1).trimmed(), m_wifiLevel);
        reply(QStringLiteral("ACKWIFI"));
    } else if (text == QLatin1String("SECREQ")) {
        reply(m_security);
    } else if (text.startsWith(QLatin1Char('%'))) {
        if (!currentIsAdmin())
            return true;
        // Stored as the robot writes it back: its own key spelling and a closing "%".
        m_security = QString(text)
                         .replace(QLatin1String("%take_Images:"), QLatin1String("%take_images:"))
                         .replace(QLatin1String("%record_Sound:"), QLatin1String("%record_sound:"));
        if (!m_security.endsWith(QLatin1Char('%')))
            m_security += QLatin1Char('%');
    } else if (text == QLatin1String("EMAILSETTING")) {
        reply(QStringLiteral("MAILSETTING") + m_mailSettings);
    } else if (text.startsWith(QLatin1String("EMAILSETTINGBACK"))) {
        if (!currentIsAdmin())
            return true;
        m_mailSettings = text.mid(int(qstrlen("EMAILSETTINGBACK")));
    } else if (text == QLatin1String("HIGHRES") || text == QLatin1String("READYTORECEIVE")) {
        handleSnapshot(text);
    } else if (text.startsWith(QLatin1String("B?LIST?"))) {
        reply(QStringLiteral("V?LIST?hallway|patrol.wmv?front|door.wav"));
    } else if (text.startsWith(QLatin1String("B?PLAY?"))) {
        reply(QStringLiteral("V?POSITION?0:42"));
    } else if (text.startsWith(QLatin1String("B?"))) {
        // other player commands need no answer
    } else if (text == QLatin1String("Z")) {
        stopWheels(QStringLiteral("controller closing"));
    } else if (text == QLatin1String("R")) {
        // Restarting the robot software takes the robot off the network for a moment.
        endSession(QStringLiteral("restart requested"));
        emit dropLink();
    } else if (text == QLatin1String("F") || text == QLatin1String("N") || text == QLatin1String("G")) {
        // acknowledged by acting on the video or the view, which the simulator has none of
    } else {
        return false;
    }
    return true;
}

QString RobotBrain::encodeChunk(const QByteArray& bytes)
{
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
    QString out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    quint32 accumulator = 0;
    int bits = 0;
    for (const char byte : bytes) {
        accumulator = (accumulator << 8) | static_cast<quint8>(byte);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += QLatin1Char(alphabet[(accumulator >> bits) & 0x3f]);
        }
        accumulator &= (1u << bits) - 1;
    }
    // The last bits, padded with zeros; the receiver drops what does not make a byte.
    if (bits > 0)
        out += QLatin1Char(alphabet[(accumulator << (6 - bits)) & 0x3f]);
    return out;
}

void RobotBrain::handleSnapshot(const QString& text)
{
    if (text == QLatin1String("HIGHRES")) {
        if (m_faults.testFlag(CameraError))
            reply(QStringLiteral("HIGHRESCAMERR"));
        else if (m_faults.testFlag(SnapshotError) || m_snapshot.isEmpty())
            reply(QStringLiteral("HIGHRESERR"));
        else {
            m_announced = true;
            reply(QStringLiteral("SENDINGFILE %1;SIZE:%2").arg(m_snapshotName).arg(m_snapshot.size()));
        }
        return;
    }
    if (!m_announced) {
        log(QStringLiteral("* READYTORECEIVE without an announced file ignored"));
        return;
    }
    m_announced = false;
    for (int offset = 0; offset < m_snapshot.size(); offset += ChunkBytes)
        report(encodeChunk(m_snapshot.mid(offset, ChunkBytes)));
    reply(QStringLiteral("FINISHEDSENDING"));
    log(QStringLiteral("* sent %1 (%2 bytes)").arg(m_snapshotName).arg(m_snapshot.size()));
}

void RobotBrain::sendReports()
{
    if (!m_signedIn) {
        m_reportTimer.stop();
        return;
    }
    if (m_announced)
        return;
    if (m_faults.testFlag(MalformedReports)) {
        for (const QString& text : malformedReports())
            report(text);
        return;
    }
    ++m_reportCount;
    // Driving drains the battery a little; standing still it holds.
    if ((m_left || m_right) && m_reportCount % 5 == 0 && m_battery > 5 && !m_charging)
        --m_battery;

    // Driving forward brings the wall ahead closer and the one behind further away, and back.
    const int motion = (m_left + m_right) / 20;
    if (motion) {
        m_proximity[0] = qBound(8, m_proximity[0] - motion, 90);
        m_proximity[2] = qBound(8, m_proximity[2] + motion, 90);
    }

    QString k = QStringLiteral("K");
    for (const int reading : m_proximity)
        k += twoDigits(reading + 5);
    report(k);
    if (m_charging && m_battery >= 100)
        report(QStringLiteral("be"));
    else if (m_charging)
        report(QStringLiteral("bc%1").arg(m_battery));
    else
        report(QStringLiteral("bd0,%1,%2").arg(QString::number(m_battery * 4 / 100.0, 'f', 1)).arg(m_battery));
    report(QStringLiteral("W%1:%2%").arg(m_network).arg(m_wifiLevel));
}

QStringList RobotBrain::malformedReports()
{
    static const QStringList garbage = {
        QStringLiteral("K1"),       QStringLiteral("Kxx9903zz"), QStringLiteral("b"),    QStringLiteral("bd"),
        QStringLiteral("bd1,,-3"),  QStringLiteral("bcabc"),     QStringLiteral("bq50"), QStringLiteral("W"),
        QStringLiteral("WNoColon"), QStringLiteral("WLab: %"),   QStringLiteral("OP"),   QStringLiteral("V?POSITION?"),
    };
    QStringList out;
    for (int i = 0; i < 3; ++i)
        out << garbage[m_malformedIndex++ % garbage.size()];
    return out;
}

void RobotBrain::dropLinkNow()
{
    if (!hasSession())
        return;
    log(QStringLiteral("* dropping the link"));
    endSession(QStringLiteral("link dropped"));
    emit dropLink();
}

void RobotBrain::reply(const QString& text)
{
    log(QStringLiteral("> ") + oneLine(text));
    emit textOut(m_stream, text);
}

void RobotBrain::report(const QString& text)
{
    emit textOut(m_stream, text);
}

void RobotBrain::log(const QString& line)
{
    const QString stamped = m_clock.now().toString(QStringLiteral("hh:mm:ss.zzz ")) + line;
    emit logged(stamped);
    if (m_logPath.isEmpty())
        return;
    QFile file(m_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((stamped + QLatin1Char('\n')).toUtf8());
}
