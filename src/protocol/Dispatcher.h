#pragma once

#include "core/RobotLink.h"
#include "protocol/Recognizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Mast;
class MessageBoxes;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTimer;
class QWidget;
class RobotSender;
struct ControllerState;

// Acts on every text the robot writes on the session's stream: answers to the sign-in, reports,
// and the replies the remote dialogs wait for. Keeps no state of its own between messages.
class Dispatcher : public QObject
{
    Q_OBJECT

public:
    // The main window's controls it changes directly.
    struct Widgets
    {
        QWidget* mainWindow = nullptr; // repainted after mast reports
        QTimer* Timer3 = nullptr;
        QTimer* startTimer = nullptr;
        QAbstractButton* SignIn = nullptr;
        QLineEdit* PassWord = nullptr;
        QCheckBox* CheckBox1 = nullptr;
        QWidget* driveButton = nullptr;
        QWidget* mainButton = nullptr;
        QLabel* Image2 = nullptr;
        QAbstractButton* laserButton = nullptr;
        QSlider* panBar = nullptr;
        QLabel* statusBarLabel = nullptr;
    };

    // What it asks of the rest of the controller.
    struct Actions
    {
        std::function<void(const QString& text, bool transient)> statusBarDisplay;
        std::function<void()> restart;
        std::function<void()> enableDriveView;
        std::function<void(int index)> reloadBotFile;
        // The new password of the change the robot now confirms, once; nullopt when none was sent.
        std::function<std::optional<QString>()> takeChangedPassword;
        // The robot's security ("%") and e-mail ("MAILSETTING") settings, whole.
        std::function<void(const QString& text)> securitySettingsReply;
        std::function<void(const QString& text)> mailSettingReply;
        // The remote settings dialog's mast options follow the robot's capabilities.
        std::function<void(bool hasMast)> remoteMastOptions;
        // The video player's reports ("V"), whole; the Wi-Fi selector, once the robot's list
        // is stored.
        std::function<void(const QString& text)> playerReport;
        std::function<void()> showWifiDialog;

        // Driving: the indicators and the snapshot receiver.
        std::function<void(const QString& text)> snapshotText;
        std::function<void(const QString& text)> pingReply;
        std::function<void(const QString& text)> proximityReport;
        std::function<void(const QString& text)> batteryReport;
        std::function<void(const QString& text)> wifiReport;
        std::function<void(const QString& text)> sendingFile;
        std::function<void(InboundKind kind)> highResError;
    };

    Dispatcher(const Widgets& widgets, ControllerState& state, MessageBoxes& boxes, RobotSender& sender, Mast& mast,
               Actions actions, QObject* parent = nullptr);

    void setActions(Actions actions) { m_actions = std::move(actions); }
    Actions& actions() { return m_actions; }

    // The link's receiving event: one read of the first stream of `streams`.
    void SkypeApplicationReceiving(const QString& app, const QList<RobotLink::StreamId>& streams);
    // Routing of one received text.
    void dispatch(const QString& text);

    // Branches that belong to other parts of the controller; each is the single entry point the
    // dispatcher calls for its kind of text.
    void snapshotText(const QString& text);    // a chunk of a running snapshot transfer
    void pingReply(const QString& text);       // "PING" echo: link delay
    void proximityReport(const QString& text); // "K": proximity bars
    void batteryReport(const QString& text);   // "b": battery and charging
    void wifiReport(const QString& text);      // "W": Wi-Fi signal
    void playerReport(const QString& text);    // "V": the robot's media player
    void showWifiDialog();                     // after the network list was stored
    void sendingFile(const QString& text);     // "SENDINGFILE": a snapshot begins
    void highResError(InboundKind kind);       // HIGHRESERR / HIGHRESCAMERR

private:
    void upError();
    void lowBattery();
    void auth(const QString& text);
    void pass(const QString& text);
    void mastReport(const QString& text);
    void callFailed();
    void controllerMismatch();
    void pointNDrive(const QString& text);
    void wifiList(const QString& text);
    void status(const QString& text, bool transient = true);
    void restart();

    Widgets m_w;
    ControllerState& m_state;
    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    Mast& m_mast;
    Actions m_actions;
};
