#include "media/CallGate.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QXmppClient.h>
#include <QXmppJingleIq.h>
#include <QXmppUtils.h>

namespace {
const char* const JingleNs = "urn:xmpp:jingle:1";

QDomElement jingleOf(const QDomElement& stanza)
{
    if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return {};
    const QDomElement jingle = stanza.firstChildElement(QStringLiteral("jingle"));
    return jingle.namespaceURI() == QLatin1String(JingleNs) ? jingle : QDomElement();
}
// A session is the caller's: another account naming the same id is another session.
QString sessionKey(const QDomElement& stanza)
{
    return stanza.attribute(QStringLiteral("from")) + QLatin1Char('\n') +
           stanza.firstChildElement(QStringLiteral("jingle")).attribute(QStringLiteral("sid"));
}
} // namespace

CallGate::CallGate(Judge judge, Deliver deliver, Log log)
    : m_judge(std::move(judge)), m_deliver(std::move(deliver)), m_log(std::move(log))
{
}

bool CallGate::handleStanza(const QDomElement& stanza)
{
    const QDomElement jingle = jingleOf(stanza);
    if (jingle.isNull())
        return false;
    const QString session = sessionKey(stanza);
    if (m_declined.contains(session)) {
        // Whatever a declined caller sends about that session goes no further.
        acknowledge(stanza);
        return true;
    }
    if (jingle.attribute(QStringLiteral("action")) != QLatin1String("session-initiate"))
        return false;
    // The stanza's document lives as long as a handle to it does: the decision holds one.
    QMetaObject::invokeMethod(
        this,
        [this, owner = stanza.ownerDocument(), stanza] {
            Q_UNUSED(owner)
            decide(stanza);
        },
        Qt::QueuedConnection);
    return true;
}

void CallGate::decide(const QDomElement& stanza)
{
    const Verdict verdict = m_judge(stanza.attribute(QStringLiteral("from")));
    if (verdict == Verdict::Take)
        m_deliver(stanza);
    else
        decline(stanza, verdict);
}

void CallGate::acknowledge(const QDomElement& stanza)
{
    QXmppIq ack(QXmppIq::Result);
    ack.setId(stanza.attribute(QStringLiteral("id")));
    ack.setTo(stanza.attribute(QStringLiteral("from")));
    if (client())
        client()->sendPacket(ack);
}

void CallGate::decline(const QDomElement& stanza, Verdict why)
{
    const QString from = stanza.attribute(QStringLiteral("from"));
    const QString sid = stanza.firstChildElement(QStringLiteral("jingle")).attribute(QStringLiteral("sid"));
    const QString session = sessionKey(stanza);
    acknowledge(stanza);

    QXmppJingleIq terminate;
    terminate.setType(QXmppIq::Set);
    terminate.setTo(from);
    terminate.setAction(QXmppJingleIq::SessionTerminate);
    terminate.setSid(sid);
    terminate.reason().setType(why == Verdict::Busy ? QXmppJingleIq::Reason::Busy : QXmppJingleIq::Reason::Decline);
    if (client())
        client()->sendPacket(terminate);

    if (!sid.isEmpty() && !m_declined.contains(session)) {
        m_declined.insert(session);
        m_declinedOrder.enqueue(session);
        if (m_declinedOrder.size() > MaxDeclinedSessions)
            m_declined.remove(m_declinedOrder.dequeue());
    }
    ++m_declinedCount;
    note(QXmppUtils::jidToBareJid(from), why);
}

void CallGate::note(const QString& caller, Verdict why)
{
    if (!m_log)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto last = m_lastLogged.constFind(caller);
    if (last != m_lastLogged.cend() && now - last.value() < LogIntervalMs && now >= last.value())
        return;
    // Forget callers quiet for a minute, so many callers cannot grow this without bound.
    if (m_lastLogged.size() >= MaxDeclinedSessions)
        for (auto it = m_lastLogged.begin(); it != m_lastLogged.end();)
            it = now - it.value() >= LogIntervalMs ? m_lastLogged.erase(it) : std::next(it);
    if (m_lastLogged.size() >= MaxDeclinedSessions)
        return; // a flood of new callers: the lines already written tell of it
    m_lastLogged.insert(caller, now);
    // The caller's address is someone else's text: kept to one line of bounded length.
    QString who = caller.left(200);
    who.replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")), QStringLiteral("?"));
    m_log(why == Verdict::Busy ? QStringLiteral("Declined a second call from %1 while its call is up").arg(who)
                               : QStringLiteral("Declined a call from %1: no call is expected from it").arg(who));
}
