#pragma once

#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "sim/MediaPlayer.h"

#include <array>
#include <optional>

class Clock;

// What the simulated robot does, independent of how texts reach it: it signs controllers in,
// answers their messages, reports its condition and drives its wheels. The transport feeds it
// stream events and received texts; everything it wants sent comes out as a signal.
class RobotBrain : public QObject
{
    Q_OBJECT

public:
    // The transport's handle for one stream.
    using StreamKey = QString;

    struct Network
    {
        QString name;
        int level = 0;
    };

    struct User
    {
        QString name;
        QString password;
        bool admin = false;
    };

    // Switches that make the robot misbehave, so that every failure branch of a controller can
    // be reached.
    enum Fault
    {
        NoAnswer = 0x01,         // the sign-in is never answered
        WrongPassword = 0x02,    // every sign-in is refused with UPERROR
        VersionMismatch = 0x04,  // every sign-in is refused with CONTROLLERMISMATCH
        Busy = 0x08,             // every connect is turned away with BUSY
        DropLink = 0x10,         // the link goes down a few seconds after a sign-in
        MalformedReports = 0x20, // reports come truncated or garbled
        NoCall = 0x40,           // the sign-in is accepted but no call follows
        CameraError = 0x80,      // a snapshot request is answered with HIGHRESCAMERR
        SnapshotError = 0x100,   // a snapshot request is answered with HIGHRESERR
        MastProtection = 0x200,  // every mast move is stopped with ODF or ODB
        PointAndDrive = 0x400,   // the point-and-drive notices PD0..PD3 come in turn
        CallFailed = 0x800,      // the call after the sign-in fails: CALLFAILED instead
        LowBattery = 0x1000,     // the battery runs down fast and the call ends with FC1
        ShortChunk = 0x2000,     // a snapshot's last chunk comes one byte short
        NoVideo = 0x4000,        // the call carries no picture
        NoMedia = 0x8000,        // the call carries no picture and no sound: signalling only
        AbruptClose = 0x10000,   // UPERROR, CALLFAILED and FC1 are followed at once by closing the stream
    };
    Q_DECLARE_FLAGS(Faults, Fault)

    static std::optional<Fault> faultFromName(const QString& name);
    static QStringList faultNames();

    // Delays the robot's own timers use.
    static constexpr int ReportIntervalMs = 2000;
    static constexpr int WatchdogIntervalMs = 50;
    static constexpr int DropLinkDelayMs = 4000;
    static constexpr int DefaultDriveTimeoutMs = 1000;
    // How long a change of Wi-Fi network keeps the robot off the stream.
    static constexpr int WifiSwitchMs = 3000;
    // How long a camera switch leaves between ending the call and placing the next.
    static constexpr int CameraSwitchMs = 1500;
    // Report ticks between two point-and-drive notices.
    static constexpr int PointAndDriveTicks = 3;
    // The battery level at which the robot gives up its call.
    static constexpr int LowBatteryPercent = 5;
    // Bytes of a file per chunk of the snapshot transfer.
    static constexpr int ChunkBytes = 5120;

    // The snapshot transfer's 64-character encoding: Base64's bit packing over the alphabet
    // "0-9A-Za-z+/", without fill characters.
    static QString encodeChunk(const QByteArray& bytes);

    explicit RobotBrain(const Clock& clock, QObject* parent = nullptr);

    void setUsers(const QList<User>& users) { m_users = users; }
    QList<User> users() const { return m_users; }
    void setMaxSpeed(int speed) { m_maxSpeed = qBound(0, speed, 100); }
    int maxSpeed() const { return m_maxSpeed; }
    void setConfigCode(const QString& code) { m_config = code; }
    QString configCode() const { return m_config; }
    // Capability flags sent in hexadecimal; none means the AUTH reply carries no flags item.
    void setCaps(std::optional<int> caps) { m_caps = caps; }
    void setViews(bool views) { m_views = views; }
    void setFaults(Faults faults) { m_faults = faults; }
    Faults faults() const { return m_faults; }
    // Every received text, and what the robot does about it, is appended here; empty = nowhere.
    void setLogPath(const QString& path) { m_logPath = path; }
    // Sends the security settings unasked after every accepted sign-in.
    void setSendSecurityAfterAuth(bool send) { m_sendSecurityAfterAuth = send; }
    // The accounts offered for security notices (besides the signed-in controller's).
    void setContacts(const QStringList& contacts) { m_contacts = contacts; }
    // The networks the robot can see; the current one is set by setWifi.
    void setNetworks(const QList<Network>& networks) { m_networks = networks; }
    MediaPlayer& player() { return m_player; }
    // Something the robot's body did, for the log ("*" lines).
    void note(const QString& what) { log(QStringLiteral("* ") + what); }

    // Transport events.
    void streamOpened(const StreamKey& stream, const QString& peer);
    void streamClosed(const StreamKey& stream);
    // lateMs: how late the text arrived by the sender's time stamps, -1 when it carried none. A
    // wheel command later than the drive time-out is not obeyed: the operator gave it for a
    // situation long gone.
    void textReceived(const StreamKey& stream, const QString& text, qint64 lateMs = -1);
    // The call placed after the sign-in has been answered: the controller has just entered its
    // drive view and waits for the mast position again.
    void callAnswered();
    // The call placed after the sign-in has ended (either side hung up, or it failed).
    void callEnded();
    // The stream the robot opened itself after a change of network is open, or could not be.
    void streamReopened(const StreamKey& stream, const QString& peer);
    void reopenFailed();

    // Timer handlers, public so that tests drive them without waiting.
    void sendReports();
    void checkDriveTimeout();
    void dropLinkNow();
    void finishWifiSwitch();
    void placeCallAgain();

    // A controller is served; during a change of network it has no stream for a moment.
    bool hasSession() const { return !m_peer.isEmpty(); }
    StreamKey stream() const { return m_stream; }
    bool switchingWifi() const { return m_switchingWifi; }
    bool callPlaced() const { return m_callPlaced; }
    bool signedIn() const { return m_signedIn; }
    QString sessionPeer() const { return m_peer; }
    int leftWheel() const { return m_left; }
    int rightWheel() const { return m_right; }
    int driveTimeoutMs() const { return m_driveTimeoutMs; }
    int speedToMute() const { return m_speedToMute; }
    int battery() const { return m_battery; }
    QString network() const { return m_network; }
    int pan() const { return m_pan; }
    int tilt() const { return m_tilt; }
    int mast() const { return m_mast; }
    bool laserOn() const { return m_laser; }
    // The call's picture comes from the drive camera (looking at the floor ahead).
    bool driveCamera() const { return m_driveCamera; }

    // Readings for the top, right, bottom and left sensors, in centimetres-like units 0..94.
    void setProximity(const std::array<int, 4>& readings) { m_proximity = readings; }
    void setBattery(int percent, bool charging);
    void setWifi(const QString& network, int level);
    // The picture sent for a snapshot request; none means the request fails with HIGHRESERR.
    void setSnapshot(const QString& fileName, const QByteArray& bytes)
    {
        m_snapshotName = fileName;
        m_snapshot = bytes;
    }

signals:
    void textOut(const QString& stream, const QString& text);
    void datagramOut(const QString& stream, const QString& text);
    void closeStream(const QString& stream);
    void placeCall(const QString& peer);
    void endCall();
    // The camera should send a key frame now (the picture is restarted).
    void restartCamera();
    // After a change of network: open a stream of the application to the controller's full JID.
    void reopenStream(const QString& peer);
    // The whole connection to the network should go down (and come back later).
    void dropLink();
    void logged(const QString& line);

private:
    void handleSignIn(const QString& text);
    void handleWheels(const QString& text, qint64 lateMs);
    void handleSetting(const QString& text);
    bool currentIsAdmin();
    void handleAdmin(const QString& text);
    bool handleExtra(const QString& text);
    void reply(const QString& text);
    void report(const QString& text);
    void stopWheels(const QString& why);
    void endSession(const QString& why);
    // A notice that ends the session; true when the stream was closed right after it.
    bool lastWords(const QString& text);
    void log(const QString& line);
    const User* findUser(const QStringList& credentialParts) const;
    bool versionAccepted(const QString& version) const;
    QStringList malformedReports();
    void handleSnapshot(const QString& text);
    void handleMotion(const QString& text);
    void handleCall(const QString& text);
    void handleWifi(const QString& text);
    bool hasMast() const { return m_caps && (*m_caps & 0x20); }
    bool hasLaser() const { return m_caps && (*m_caps & 0x40); }
    QString securityReply() const;
    void endCallNow(const QString& why);
    void adoptStream(const StreamKey& stream, const QString& peer);

    const Clock& m_clock;
    QList<User> m_users;
    int m_maxSpeed = 100;
    QString m_config = QStringLiteral("x1x2ffA01");
    std::optional<int> m_caps = 0xE0;
    bool m_views = true;
    Faults m_faults;
    QString m_logPath;
    bool m_sendSecurityAfterAuth = false;
    QStringList m_contacts{QStringLiteral("operator@localhost"), QStringLiteral("guard@localhost")};

    // The one controller being served.
    StreamKey m_stream;
    QString m_peer;
    bool m_signedIn = false;
    QString m_userName;
    bool m_callPlaced = false;

    int m_driveTimeoutMs = DefaultDriveTimeoutMs;
    int m_speedToMute = 0;
    bool m_mastMute = false;
    int m_left = 0;
    int m_right = 0;
    qint64 m_lastWheelMs = 0;

    std::array<int, 4> m_proximity{{60, 45, 70, 55}};
    int m_battery = 80;
    bool m_charging = false;
    int m_reportCount = 0;
    QString m_network = QStringLiteral("VelmoraLab");
    int m_wifiLevel = 72;
    QList<Network> m_networks{{QStringLiteral("VelmoraLab"), 72},
                              {QStringLiteral("Velmora Guest"), 41},
                              {QStringLiteral("Workshop 5G"), 18},
                              {QStringLiteral("Home Net"), 80}};
    // A change of network is under way: the stream is down until the robot opens it again.
    bool m_switchingWifi = false;
    bool m_wifiJoined = false;
    int m_pointAndDrive = 0;
    int m_pan = 90;
    int m_tilt = 60;
    int m_mast = 0;
    bool m_laser = false;
    bool m_driveCamera = false;
    int m_malformedIndex = 0;
    QString m_security = QStringLiteral(
        "%scanning:False%listen:False%motionDetection:True%tracking:False%sendSkypeIM:False%startSkypeCall:False"
        "%take_images:True%record_sound:False%sendEmail:False%checkScheduler:False%skypeCallName:%SkypeIMName:"
        "%-1:Monday:8:10%-1:Tuesday:8:10%-1:Wednesday:8:10%-1:Thursday:8:10%-1:Friday:8:10%0:Saturday:0:0"
        "%0:Sunday:0:0%");
    // The e-mail settings as the pieces after the keyword: "%ServerName=…%PortNumber=…" and so on.
    QString m_mailSettings = QStringLiteral("%ServerName=smtp.example.org%PortNumber=587%Username=robot%Password="
                                            "%Recep=operator@example.org%msgBody=Motion|detected%serverType=1"
                                            "%sendEmail=robot@example.org%msgSendFreq=1");
    QString m_snapshotName;
    QByteArray m_snapshot;
    // A snapshot was announced and waits for READYTORECEIVE; reports pause meanwhile, since
    // the controller takes every text of a transfer for file data.
    bool m_announced = false;
    MediaPlayer m_player;

    QTimer m_reportTimer;
    QTimer m_watchdog;
    QTimer m_dropTimer;
    QTimer m_wifiTimer;
    QTimer m_recallTimer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RobotBrain::Faults)
