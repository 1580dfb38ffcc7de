#pragma once

#include <QFlags>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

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
    };
    Q_DECLARE_FLAGS(Faults, Fault)

    static std::optional<Fault> faultFromName(const QString& name);
    static QStringList faultNames();

    // Delays the robot's own timers use.
    static constexpr int ReportIntervalMs = 2000;
    static constexpr int WatchdogIntervalMs = 50;
    static constexpr int DropLinkDelayMs = 4000;
    static constexpr int DefaultDriveTimeoutMs = 1000;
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

    // Transport events.
    void streamOpened(const StreamKey& stream, const QString& peer);
    void streamClosed(const StreamKey& stream);
    void textReceived(const StreamKey& stream, const QString& text);
    // The call placed after the sign-in has ended (either side hung up, or it failed).
    void callEnded();

    // Timer handlers, public so that tests drive them without waiting.
    void sendReports();
    void checkDriveTimeout();
    void dropLinkNow();

    bool hasSession() const { return !m_stream.isEmpty(); }
    bool signedIn() const { return m_signedIn; }
    QString sessionPeer() const { return m_peer; }
    int leftWheel() const { return m_left; }
    int rightWheel() const { return m_right; }
    int driveTimeoutMs() const { return m_driveTimeoutMs; }
    int speedToMute() const { return m_speedToMute; }
    int battery() const { return m_battery; }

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
    // The whole connection to the network should go down (and come back later).
    void dropLink();
    void logged(const QString& line);

private:
    void handleSignIn(const QString& text);
    void handleWheels(const QString& text);
    void handleSetting(const QString& text);
    bool currentIsAdmin();
    void handleAdmin(const QString& text);
    bool handleExtra(const QString& text);
    void reply(const QString& text);
    void report(const QString& text);
    void stopWheels(const QString& why);
    void endSession(const QString& why);
    void log(const QString& line);
    const User* findUser(const QStringList& credentialParts) const;
    bool versionAccepted(const QString& version) const;
    QStringList malformedReports();
    void handleSnapshot(const QString& text);

    const Clock& m_clock;
    QList<User> m_users;
    int m_maxSpeed = 100;
    QString m_config = QStringLiteral("x1x2ffA01");
    std::optional<int> m_caps = 0xE0;
    bool m_views = true;
    Faults m_faults;
    QString m_logPath;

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
    int m_pan = 90;
    int m_tilt = 60;
    int m_mast = 0;
    bool m_laser = false;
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

    QTimer m_reportTimer;
    QTimer m_watchdog;
    QTimer m_dropTimer;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(RobotBrain::Faults)
