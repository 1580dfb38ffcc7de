#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <memory>

class RobotLink;

// One robot of the robot list file.
struct BotEntry
{
    QString description;
    QString skypeName;
    QString appName;
    QString userName;
    QString password;
    QString cameraMemories;
    QString mastMemories;
};

struct CameraPosition
{
    int tilt = 15;
    int pan = 15;
};

// The program-wide values every part of the controller shares. One instance lives for the whole
// run and is handed to each part by reference; nothing else holds global state.
struct ControllerState
{
    static constexpr int maxBots = 11;
    static constexpr int maxSettingEntries = 20;

    // Robot table, persisted in the robot list file.
    std::array<BotEntry, maxBots> botList{};
    int botCount = 0;
    int lastSelected = 1; // 1-based

    // Memories of the connected robot.
    std::array<CameraPosition, 3> cameraMemory{};
    std::array<int, 3> mastMemory{};
    int cameraMemoryChanged = 0;
    int mastMemoryChanged = 0;

    // Session.
    std::unique_ptr<RobotLink> skypeLink;
    QString activeAppName;
    bool skypeAttached = false;
    bool accessDenied = false;
    bool robotConnected = false;
    bool callActive = false;
    // The link's id of the robot's call while it rings or runs; 0: none. Other calls are never
    // answered, hung up or watched in its place.
    int robotCall = 0;
    bool sessionAuthorized = false;
    bool switchingCamera = false;
    bool pingAnswered = false;
    bool wifiSwitching = false;
    bool mastBarSync = false;
    bool rememberMe = false;
    int maxSpeed = 100;
    QString robotVersion;
    bool hasWheelEncoder = false;
    bool hasLaser = false;
    bool hasMast = false;
    double scaleFactor = 1.0;
    QDateTime FStartTime; // null stands for the zero time stamp
    bool isAdmin = false;

    // Motion and indicators.
    bool laserOn = false;
    bool sweepOn = false;
    int sweepStep = 1;
    std::array<int, 4> obstacleDistance{}; // top, right, bottom, left
    bool snapshotPending = false;
    bool transferActive = false;
    bool padDragging = false;
    int leftWheel = 0;
    int rightWheel = 0;
    // The link-delay probe went unanswered for longer than the drive time-out.
    bool linkStalled = false;
    // Wheel commands go as stop until the operator acts anew after the link came back.
    bool driveHeld = false;
    int cameraRetryCount = 0;

    // Settings file values.
    bool alwaysOnTop = false;
    bool pointNDrive = false;
    bool autoAnswer = false;
    bool checkForUpdates = false;
    bool centerCamera = false;
    bool mastMute = false;
    int speedToMute = 0;
    int padSensitivity = 0;
    int driveTimeOut = 0;
    // The drive time-outs (ms) the controller settings tab offers; only these go to the robot.
    static constexpr int minDriveTimeOut = 500;
    static constexpr int maxDriveTimeOut = 1000;
    QString videoPath;
    // Entries accepted by the last read of the settings file, in file order (key, value).
    std::array<std::pair<QString, QString>, maxSettingEntries> settingEntries{};
    int settingEntryCount = 0;

    // Replies stored by the dispatcher for the dialogs, and values shared with them.
    QString userListReply;
    QString securitySettingsReply;
    QString emailSettingsReply;
    QString wifiListReply;
    QString currentNetwork;
    QString chosenNetwork;
    int playerSeekPosition = 0;

    ControllerState();
    ~ControllerState();
    ControllerState(const ControllerState&) = delete;
    ControllerState& operator=(const ControllerState&) = delete;

    // The robot of the session: entry lastSelected - 1, or null when lastSelected is out of range.
    BotEntry* selectedBot();
};
