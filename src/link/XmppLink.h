#pragma once

#include "core/RobotLink.h"
#include "link/CallGate.h"
#include "link/LinkAccount.h"
#include "link/XmppAppStreams.h"

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CallView;
class ClientGuard;

class QXmppCall;
class QXmppCallManager;
class QXmppConfiguration;
class QXmppClient;
class TurnCandidateGate;

// The robot link over XMPP: the account of link.ini in the current directory, the application
// streams of XmppAppStreams, and Jingle calls. Events are always delivered through the event
// loop, never from inside the XMPP library's handlers, so a handler may throw, open a box or
// delete the link.
class XmppLink : public RobotLink
{
    Q_OBJECT

public:
    static constexpr int DefaultAttachTimeoutMs = 15000;

    explicit XmppLink(QObject* parent = nullptr);
    ~XmppLink() override;

    // Where the account is read from (link.ini in the current directory by default).
    void setAccountFile(const QString& path) { m_accountFile = path; }
    void setAttachTimeout(int ms) { m_attachTimeout = ms; }
    // The streams layer, for its timings.
    XmppAppStreams& appStreams() { return *m_streams; }
    QXmppClient& client() { return *m_client; }
    // The window the call's picture opens above and never covers (the main window).
    void setCallWindowAnchor(QWidget* anchor) { m_anchor = anchor; }
    // Where the calls' notices go (media errors, declined callers): the program's log.
    void setMediaLog(std::function<void(const QString&)> log) { m_mediaLog = std::move(log); }
    // Off: calls are taken and run but carry no media — no window, no decoders, no microphone —
    // for many headless operators in one process. On by default.
    void setCallMedia(bool on) { m_callMedia = on; }
    // The picture of a call in progress, while there is one.
    CallView* callView(CallId call) const;

    bool clientRunning() const override;
    void attach(int protocol) override;

    void createApplication(const QString& app) override;
    void deleteApplication(const QString& app) override;
    void connectApplication(const QString& app, const QString& user) override;
    QList<StreamId> streams(const QString& app) const override;
    void writeStream(const QString& app, const StreamId& stream, const QString& text) override;
    QString readStream(const QString& app, const StreamId& stream) override;
    void disconnectStream(const QString& app, const StreamId& stream) override;

    QList<CallId> activeCalls() const override;
    QString callPartnerHandle(CallId call) const override;
    QString callPartnerDisplayName(CallId call) const override;
    void finishCall(CallId call) override;
    void answerCall(CallId call) override;
    void startVideo(CallId call) override;
    int videoStatus(CallId call) const override;
    void setRobotDescription(const QString& description) override;
    void acceptCallsFrom(const QString& account) override;
    // Calls declined so far (strangers, the robot out of turn).
    int declinedCalls() const;
    // Calls the link holds a record of (ringing, in progress, or ended but not yet reported).
    int callRecordCount() const { return m_callRecords.size(); }

signals:
    // A frame of a call's picture has just been drawn; firstFrameMs is the time from the call
    // becoming active to its first frame.
    void framePainted(RobotLink::CallId call, const QImage& frame, qint64 firstFrameMs);

private:
    class JingleReasons;
    struct CallRecord
    {
        QPointer<QXmppCall> call;
        QString partner; // bare JID
        QString displayName;
        int status = CallRinging;
        QPointer<CallView> view;
    };

    enum class SignIn
    {
        Done,    // signed in, or the link was released meanwhile
        Refused, // the server refused the account
        Failed,  // no connection, no TLS, timed out…
    };
    SignIn signInTo(const QXmppConfiguration& config, const LinkAccount& account, const QString& where,
                    QString* failure);
    void post(std::function<void()> work);
    void applyIceServers(const IceServers& ice);
    void requireAttached() const;
    void requireApplication(const QString& app) const;
    const CallRecord& record(CallId call) const;
    QXmppCall* liveCall(CallId call) const;

    void onStreamOpened(const QString& app, const QString& stream, const QString& peer, bool incoming);
    void onStreamsChanged(const QString& app);
    void onData(const QString& app);
    CallGate::Verdict callVerdict(const QString& from) const;
    void onCallReceived(QXmppCall* call);
    void addView(CallRecord& r, CallId id);
    void onCallFinished(CallId id);
    void setCallStatus(CallId id, int status);
    void onClientDisconnected();
    QString callTitle(const CallRecord& r) const;
    QString signInFailure(const LinkAccount& account) const;

    QString m_accountFile;
    int m_attachTimeout = DefaultAttachTimeoutMs;
    bool m_attached = false;
    int m_iceGeneration = 0;                 // one per sign-in, for the server name lookups
    TurnCandidateGate* m_turnGate = nullptr; // owned by the client
    ClientGuard* m_guard = nullptr;          // owned by the client
    std::unique_ptr<QXmppClient> m_client;
    XmppAppStreams* m_streams = nullptr;    // owned by the client
    QXmppCallManager* m_calls = nullptr;    // owned by the client
    JingleReasons* m_reasons = nullptr;     // owned by the client
    CallGate* m_gate = nullptr;             // owned by the client
    QMap<CallId, CallRecord> m_callRecords; // in order of arrival
    CallId m_nextCall = 1;
    QString m_robotDescription;
    QString m_robotJid; // the account last connected to, whose call the description names
    QString m_caller;   // the only account whose call is taken now (bare); empty: nobody's
    // The operator's choice to mute the microphone holds for every call of this sign-in.
    bool m_micMuted = false;
    QPointer<QWidget> m_anchor;
    std::function<void(const QString&)> m_mediaLog;
    bool m_callMedia = true;
};
