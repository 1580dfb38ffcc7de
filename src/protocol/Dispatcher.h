#pragma once

#include "core/RobotLink.h"
#include "protocol/Recognizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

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

    // The robot answered a password change (accepted or not): the new password when it accepted
    // the change sent, once; nullopt when it refused or none was sent.
    using ChangedPassword = std::function<std::optional<QString>(bool accepted)>;

    Dispatcher(const Widgets& widgets, ControllerState& state, MessageBoxes& boxes, RobotSender& sender,
               QObject* parent = nullptr);

    // Where a confirmed password change takes its new password from; none: no change was sent.
    void setChangedPassword(ChangedPassword changed) { m_changedPassword = std::move(changed); }

    // The link's receiving event: one read of the first stream of `streams`.
    void SkypeApplicationReceiving(const QString& app, const QList<RobotLink::StreamId>& streams);
    // Routing of one received text.
    void dispatch(const QString& text);

signals:
    // What the rest of the controller does about a text; a kind nobody listens to is dropped.
    void statusBarDisplay(const QString& text, bool transient);
    void restartRequested();
    void driveViewRequested();
    void botFileReloadRequested(int index);
    // The robot's security ("%") and e-mail ("MAILSETTING") settings, whole; already stored.
    void securitySettingsReply(const QString& text);
    void mailSettingReply(const QString& text);
    // Whether the robot has a mast, from its sign-in answer; and the mast's reported height.
    void mastCapabilityReported(bool hasMast);
    void mastPositionReported(int position);
    void playerReport(const QString& text);    // "V": the robot's media player
    void wifiDialogRequested();                // after the network list was stored
    void snapshotText(const QString& text);    // a chunk of a running snapshot transfer
    void pingReply(const QString& text);       // "PING" echo: link delay
    void proximityReport(const QString& text); // "K": proximity bars
    void batteryReport(const QString& text);   // "b": battery and charging
    void wifiReport(const QString& text);      // "W": Wi-Fi signal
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

    Widgets m_w;
    ControllerState& m_state;
    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    ChangedPassword m_changedPassword;
};
