#pragma once

#include "core/ELinkError.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The messaging client the controller drives: attach, named applications with their streams,
// and the calls placed to this operator. Every operation that fails throws ELinkError. Events
// are delivered on the user-interface thread through the event loop.
//
// Streams are identified by an id; the lists returned by streams() and carried by the events
// are in order, so "stream 1" is the first id. Calls are identified by an id as well, and
// activeCalls() lists the calls in progress in order ("call 1" first).
class RobotLink : public QObject
{
    Q_OBJECT

public:
    using StreamId = QString;
    using CallId = int;

    enum AttachmentStatus
    {
        AttachUnknown = -1,
        AttachSuccess = 0,
        AttachPendingAuthorization = 1,
        AttachRefused = 2,
        AttachNotAvailable = 3,
        AttachAvailable = 4,
    };

    enum CallStatus
    {
        CallUnplaced = 0,
        CallRouting = 1,
        CallEarlyMedia = 2,
        CallFailed = 3,
        CallRinging = 4,
        CallInProgress = 5,
        CallOnHold = 6,
        CallFinished = 7,
        CallMissed = 8,
        CallRefused = 9,
        CallBusy = 10,
    };

    static constexpr int VideoRunning = 4;

    using QObject::QObject;
    ~RobotLink() override = default;

    // The client is there to be attached to.
    virtual bool clientRunning() const = 0;
    // Attaches, waiting; returns once attached, throws on failure or time-out.
    virtual void attach(int protocol) = 0;

    virtual void createApplication(const QString& app) = 0;
    virtual void deleteApplication(const QString& app) = 0;
    // Connects the application to a user, waiting until a stream is open.
    virtual void connectApplication(const QString& app, const QString& user) = 0;
    virtual QList<StreamId> streams(const QString& app) const = 0;
    virtual void writeStream(const QString& app, const StreamId& stream, const QString& text) = 0;
    // The text of one received message of that stream.
    virtual QString readStream(const QString& app, const StreamId& stream) = 0;
    virtual void disconnectStream(const QString& app, const StreamId& stream) = 0;

    virtual QList<CallId> activeCalls() const = 0;
    virtual QString callPartnerHandle(CallId call) const = 0;
    virtual QString callPartnerDisplayName(CallId call) const = 0;
    virtual void finishCall(CallId call) = 0;
    virtual void answerCall(CallId call) = 0;
    virtual void startVideo(CallId call) = 0;
    virtual int videoStatus(CallId call) const = 0;
    // How the robot being signed in to is listed (the title of its call's picture).
    virtual void setRobotDescription(const QString& description) = 0;
    // Calls are taken from this account alone from now on, one at a time; empty: from nobody.
    // Every other call is declined before any of its media exists, and is never reported.
    virtual void acceptCallsFrom(const QString& account) = 0;

signals:
    void attachmentStatusChanged(int status);
    // Attaching: the server tried now (of several, in turn), for the operator to see.
    void connectingToServer(const QString& server);
    void callStatusChanged(RobotLink::CallId call, int status);
    // Something about a call the operator must read (in the status line), such as a call
    // declined because it was not encrypted.
    void callNotice(const QString& text);
    void applicationConnecting(const QString& app, const QStringList& users);
    void applicationStreams(const QString& app, const QList<RobotLink::StreamId>& streams);
    void applicationReceiving(const QString& app, const QList<RobotLink::StreamId>& streams);
    void applicationDatagram(const QString& app, const RobotLink::StreamId& stream, const QString& text);
};
