#pragma once

#include "core/RobotLink.h"
#include "link/LinkAccount.h"
#include "link/XmppAppStreams.h"

#include <functional>
#include <memory>

class ClientGuard;

class QXmppConfiguration;
class QXmppClient;

// The robot link over XMPP: the account of link.ini in the current directory and the application
// streams of XmppAppStreams. It takes no calls; the link with calls (media/XmppCallLink) builds
// on it. Events are always delivered through the event loop, never from inside the XMPP library's
// handlers, so a handler may throw, open a box or delete the link.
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

protected:
    // Each sign-in, once link.ini has been read and before the server is asked.
    virtual void accountLoaded(const LinkAccount& account) { Q_UNUSED(account) }
    void post(std::function<void()> work);
    // The account of the robot last connected to (bare), whose call the description names.
    QString robotAccount() const { return m_robotJid; }

private:

    enum class SignIn
    {
        Done,    // signed in, or the link was released meanwhile
        Refused, // the server refused the account
        Failed,  // no connection, no TLS, timed out…
    };
    SignIn signInTo(const QXmppConfiguration& config, const LinkAccount& account, const QString& where,
                    QString* failure);
    void requireAttached() const;
    void requireApplication(const QString& app) const;

    void onStreamOpened(const QString& app, const QString& stream, const QString& peer, bool incoming);
    void onStreamsChanged(const QString& app);
    void onData(const QString& app);
    void onClientDisconnected();
    QString signInFailure(const LinkAccount& account) const;

    QString m_accountFile;
    int m_attachTimeout = DefaultAttachTimeoutMs;
    bool m_attached = false;
    ClientGuard* m_guard = nullptr;          // owned by the client
    std::unique_ptr<QXmppClient> m_client;
    XmppAppStreams* m_streams = nullptr;    // owned by the client
    QString m_robotJid; // the account last connected to
};
