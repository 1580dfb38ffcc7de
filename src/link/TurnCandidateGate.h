#pragma once

#include <QXmppClientExtension.h>

class QXmppCallManager;
class QXmppJingleIq;

// QXmpp pairs the far end's candidates only with the local candidates it has when they arrive,
// and a TURN relay candidate comes a few round trips after a stream is made. A call the robot
// places (the controller only answers) therefore never tries the relay, and neither does the
// robot, since the relay lets nothing in before the controller has sent through it. While
// enabled, this holds back the candidates of every incoming Jingle request meant for a stream
// that is still gathering its own (at most MaxHoldMs) and then hands them on as a transport-info,
// so the relay is paired like any other candidate.
class TurnCandidateGate : public QXmppClientExtension
{
    Q_OBJECT

public:
    static constexpr int MaxHoldMs = 3000;

    explicit TurnCandidateGate(QXmppCallManager* calls);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool handleStanza(const QDomElement& stanza) override;

private:
    void deliver(const QXmppJingleIq& iq);
    void release(const QXmppJingleIq& held);

    QXmppCallManager* m_calls;
    bool m_enabled = false;
};
