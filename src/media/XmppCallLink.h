#pragma once

#include "link/XmppLink.h"
#include "media/CallGate.h"
#include "media/MediaSession.h"

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>

class CallView;
class JingleCall;
class JingleCalls;

// The XMPP link with the robot's calls: Jingle sessions with DTLS-SRTP media on webrtcbin (plain
// RTP only where link.ini allows it), taken from the robot of the sign-in alone, shown in the
// call's own window.
class XmppCallLink : public XmppLink
{
    Q_OBJECT

public:
    explicit XmppCallLink(QObject* parent = nullptr);
    ~XmppCallLink() override;

    // The window the call's picture opens above and never covers (the main window).
    void setCallWindowAnchor(QWidget* anchor) { m_anchor = anchor; }
    // Where the calls' notices go (media errors, declined callers): the program's log.
    void setMediaLog(std::function<void(const QString&)> log) { m_mediaLog = std::move(log); }
    // Off: calls are taken and run but carry no media — no window, no decoders, no microphone —
    // for many headless operators in one process. On by default.
    void setCallMedia(bool on) { m_callMedia = on; }
    // The picture of a call in progress, while there is one.
    CallView* callView(CallId call) const;
    // The media session of a call in progress, while there is one.
    MediaSession* callSession(CallId call) const;
    JingleCalls& jingle() const { return *m_jingle; }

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

protected:
    void accountLoaded(const LinkAccount& account) override;

private:
    struct CallRecord
    {
        QPointer<JingleCall> call;
        QString partner; // bare JID
        QString displayName;
        int status = CallRinging;
        QPointer<CallView> view;
    };

    const CallRecord& record(CallId call) const;
    JingleCall* liveCall(CallId call) const;
    CallGate::Verdict callVerdict(const QString& from) const;
    void onCallReceived(JingleCall* call);
    void addView(CallRecord& r, CallId id);
    void onCallEnded(CallId id);
    void setCallStatus(CallId id, int status);
    QString callTitle(const CallRecord& r) const;
    void log(const QString& line) const;

    JingleCalls* m_jingle = nullptr; // owned by the client
    MediaSession::Options m_media;
    QMap<CallId, CallRecord> m_callRecords; // in order of arrival
    CallId m_nextCall = 1;
    QString m_robotDescription;
    QString m_caller; // the only account whose call is taken now (bare); empty: nobody's
    // The operator's choice to mute the microphone holds for every call of this sign-in.
    bool m_micMuted = false;
    QPointer<QWidget> m_anchor;
    std::function<void(const QString&)> m_mediaLog;
    bool m_callMedia = true;
};
