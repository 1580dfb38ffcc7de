/*
 * Builds each outgoing robot text by plain concatenation. Fixed-width numeric fields are clamped
 * by their callers and zero-padded through padded, so every positional command keeps its length.
 * Names, passwords and free text are appended unescaped, apart from the blank and line-break
 * replacements each function states.
 */
#include "protocol/Messages.h"

#include <QtGlobal>
#include <cstdlib>

namespace Messages {

namespace {

// Zero-padded decimal of a value already clamped to 0..10^width-1.
QString padded(int value, int width)
{
    // Field width with '0' fill, e.g. padded(7, 3) gives "007". A value wider than width would not
    // be cut, which is why every caller clamps first.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString wheelField(int percent, int maxSpeed)
{
    // The direction comes from percent, not from the scaled value, so -1 at a limit of 80 scales
    // to 0 (C++ division truncates toward zero) but keeps "0": "000".
    const QLatin1Char direction(percent >= 0 ? '1' : '0');
    // Integer arithmetic: the truncation must not depend on how 0.7 or 0.3 round in binary.
    const long long scaled = static_cast<long long>(percent) * maxSpeed / 100;
    // 70 at 80 gives 56. -150 at 100 gives 150, which is capped to 99, so the field never grows
    // past two digits.
    const int magnitude = static_cast<int>(qMin<long long>(std::llabs(scaled), 99));
    return direction + padded(magnitude, 2);
}

QString blanksAsBars(QString text)
{
    return text.replace(QLatin1Char(' '), QLatin1Char('|'));
}

} // namespace

QString signIn(const QString& user, const QString& password, const QString& version, int mute, int timeout)
{
    // Fields go in the order user, password, version, mute, timeout. A ":" inside user or password
    // would shift every later field the robot reads.
    return QLatin1Char('U') + user + QLatin1Char(':') + password + QLatin1Char(':') + version + QLatin1Char(':') +
           QString::number(mute) + QLatin1Char(':') + QString::number(timeout);
}

QString wheels(int left, int right, int maxSpeed)
{
    // For example, wheels(50, -50, 80) gives "L140R040", since 50 * 80 / 100 = 40.
    const int limit = qBound(0, maxSpeed, 100);
    return QLatin1Char('L') + wheelField(left, limit) + QLatin1Char('R') + wheelField(right, limit);
}

QString pan(int degrees)
{
    // pan(200) gives "MKP18000" and pan(5) gives "MKP00500": 3 + 3 + 2 = 8 characters.
    return QStringLiteral("MKP") + padded(qBound(0, degrees, 180), 3) + QStringLiteral("00");
}

QString tilt(int degrees)
{
    // tilt(-10) is clamped to 0 and gives "MKT00000".
    return QStringLiteral("MKT") + padded(qBound(0, degrees, 120), 3) + QStringLiteral("00");
}

QString mast(int height)
{
    // mast(7) gives "Q0700000": 1 + 2 + 5 = 8 characters.
    return QLatin1Char('Q') + padded(qBound(0, height, 99), 2) + QStringLiteral("00000");
}

QString userEntry(const QString& name, const QString& password, bool admin)
{
    return name + QLatin1Char(':') + password + QLatin1Char(':') + QLatin1Char(admin ? '1' : '0');
}

QString userList(int speed, const QStringList& entries)
{
    // userList(50, {"a:b:1"}) gives "#50%a:b:1%".
    QString text = QLatin1Char('#') + QString::number(speed) + QLatin1Char('%');
    for (const QString& entry : entries)
        text += entry + QLatin1Char('%');
    return text;
}

QString driveTimeOutSetting(int milliseconds)
{
    return QStringLiteral("V:driveTimeOut:") + QString::number(milliseconds);
}

QString speedToMuteSetting(int mute)
{
    return QStringLiteral("V:speedToMute:") + QString::number(mute);
}

QString mastMuteSetting(bool mastMute)
{
    return QStringLiteral("V:mastMute:") + (mastMute ? QStringLiteral("True") : QStringLiteral("False"));
}

QString wifiSelect(const QString& ssid)
{
    // Trimming happens before the "~" replacement, so blanks that come from "~" at either end
    // survive: " my~net " gives "Ymy net".
    return QLatin1Char('Y') + ssid.trimmed().replace(QLatin1Char('~'), QLatin1Char(' '));
}

QString playerList(const QString& folder)
{
    return QStringLiteral("B?LIST?") + blanksAsBars(folder);
}

QString playerPlay(const QString& folder, const QString& file)
{
    // playerPlay("My Music", "a b.mp3") gives "B?PLAY?My Music\a|b.mp3".
    return QStringLiteral("B?PLAY?") + folder + QLatin1Char('\\') + blanksAsBars(file);
}

QString playerPosition(int seconds)
{
    return QStringLiteral("B?POS?") + QString::number(seconds);
}

QString playerVolume(int volume)
{
    return QStringLiteral("B?VOL?") + QString::number(volume);
}

QString changePassword(const QString& user, const QString& oldPassword, const QString& newPassword)
{
    return QStringLiteral("P:") + user + QLatin1Char(':') + oldPassword + QLatin1Char(':') + newPassword;
}

QString securitySettingsBack(const SecurityActions& actions, const QString& callName, const QStringList& imNames)
{
    // flag("listen", true) gives "%listen:True".
    const auto flag = [](const char* name, bool value) {
        return QLatin1Char('%') + QLatin1String(name) + QLatin1Char(':') +
               (value ? QStringLiteral("True") : QStringLiteral("False"));
    };
    QString text = flag("scanning", actions.scanning) + flag("listen", actions.listen) +
                   flag("motionDetection", actions.motionDetection) + flag("tracking", actions.tracking) +
                   flag("sendSkypeIM", actions.sendSkypeIM) + flag("startSkypeCall", actions.startSkypeCall) +
                   // The robot reads these two in lower case but expects them back capitalised.
                   flag("take_Images", actions.takeImages) + flag("record_Sound", actions.recordSound) +
                   flag("sendEmail", actions.sendEmail) + flag("checkScheduler", actions.checkScheduler);
    // Each IM name is followed by ":", so with no names the text ends in "%SkypeIMName:".
    text += QStringLiteral("%skypeCallName:") + callName + QStringLiteral("%SkypeIMName:");
    for (const QString& name : imNames)
        text += name + QLatin1Char(':');
    return text;
}

QString securityScheduleDay(bool enabled, const QString& day, int start, int duration)
{
    // securityScheduleDay(true, "Mon", 8, 2) gives "%-1:Mon:8:2".
    return QLatin1Char('%') + (enabled ? QStringLiteral("-1") : QStringLiteral("0")) + QLatin1Char(':') + day +
           QLatin1Char(':') + QString::number(start) + QLatin1Char(':') + QString::number(duration);
}

QString emailSettingBack(const EmailSettings& s)
{
    QString body = s.body;
    // A body "Hi there\nBye" travels as "Hi|there\r\nBye".
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    body.replace(QLatin1Char(' '), QLatin1Char('|'));
    return QStringLiteral("EMAILSETTINGBACK%ServerName=") + s.serverName + QStringLiteral("%PortNumber=") +
           s.portNumber + QStringLiteral("%Username=") + s.userName + QStringLiteral("%Password=") + s.password +
           QStringLiteral("%Recep=") + s.recipient + QStringLiteral("%msgBody=") + body +
           QStringLiteral("%serverType=") + QString::number(s.serverType) + QStringLiteral("%sendEmail=") +
           s.senderEmail + QStringLiteral("%msgSendFreq=") + QString::number(s.sendFrequency);
}

} // namespace Messages
