#include "link/ForwardingClientStream.h"

#include "link/SignInThrottle.h"

#include <QDomDocument>
#include <QMetaMethod>
#include <QSslSocket>
#include <QXmppBindIq.h>
#include <QXmppSessionIq.h>

namespace {
// The stream element a bound client's stanzas are parsed within, as QXmppStream parses them.
const QByteArray StreamOpen =
    "<stream:stream xmlns=\"jabber:client\" xmlns:stream=\"http://etherx.jabber.org/streams\">";
const QByteArray StreamClose = "</stream:stream>";
const QString TlsNs = QStringLiteral("urn:ietf:params:xml:ns:xmpp-tls");
const QString SaslNs = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");

// QXmppIncomingClient writes each SASL answer on its own, as <NAME xmlns="urn:...:xmpp-sasl"...
bool isSaslAnswer(const QByteArray& data, const char* name)
{
    const QByteArray open = QByteArray("<") + name;
    return data.startsWith(open) &&
           (data.size() == open.size() || data.at(open.size()) == ' ' || data.at(open.size()) == '/' ||
            data.at(open.size()) == '>') &&
           data.left(200).contains("urn:ietf:params:xml:ns:xmpp-sasl");
}

// Disconnects every readyRead of `socket` that reaches `receiver`.
void stopReading(QSslSocket* socket, QObject* receiver)
{
    QObject::disconnect(socket, QMetaMethod::fromSignal(&QIODevice::readyRead), receiver, QMetaMethod());
}
} // namespace

ForwardingClientStream::ForwardingClientStream(QSslSocket* socket, const QString& domain, QObject* parent,
                                               Forward forward, SignInThrottle* throttle, int bindTimeoutMs)
    : QXmppIncomingClient(socket, domain, parent), m_forward(std::move(forward)), m_throttle(throttle),
      m_peer(socket->peerAddress())
{
    // QXmppIncomingClient counts only the stanzas it parses as activity: the timer here counts bytes.
    setInactivityTimeout(0);
    // Small stanzas that are wanted at once: no waiting for the client's acknowledgements.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_idle.setSingleShot(true);
    m_idle.setInterval(InactivitySeconds * 1000);
    connect(&m_idle, &QTimer::timeout, this, &QXmppStream::disconnectFromHost);
    connect(socket, &QIODevice::readyRead, &m_idle, qOverload<>(&QTimer::start));
    m_idle.start();
    m_bindDeadline.setSingleShot(true);
    connect(&m_bindDeadline, &QTimer::timeout, this, [this] {
        if (!m_takenOver)
            endStream("connection-timeout");
    });
    m_bindDeadline.start(bindTimeoutMs);
    // Until the bind the bytes pass here first, to be counted, on their way to QXmppStream.
    stopReading(socket, this);
    connect(socket, &QIODevice::readyRead, this, &ForwardingClientStream::readUnbound);
    connect(this, &QXmppStream::connected, this, &ForwardingClientStream::takeOver);
}

void ForwardingClientStream::readUnbound()
{
    QSslSocket* const s = socket();
    if (!s || m_ending)
        return;
    m_unboundBytes += s->bytesAvailable();
    if (m_unboundBytes > MaxUnboundBytes) {
        s->readAll();
        endStream("policy-violation");
        return;
    }
    // QXmppStream's own reading, as it was connected before.
    QMetaObject::invokeMethod(this, "_q_socketReadyRead", Qt::DirectConnection);
}

bool ForwardingClientStream::allowedBeforeBind(const QDomElement& element)
{
    const QString ns = element.namespaceURI();
    const QString tag = element.tagName();
    const bool signedIn = !jid().isEmpty();
    if (!signedIn) {
        if (ns == TlsNs && tag == QLatin1String("starttls"))
            return !m_saslStarted;
        if (ns == SaslNs) {
            // One exchange a connection: a failure ends it, so a second <auth> is a guess that
            // would skip the delay.
            if (tag == QLatin1String("auth")) {
                if (m_saslStarted)
                    return false;
                m_saslStarted = true;
                return true;
            }
            return m_saslStarted && (tag == QLatin1String("response") || tag == QLatin1String("abort"));
        }
        return false;
    }
    return tag == QLatin1String("iq") && element.attribute(QStringLiteral("type")) == QLatin1String("set") &&
           (QXmppBindIq::isBindIq(element) || QXmppSessionIq::isSessionIq(element));
}

void ForwardingClientStream::handleStanza(const QDomElement& element)
{
    if (m_ending || m_holding)
        return;
    if (!m_takenOver && !allowedBeforeBind(element)) {
        // QXmppIncomingClient would route it as from the bare account, or from nobody.
        endStream("not-authorized");
        return;
    }
    QXmppIncomingClient::handleStanza(element);
}

bool ForwardingClientStream::sendData(const QByteArray& data)
{
    if (m_holding) {
        m_held += data;
        return true;
    }
    if (!m_signedIn && !m_ending) {
        if (isSaslAnswer(data, "failure")) {
            const int delay = m_throttle ? m_throttle->failed(m_peer) : 0;
            if (delay > 0) {
                // Nothing more is taken from this client: what it sends meanwhile is counted and dropped.
                m_holding = true;
                m_held = data;
                if (QSslSocket* const s = socket()) {
                    stopReading(s, this);
                    connect(s, &QIODevice::readyRead, this, &ForwardingClientStream::drain);
                }
                QTimer::singleShot(delay, this, &ForwardingClientStream::releaseFailure);
                return true;
            }
        } else if (isSaslAnswer(data, "success")) {
            m_signedIn = true;
            if (m_throttle)
                m_throttle->succeeded(m_peer);
        }
    }
    const bool sent = QXmppIncomingClient::sendData(data);
    if (sent && socket())
        socket()->flush();
    return sent;
}

void ForwardingClientStream::drain()
{
    QSslSocket* const s = socket();
    if (!s)
        return;
    m_unboundBytes += s->readAll().size();
    if (m_unboundBytes > MaxUnboundBytes)
        endStream("policy-violation");
}

void ForwardingClientStream::releaseFailure()
{
    if (!m_holding)
        return;
    m_holding = false;
    const QByteArray held = std::exchange(m_held, QByteArray());
    m_ending = true;
    if (QSslSocket* const s = socket(); s && s->state() == QAbstractSocket::ConnectedState) {
        QXmppIncomingClient::sendData(held);
        s->flush();
    }
    // QXmppIncomingClient ends the stream after every failure.
    QXmppIncomingClient::disconnectFromHost();
}

void ForwardingClientStream::disconnectFromHost()
{
    // After a failure QXmppIncomingClient ends the stream at once: it ends once the answer is out.
    if (m_holding)
        return;
    QXmppIncomingClient::disconnectFromHost();
}

void ForwardingClientStream::shutDown()
{
    if (m_holding)
        endStream("system-shutdown");
    else
        disconnectFromHost();
}

void ForwardingClientStream::endStream(const char* condition)
{
    if (m_ending)
        return;
    m_ending = true;
    m_holding = false;
    m_held.clear();
    if (QSslSocket* const s = socket()) {
        stopReading(s, this);
        if (s->state() == QAbstractSocket::ConnectedState)
            QXmppIncomingClient::sendData(QByteArray("<stream:error><") + condition +
                                          " xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>");
    }
    QXmppIncomingClient::disconnectFromHost();
}

// Bound: from here on the bytes come to this class. QXmppStream emptied its buffer before it
// handed over the stanza that bound the client: it parses only whole buffers; the rest of what it
// parsed then it still hands over itself, in order.
void ForwardingClientStream::takeOver()
{
    if (m_takenOver)
        return;
    m_takenOver = true;
    m_bindDeadline.stop();
    QSslSocket* const s = socket();
    stopReading(s, this);
    connect(s, &QIODevice::readyRead, this, &ForwardingClientStream::readTakenOver);
    QMetaObject::invokeMethod(this, &ForwardingClientStream::readTakenOver, Qt::QueuedConnection);
}

void ForwardingClientStream::readTakenOver()
{
    QSslSocket* const s = socket();
    if (!s || m_ending)
        return;
    m_splitter.append(s->readAll());
    const QString from = jid();
    QByteArray stanza;
    for (;;) {
        switch (m_splitter.next(&stanza)) {
        case StanzaSplitter::Result::Stanza:
            if (!m_forward(stanza, from))
                handleParsed(stanza);
            // A stanza may have ended the stream.
            if (socket() != s || s->state() != QAbstractSocket::ConnectedState)
                return;
            continue;
        case StanzaSplitter::Result::NeedMore:
            return;
        case StanzaSplitter::Result::StreamEnd:
        case StanzaSplitter::Result::Malformed:
        case StanzaSplitter::Result::TooLarge:
            disconnectFromHost();
            return;
        }
    }
}

void ForwardingClientStream::handleParsed(const QByteArray& stanza)
{
    QDomDocument document;
    if (!document.setContent(StreamOpen + stanza + StreamClose, true)) {
        disconnectFromHost();
        return;
    }
    handleStanza(document.documentElement().firstChildElement());
}
