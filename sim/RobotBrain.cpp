#include "sim/RobotBrain.h"

#include "core/Clock.h"

#include <QFile>
#include <QMetaMethod>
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
        {QStringLiteral("mast-protection"), RobotBrain::MastProtection},
        {QStringLiteral("point-and-drive"), RobotBrain::PointAndDrive},
        {QStringLiteral("call-failed"), RobotBrain::CallFailed},
        {QStringLiteral("low-battery"), RobotBrain::LowBattery},
        {QStringLiteral("short-chunk"), RobotBrain::ShortChunk},
        {QStringLiteral("no-video"), RobotBrain::NoVideo},
        {QStringLiteral("no-media"), RobotBrain::NoMedia},
        {QStringLiteral("abrupt-close"), RobotBrain::AbruptClose},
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

// What the log writes in place of a password.
const QString PasswordMask = QStringLiteral("********");

// A sign-in ("U" user ":" password ":" version ":" mute ":" timeout) as the log shows it: the
// password masked. Names and passwords may hold colons, so everything from the first colon up to
// the three numbers at the end is masked; a sign-in too short for those numbers keeps only its
// first field.
QString maskedSignIn(const QString& text)
{
    const QString& mask = PasswordMask;
    const QStringList fields = text.mid(1).split(QLatin1Char(':'));
    const int n = fields.size();
    if (n >= 5)
        return QLatin1Char('U') + fields.first() + QLatin1Char(':') + mask + QLatin1Char(':') +
               fields.mid(n - 3).join(QLatin1Char(':'));
    if (n >= 2)
        return QLatin1Char('U') + fields.first() + QLatin1Char(':') + mask;
    return QLatin1Char('U') + (text.size() > 1 ? mask : QString());
}

// A "name:password:rights" field with its password masked: everything between the first and the
// last colon, since a password may hold colons.
QString maskedEntry(const QString& entry)
{
    const int first = entry.indexOf(QLatin1Char(':'));
    const int last = entry.lastIndexOf(QLatin1Char(':'));
    if (first < 0 || last <= first)
        return entry;
    return entry.left(first + 1) + PasswordMask + entry.mid(last);
}

// What the log shows of a received text: every password in it masked (the sign-in, a password
// change, the user list written back, the e-mail account).
QString loggable(const QString& text)
{
    const QString& mask = PasswordMask;
    if (text.startsWith(QLatin1Char('U')))
        return maskedSignIn(text);
    if (text.startsWith(QLatin1String("P:"))) {
        // P:user:old:new
        const int user = text.indexOf(QLatin1Char(':'), 2);
        return user < 0 ? text : text.left(user + 1) + mask + QLatin1Char(':') + mask;
    }
    if (text.startsWith(QLatin1Char('#'))) {
        // #speed%name:password:rights%...
        QStringList parts = text.split(QLatin1Char('%'));
        for (int i = 1; i < parts.size(); ++i)
            parts[i] = maskedEntry(parts[i]);
        return parts.join(QLatin1Char('%'));
    }
    if (text.startsWith(QLatin1String("EMAILSETTINGBACK"))) {
        static const QRegularExpression password(QStringLiteral("(%Password=)[^%]*"));
        return QString(text).replace(password, QStringLiteral("\\1") + mask);
    }
    return text;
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

QString bare(const QString& jid)
{
    return jid.section(QLatin1Char('/'), 0, 0);
}

// A fixed-width number of a motion command: the digits at [from, from + count) and nothing else
// where they must be; -1 when malformed.
int digitsAt(const QString& text, int from, int count)
{
    if (text.size() < from + count)
        return -1;
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        if (!text.at(i).isDigit() || text.at(i).unicode() > '9')
            return -1;
        value = value * 10 + (text.at(i).unicode() - '0');
    }
    return value;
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
    // Qt moves coarse timers onto whole seconds of the system's clock, so many robots on one
    // machine would all report in the same instant, whenever each of them started.
    m_reportTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_reportTimer, &QTimer::timeout, this, &RobotBrain::sendReports);
    m_watchdog.setInterval(WatchdogIntervalMs);
    connect(&m_watchdog, &QTimer::timeout, this, &RobotBrain::checkDriveTimeout);
    m_dropTimer.setSingleShot(true);
    m_dropTimer.setInterval(DropLinkDelayMs);
    connect(&m_dropTimer, &QTimer::timeout, this, &RobotBrain::dropLinkNow);
    m_wifiTimer.setSingleShot(true);
    m_wifiTimer.setInterval(WifiSwitchMs);
    connect(&m_wifiTimer, &QTimer::timeout, this, &RobotBrain::finishWifiSwitch);
    m_recallTimer.setSingleShot(true);
    m_recallTimer.setInterval(CameraSwitchMs);
    connect(&m_recallTimer, &QTimer::timeout, this, &RobotBrain::placeCallAgain);

    connect(&m_player, &MediaPlayer::answer, this, &RobotBrain::reply);
    connect(&m_player, &MediaPlayer::progress, this, &RobotBrain::report);
    connect(&m_player, &MediaPlayer::logged, this, &RobotBrain::log);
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
    if (m_switchingWifi) {
        // The controller reached the robot on its new network before the robot reached it.
        adoptStream(stream, peer);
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

void RobotBrain::callAnswered()
{
    if (!m_callPlaced || !m_signedIn)
        return;
    log(QStringLiteral("* call answered"));
    if (hasMast())
        reply(QStringLiteral("OP") + twoDigits(m_mast));
}

void RobotBrain::callEnded()
{
    if (!m_callPlaced)
        return;
    m_callPlaced = false;
    log(QStringLiteral("* call ended"));
}

void RobotBrain::endCallNow(const QString& why)
{
    m_recallTimer.stop();
    if (!m_callPlaced)
        return;
    m_callPlaced = false;
    log(QStringLiteral("* ending the call: ") + why);
    emit endCall();
}

void RobotBrain::placeCallAgain()
{
    if (!m_signedIn || m_callPlaced || m_stream.isEmpty())
        return;
    m_callPlaced = true;
    log(QStringLiteral("* calling %1 again").arg(m_peer));
    emit placeCall(m_peer);
}

void RobotBrain::streamReopened(const StreamKey& stream, const QString& peer)
{
    if (!m_switchingWifi || bare(peer) != bare(m_peer)) {
        log(QStringLiteral("* stream %1 to %2 not wanted any more").arg(stream, peer));
        emit closeStream(stream);
        return;
    }
    adoptStream(stream, peer);
}

void RobotBrain::adoptStream(const StreamKey& stream, const QString& peer)
{
    m_wifiTimer.stop();
    m_switchingWifi = false;
    m_stream = stream;
    m_peer = peer;
    log(QStringLiteral("* back on stream %1 with %2").arg(stream, peer));
    if (m_wifiJoined)
        reply(QStringLiteral("ACKWIFI"));
}

void RobotBrain::reopenFailed()
{
    if (!m_switchingWifi)
        return;
    endSession(QStringLiteral("the controller cannot be reached after the change of network"));
}

void RobotBrain::endSession(const QString& why)
{
    log(QStringLiteral("* session with %1 ended: %2").arg(m_peer, why));
    stopWheels(why);
    m_reportTimer.stop();
    m_dropTimer.stop();
    m_wifiTimer.stop();
    m_recallTimer.stop();
    m_player.reset();
    m_switchingWifi = false;
    if (m_callPlaced)
        emit endCall();
    m_stream.clear();
    m_peer.clear();
    m_signedIn = false;
    m_userName.clear();
    m_callPlaced = false;
    m_announced = false;
}

void RobotBrain::textReceived(const StreamKey& stream, const QString& text, qint64 lateMs)
{
    log(QStringLiteral("< ") + oneLine(loggable(text)));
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
        handleWheels(text, lateMs);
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
        if (answer == QLatin1String("UPERROR"))
            lastWords(answer);
        else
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

    if (hasMast())
        reply(QStringLiteral("OP") + twoDigits(m_mast));
    if (m_sendSecurityAfterAuth)
        reply(securityReply());

    if (m_faults.testFlag(CallFailed)) {
        log(QStringLiteral("* the call cannot be placed (fault switch)"));
        if (lastWords(QStringLiteral("CALLFAILED")))
            return;
    } else if (!m_callPlaced && !m_faults.testFlag(NoCall)) {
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

void RobotBrain::handleWheels(const QString& text, qint64 lateMs)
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
    // A stale stop is still obeyed: stopping is never the wrong thing to do.
    if (lateMs > m_driveTimeoutMs && (left || right)) {
        log(QStringLiteral("* discarded stale wheel command %1: %2 ms late, drive time-out %3 ms")
                .arg(text)
                .arg(lateMs)
                .arg(m_driveTimeoutMs));
        // Whatever the wheels still do came through the same late link.
        stopWheels(QStringLiteral("wheel commands arrive late"));
        return;
    }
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
    } else if (text.startsWith(QLatin1String("MKP")) || text.startsWith(QLatin1String("MKT")) ||
               text.startsWith(QLatin1Char('Q')) || text.startsWith(QLatin1String("XG"))) {
        handleMotion(text);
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
    } else if (text == QLatin1String("WList") || text.startsWith(QLatin1Char('Y'))) {
        handleWifi(text);
    } else if (text == QLatin1String("SECREQ")) {
        reply(securityReply());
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
    } else if (text.startsWith(QLatin1String("B?"))) {
        if (!m_player.command(text))
            log(QStringLiteral("* unknown player command"));
    } else if (text == QLatin1String("R")) {
        // Restarting the robot software takes the robot off the network for a moment.
        endSession(QStringLiteral("restart requested"));
        emit dropLink();
    } else if (text == QLatin1String("F") || text == QLatin1String("N") || text == QLatin1String("G") ||
               text == QLatin1String("Z")) {
        handleCall(text);
    } else {
        return false;
    }
    return true;
}

void RobotBrain::handleMotion(const QString& text)
{
    if (text.startsWith(QLatin1String("MKP")) || text.startsWith(QLatin1String("MKT"))) {
        const bool pan = text.at(2) == QLatin1Char('P');
        const int angle = digitsAt(text, 3, 3);
        if (text.size() != 8 || angle < 0 || angle > (pan ? 180 : 120)) {
            log(QStringLiteral("* malformed camera command ignored"));
            return;
        }
        (pan ? m_pan : m_tilt) = angle;
        log(QStringLiteral("* camera pan %1 tilt %2").arg(m_pan).arg(m_tilt));
        return;
    }
    if (text.startsWith(QLatin1Char('Q'))) {
        const int target = digitsAt(text, 1, 2);
        if (text.size() != 8 || target < 0) {
            log(QStringLiteral("* malformed mast command ignored"));
            return;
        }
        if (!hasMast()) {
            log(QStringLiteral("* no mast: command ignored"));
            return;
        }
        if (target == m_mast)
            return;
        if (m_faults.testFlag(MastProtection)) {
            log(QStringLiteral("* mast protection stopped the move to %1").arg(target));
            reply(target > m_mast ? QStringLiteral("ODF") : QStringLiteral("ODB"));
            return;
        }
        m_mast = target;
        log(QStringLiteral("* mast at %1%2")
                .arg(m_mast)
                .arg(m_mastMute ? QStringLiteral(", microphone muted meanwhile") : QString()));
        reply(QStringLiteral("OP") + twoDigits(m_mast));
        return;
    }
    // The laser: "XGD01100" aims it, "XGW01100" switches it on, "XGW01000" off.
    if (!hasLaser()) {
        log(QStringLiteral("* no laser: command ignored"));
        return;
    }
    if (text == QLatin1String("XGD01100")) {
        log(QStringLiteral("* laser aimed"));
    } else if (text == QLatin1String("XGW01100") || text == QLatin1String("XGW01000")) {
        m_laser = text == QLatin1String("XGW01100");
        log(m_laser ? QStringLiteral("* laser on") : QStringLiteral("* laser off"));
    } else {
        log(QStringLiteral("* malformed laser command ignored"));
    }
}

void RobotBrain::handleCall(const QString& text)
{
    if (text == QLatin1String("Z")) {
        // The controller is closing: stop and hang up, the stream goes with it.
        stopWheels(QStringLiteral("controller closing"));
        endCallNow(QStringLiteral("controller closing"));
        return;
    }
    if (text == QLatin1String("F")) {
        if (m_callPlaced) {
            log(QStringLiteral("* restarting the camera"));
            emit restartCamera();
        } else if (!m_faults.testFlag(NoCall) && !m_faults.testFlag(CallFailed)) {
            // No call to send video over: place one.
            placeCallAgain();
        } else {
            log(QStringLiteral("* no call for the video"));
        }
        return;
    }
    // "N" and "G" switch between the drive and the main camera: the call ends and the robot
    // calls again with the other camera.
    log(text == QLatin1String("N") ? QStringLiteral("* switching to the drive camera")
                                   : QStringLiteral("* switching to the main camera"));
    if (!m_callPlaced)
        return;
    m_driveCamera = text == QLatin1String("N");
    endCallNow(QStringLiteral("camera switch"));
    m_recallTimer.start();
}

void RobotBrain::handleWifi(const QString& text)
{
    if (text == QLatin1String("WList")) {
        QString list = QStringLiteral("E0");
        bool listed = false;
        for (const Network& network : qAsConst(m_networks)) {
            listed = listed || network.name == m_network;
            list += QStringLiteral(":%1,%2").arg(network.name).arg(network.level);
        }
        if (!listed)
            list += QStringLiteral(":%1,%2").arg(m_network).arg(m_wifiLevel);
        reply(list);
        return;
    }
    // "Y" ssid: the robot leaves its network, so the stream drops; it joins the chosen one and
    // opens the stream again to the controller it served, keeping the session and the call.
    const QString ssid = text.mid(1).trimmed();
    const Network* chosen = nullptr;
    for (const Network& network : qAsConst(m_networks))
        if (network.name == ssid)
            chosen = &network;
    m_wifiJoined = chosen != nullptr;
    if (chosen) {
        log(QStringLiteral("* changing network from %1 to %2").arg(m_network, ssid));
        m_network = chosen->name;
        m_wifiLevel = chosen->level;
    } else {
        log(QStringLiteral("* network \"%1\" not found: rejoining %2").arg(ssid, m_network));
    }
    stopWheels(QStringLiteral("changing network"));
    const StreamKey old = m_stream;
    m_stream.clear();
    m_switchingWifi = true;
    emit closeStream(old);
    m_wifiTimer.start();
}

void RobotBrain::finishWifiSwitch()
{
    if (!m_switchingWifi)
        return;
    m_wifiTimer.stop();
    log(QStringLiteral("* on %1: reconnecting to %2").arg(m_network, m_peer));
    emit reopenStream(m_peer);
}

QString RobotBrain::securityReply() const
{
    // The accounts to choose from come first: the settings that follow select among them.
    QStringList contacts = m_contacts;
    if (!m_peer.isEmpty() && !contacts.contains(bare(m_peer)))
        contacts.prepend(bare(m_peer));
    return QStringLiteral("%skypeList:") + contacts.join(QLatin1Char(':')) + m_security;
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
    for (int offset = 0; offset < m_snapshot.size(); offset += ChunkBytes) {
        QByteArray chunk = m_snapshot.mid(offset, ChunkBytes);
        if (m_faults.testFlag(ShortChunk) && offset + ChunkBytes >= m_snapshot.size()) {
            log(QStringLiteral("* last chunk cut one byte short (fault switch)"));
            chunk.chop(1);
        }
        report(encodeChunk(chunk));
    }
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
    // Driving drains the battery a little; standing still it holds. A failing battery runs down.
    if (m_faults.testFlag(LowBattery)) {
        m_charging = false;
        m_battery = qMax(0, qMin(m_battery, LowBatteryPercent + 5) - 1);
        if (m_battery <= LowBatteryPercent && m_callPlaced) {
            if (lastWords(QStringLiteral("FC1")))
                return;
            endCallNow(QStringLiteral("battery low"));
        }
    } else if ((m_left || m_right) && m_reportCount % 5 == 0 && m_battery > 5 && !m_charging) {
        --m_battery;
    }
    if (m_faults.testFlag(PointAndDrive) && m_reportCount % PointAndDriveTicks == 0) {
        const int notice = m_pointAndDrive++ % 4;
        if (notice == 2)
            stopWheels(QStringLiteral("obstacle in the way"));
        reply(QStringLiteral("PD%1").arg(notice));
    }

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

bool RobotBrain::lastWords(const QString& text)
{
    reply(text);
    if (!m_faults.testFlag(AbruptClose) || m_stream.isEmpty())
        return false;
    // Written and closed in one go: the controller gets the text and the close back to back.
    const StreamKey stream = m_stream;
    endSession(QStringLiteral("closing the stream after ") + text);
    emit closeStream(stream);
    return true;
}

void RobotBrain::reply(const QString& text)
{
    if (m_stream.isEmpty()) {
        log(QStringLiteral("* no stream for: ") + oneLine(text));
        return;
    }
    log(QStringLiteral("> ") + oneLine(text));
    emit textOut(m_stream, text);
}

void RobotBrain::report(const QString& text)
{
    // While a snapshot waits for READYTORECEIVE the controller takes every text for file data.
    if (m_stream.isEmpty() || m_announced)
        return;
    emit textOut(m_stream, text);
}

void RobotBrain::log(const QString& line)
{
    // Every received text is logged: no time stamp is formatted for nobody.
    if (m_logPath.isEmpty() && !isSignalConnected(QMetaMethod::fromSignal(&RobotBrain::logged)))
        return;
    const QString stamped = m_clock.now().toString(QStringLiteral("hh:mm:ss.zzz ")) + line;
    emit logged(stamped);
    if (m_logPath.isEmpty())
        return;
    QFile file(m_logPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((stamped + QLatin1Char('\n')).toUtf8());
}
