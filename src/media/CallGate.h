#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QHash>
#include <QQueue>
#include <QSet>
#include <QXmppClientExtension.h>

#include <functional>

// Only the robot of the sign-in may call, and only while its call is expected: every other
// Jingle session-initiate is declined here, before JingleCalls sees it, so no call object,
// pipeline, microphone or ICE answer ever exists for it. The decision waits one turn of the event
// loop, so that the robot's acceptance of the sign-in, which it sends just before it calls and
// which is read on a posted event, is acted on first. Insert it ahead of JingleCalls.
class CallGate : public QXmppClientExtension
{
    Q_OBJECT

public:
    enum class Verdict
    {
        Take,
        Decline, // nobody's call is expected from this account now
        Busy,    // the robot's own second call while its first is up
    };
    // Asked with the caller's full address.
    using Judge = std::function<Verdict(const QString& from)>;
    // Hands a taken session-initiate on (to JingleCalls).
    using Deliver = std::function<void(const QDomElement& stanza)>;
    using Log = std::function<void(const QString&)>;

    // Declined sessions remembered, so their later requests are answered and dropped.
    static constexpr int MaxDeclinedSessions = 256;
    static constexpr qint64 LogIntervalMs = 60000;

    CallGate(Judge judge, Deliver deliver, Log log);

    bool handleStanza(const QDomElement& stanza) override;

    // Calls declined so far, for tests and the log's bound.
    int declinedCount() const { return m_declinedCount; }

private:
    void decide(const QDomElement& stanza);
    void decline(const QDomElement& stanza, Verdict why);
    void acknowledge(const QDomElement& stanza);
    void note(const QString& caller, Verdict why);

    Judge m_judge;
    Deliver m_deliver;
    Log m_log;
    QSet<QString> m_declined;
    QQueue<QString> m_declinedOrder;
    QHash<QString, qint64> m_lastLogged; // bare address -> when its last line was written
    int m_declinedCount = 0;
};
