#include "link/ForwardingClientStream.h"

#include <QDomDocument>
#include <QMetaMethod>
#include <QSslSocket>

namespace {
// The stream element a bound client's stanzas are parsed within, as QXmppStream parses them.
const QByteArray StreamOpen =
    "<stream:stream xmlns=\"jabber:client\" xmlns:stream=\"http://etherx.jabber.org/streams\">";
const QByteArray StreamClose = "</stream:stream>";
} // namespace

ForwardingClientStream::ForwardingClientStream(QSslSocket* socket, const QString& domain, QObject* parent,
                                               Forward forward)
    : QXmppIncomingClient(socket, domain, parent), m_forward(std::move(forward))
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
    connect(this, &QXmppStream::connected, this, &ForwardingClientStream::takeOver);
}

bool ForwardingClientStream::sendData(const QByteArray& data)
{
    const bool sent = QXmppIncomingClient::sendData(data);
    if (sent)
        socket()->flush();
    return sent;
}

// Bound: from here on the bytes come to this class. QXmppStream emptied its buffer before it
// handed over the stanza that bound the client: it parses only whole buffers; the rest of what it
// parsed then it still hands over itself, in order.
void ForwardingClientStream::takeOver()
{
    if (m_takenOver)
        return;
    m_takenOver = true;
    QSslSocket* const s = socket();
    disconnect(s, QMetaMethod::fromSignal(&QIODevice::readyRead), this, QMetaMethod());
    connect(s, &QIODevice::readyRead, this, &ForwardingClientStream::readTakenOver);
    QMetaObject::invokeMethod(this, &ForwardingClientStream::readTakenOver, Qt::QueuedConnection);
}

void ForwardingClientStream::readTakenOver()
{
    QSslSocket* const s = socket();
    if (!s)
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
