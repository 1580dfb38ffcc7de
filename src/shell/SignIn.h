#pragma once

#include "core/RobotLink.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TForm2;
struct ControllerState;
class Clock;
class MessageBoxes;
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

    SignInControl(TForm2& form, ControllerState& state, MessageBoxes& boxes, const Clock& clock, RobotSender& sender,
                  LinkFactory linkFactory, HookEvents hookEvents, QObject* parent = nullptr);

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
    void DisconnectClick();

private:
    // Releases the link; it is deleted once the event that is running has returned, because a
    // link operation may still be waiting further up the stack.
    void releaseLink();
    void attemptAttach();
    void log(const QString& text) const;
    // The drive time-out for the sign-in message, held within the settings tab's range.
    int driveTimeOutToSend() const;

    TForm2& m_form;
    ControllerState& m_state;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    RobotSender& m_sender;
    LinkFactory m_linkFactory;
    HookEvents m_hookEvents;
};
