#pragma once

#include "core/RobotLink.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

struct ControllerState;
class Clock;
class LogFile;
class MessageBoxes;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QWidget;
class RobotSender;

// From the Sign In button to an open, authenticated stream with the robot: the link is created
// and attached, the robot's application connected, the credentials sent; with the two
// 20-second guards around the robot's answer and its call, and the End button.
class SignInControl : public QObject
{
    Q_OBJECT

public:
    using LinkFactory = std::function<std::unique_ptr<RobotLink>()>;
    // Connects the link's receiving and call status events to their handlers.
    using HookEvents = std::function<void(RobotLink& link)>;

    // The main window's controls and timers it reads and changes.
    struct Widgets
    {
        QWidget* window = nullptr; // repainted while the link is attached
        QListWidget* ListBox1 = nullptr;
        QLineEdit* UserName = nullptr;
        QLineEdit* PassWord = nullptr;
        QLabel* revNo = nullptr;
        QAbstractButton* SignIn = nullptr;
        QAbstractButton* Disconnect = nullptr;
        QTimer* Timer3 = nullptr;
        QTimer* startTimer = nullptr;
    };

    // What it asks of the rest of the controller.
    struct Hooks
    {
        std::function<void(const QString& text, bool transient)> statusBarDisplay;
        // Sets the status line's text as it is: no timer.
        std::function<void(const QString& text)> setCaption;
        // Writes the robot list with the operator's entry and reads it back.
        std::function<void(int index)> reloadBotFile;
        std::function<void()> restart;
        std::function<void()> endProgram;
        // True while the drive view is shown.
        std::function<bool()> inDriveView;
        // The robot's call: the session ends without it; the operator hangs it up.
        std::function<void(const QString& reason)> robotLost;
        std::function<void(bool requested)> hangUpRequested;
    };

    SignInControl(const Widgets& widgets, ControllerState& state, MessageBoxes& boxes, const Clock& clock,
                  RobotSender& sender, const LogFile& log, LinkFactory linkFactory, HookEvents hookEvents, Hooks hooks,
                  QObject* parent = nullptr);

    // SignIn's click, the Enter key, Timer3, startTimer and the End button. Call once.
    void connectWidgets();

    void SignInClick();
    void ConnectToSkype(int botIndex);
    void SkypeAttachmentStatus(int Status);
    void SkypeApplicationConnecting(const QString& pApp, const QStringList& pUsers);
    void SkypeApplicationStreams(const QString& pApp, const QList<RobotLink::StreamId>& pStreams);
    void SkypeApplicationDatagram(const QString& pApp, const RobotLink::StreamId& pStream, const QString& Text);
    void Timer3Timer();
    void CallTimer();
    // The operator declined the robot's ringing call: the attempt ends as on the time-out.
    void declineCall();
    void DisconnectClick();

private:
    // Releases the link; it is deleted once the event that is running has returned, because a
    // link operation may still be waiting further up the stack.
    void releaseLink();
    void attemptAttach();
    void log(const QString& text) const;
    void status(const QString& text, bool transient);
    void caption(const QString& text);
    void restart();
    void robotLost(const QString& reason);
    // The robot's call was not taken: it is hung up when it still rings, and the attempt ends.
    void endCallAttempt(const QString& ringingReason);
    // The drive time-out for the sign-in message, held within the settings tab's range.
    int driveTimeOutToSend() const;

    Widgets m_w;
    ControllerState& m_state;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    RobotSender& m_sender;
    const LogFile& m_log;
    LinkFactory m_linkFactory;
    HookEvents m_hookEvents;
    Hooks m_hooks;
};
