#pragma once

#include <QString>
#include <QStringList>

// Every text the controller writes to the robot. One function per message; the caller writes
// the result as one write, unchanged. Numbers are decimal; the wheel, camera, mast and laser
// commands are always eight characters, so their fields are clamped to the range the field can
// carry (the robot reads them by position and a longer or signed field would shift the rest).
// Variable-width decimal fields are written as given.
namespace Messages {

// Sign-in: "U" user ":" password ":" version ":" mute ":" timeout.
// mute: the speed-to-mute setting times ten (0..100); timeout: drive time-out in ms.
// User and password go as typed; the robot has no escape for ":".
QString signIn(const QString& user, const QString& password, const QString& version, int mute, int timeout);

// Wheel command "L" dir mag "R" dir mag from the wheel values in percent (-99..99, positive
// forward) and the signed-in user's speed limit in percent. dir is "1" for a value of 0 or
// forward, "0" for backward (taken from the percent value, so -1 at a limit of 80 gives "000");
// mag is |percent * maxSpeed / 100| truncated toward zero. maxSpeed is clamped to 0..100 and
// mag to 0..99, so the command is always eight characters. Both zero: "L100R100".
QString wheels(int left, int right, int maxSpeed = 100);
// The fixed stop sent when the drive pad is pressed and released (not the same as wheels(0, 0)).
inline QString padStop()
{
    return QStringLiteral("L000R000");
}

// "MKP" pan "00", pan in degrees clamped to 0..180.
QString pan(int degrees);
// "MKT" tilt "00", tilt in degrees clamped to 0..120.
QString tilt(int degrees);
// "Q" height "00000", mast slider position clamped to 0..99.
QString mast(int height);

// Laser on is two writes, in this order.
inline QStringList laserOnSequence()
{
    return {QStringLiteral("XGD01100"), QStringLiteral("XGW01100")};
}
inline QString laserOff()
{
    return QStringLiteral("XGW01000");
}

inline QString ping()
{
    return QStringLiteral("PING");
}
inline QString forceVideo()
{
    return QStringLiteral("F");
}
inline QString restartRobot()
{
    return QStringLiteral("R");
}
inline QString driveView()
{
    return QStringLiteral("N");
}
inline QString mainView()
{
    return QStringLiteral("G");
}
inline QString closing()
{
    return QStringLiteral("Z");
}
inline QString highRes()
{
    return QStringLiteral("HIGHRES");
}
inline QString readyToReceive()
{
    return QStringLiteral("READYTORECEIVE");
}
inline QString userListRequest()
{
    return QStringLiteral("A");
}
inline QString wifiListRequest()
{
    return QStringLiteral("WList");
}
inline QString securityRequest()
{
    return QStringLiteral("SECREQ");
}
inline QString emailSettingRequest()
{
    return QStringLiteral("EMAILSETTING");
}
// Written on a second stream before it is disconnected.
inline QString busy()
{
    return QStringLiteral("BUSY");
}

// One user-list entry: name ":" password ":" ("1" administrator, "0" not).
QString userEntry(const QString& name, const QString& password, bool admin);
// User settings write-back: "#" speed "%" then every entry followed by "%".
// With no entries: "#" speed "%".
QString userList(int speed, const QStringList& entries);

// Robot-side settings.
QString driveTimeOutSetting(int milliseconds);
// mute: the speed-to-mute setting times ten (0..100).
QString speedToMuteSetting(int mute);
QString mastMuteSetting(bool mastMute);

// Wi-Fi switch: "Y" + the network name, trimmed, every "~" turned back into a blank.
QString wifiSelect(const QString& ssid);

// Media player on the robot. Blanks of folder and file names travel as "|".
QString playerList(const QString& folder);
// "B?PLAY?" folder "\" file: the folder as typed, the file with blanks as "|".
QString playerPlay(const QString& folder, const QString& file);
inline QString playerPause()
{
    return QStringLiteral("B?PAUSE");
}
// Always followed by playerResume().
QString playerPosition(int seconds);
inline QString playerResume()
{
    return QStringLiteral("B?RESUME");
}
inline QString playerStop()
{
    return QStringLiteral("B?STOP");
}
// volume: ten times the volume slider position, 0..100.
QString playerVolume(int volume);

// "P:" user ":" old ":" new, passwords as typed.
QString changePassword(const QString& user, const QString& oldPassword, const QString& newPassword);

// The security settings written back, in the robot's order: "%scanning:True" … "%sendEmail:False",
// "%checkScheduler:", "%skypeCallName:" name, then "%SkypeIMName:" and each IM name followed by
// ":". The schedule's days are appended to it, one securityScheduleDay each.
struct SecurityActions
{
    bool scanning = false;
    bool listen = false;
    bool motionDetection = false;
    bool tracking = false;
    bool sendSkypeIM = false;
    bool startSkypeCall = false;
    bool takeImages = false;
    bool recordSound = false;
    bool sendEmail = false;
    bool checkScheduler = false;
};
QString securitySettingsBack(const SecurityActions& actions, const QString& callName, const QStringList& imNames);
// "%" ("-1" on, "0" off) ":" day ":" start hour index ":" duration index.
QString securityScheduleDay(bool enabled, const QString& day, int start, int duration);

// The e-mail settings written back: "EMAILSETTINGBACK%ServerName=" … "%msgSendFreq=" n. The
// robot reads line breaks of the body as CR LF, and a blank would end the body's list item, so
// blanks go as "|". Other fields as typed.
struct EmailSettings
{
    QString serverName;
    QString portNumber;
    QString userName;
    QString password;
    QString recipient;
    QString body;
    int serverType = 0;
    QString senderEmail;
    int sendFrequency = 0;
};
QString emailSettingBack(const EmailSettings& settings);

} // namespace Messages
