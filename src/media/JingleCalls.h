#pragma once

#include "media/CallGate.h"
#include "media/JingleCall.h"

#include <QHash>
#include <QPointer>
#include <QXmppClientExtension.h>

#include <functional>

class QXmppIq;

// The Jingle signalling of DTLS-SRTP calls, as a client extension: sessions this end places,
// sessions the far end places (after CallGate has let them through), XEP-0353 proposals (which
// the judge answers like calls), and the features XMPP clients look for before they call.
class JingleCalls : public QXmppClientExtension
{
    Q_OBJECT

public:
    using Judge = CallGate::Judge;
    using Log = CallGate::Log;
    // Refusing an unencrypted call: the account and what the operator is told.
    using Refused = std::function<void(const QString& from)>;

    static constexpr int MaxCalls = 8;

    JingleCalls(Judge judge, Log log);

    QStringList discoveryFeatures() const override;
    bool handleStanza(const QDomElement& stanza) override;

    // Places a call to a full address; `prepare` adds the senders before the offer is made.
    JingleCall* call(const QString& to, const MediaSession::Options& options, JingleCall::Prepare prepare);
    // Changes every Jingle request this end sends, just before it goes: for tests that play a
    // peer that describes its media wrongly.
    void setRewrite(std::function<void(QDomElement& jingle)> rewrite) { m_rewrite = std::move(rewrite); }
    // Told of each unencrypted offer it declines.
    void setRefusedUnencrypted(Refused refused) { m_refusedUnencrypted = std::move(refused); }
    // On: an offer without fingerprints is taken as a plain call (link.ini's
    // media_encryption = optional). Off by default.
    void setTakesUnencrypted(bool on) { m_takesUnencrypted = on; }
    int declinedCount() const { return m_gate->declinedCount(); }
    // The gate ahead of the sessions, to insert ahead of everything else that reads IQs.
    CallGate* gate() const { return m_gate; }

signals:
    // A session the far end placed, ringing; the receiver owns what it does with it.
    void callReceived(JingleCall* call);

private:
    friend class JingleCall;
    void onInitiate(const QDomElement& stanza);
    void onProposal(const QDomElement& message, const QDomElement& propose);
    bool onJingle(const QDomElement& stanza, const QDomElement& jingle);
    void sendJingle(JingleCall& call, const QString& action, std::function<void(QDomDocument&, QDomElement&)> fill,
                    std::function<void(bool ok)> done = {});
    void acknowledge(const QDomElement& iq);
    void refuse(const QDomElement& iq, const QString& condition, const QString& jingleCondition = QString());
    void terminate(const QString& to, const QString& sid, const QString& reason);
    void forget(JingleCall* call);

    Judge m_judge;
    Log m_log;
    CallGate* m_gate;
    Refused m_refusedUnencrypted;
    bool m_takesUnencrypted = false;
    std::function<void(QDomElement&)> m_rewrite;
    QHash<QString, QPointer<JingleCall>> m_calls; // "peer\nsid"
    // Our own requests waiting for their answer: IQ id -> what to do with it.
    QHash<QString, std::function<void(bool ok)>> m_pending;
};
