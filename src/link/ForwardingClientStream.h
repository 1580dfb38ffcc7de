#pragma once

#include "link/StanzaSplitter.h"

#include <QTimer>
#include <QXmppIncomingClient.h>

#include <functional>

// A client's stream on the embedded server. QXmppStream parses every stanza it reads into a
// DOM, and again from the start of its buffer on every read until a large one is whole. Once the
// client is bound, this stream cuts the bytes into stanzas itself: those that `forward` takes (the
// link's messages, passed on as they are) skip the parse; every other stanza is parsed and handed to
// QXmppIncomingClient as before. Both in the order they came, one at a time.
class ForwardingClientStream final : public QXmppIncomingClient
{
    Q_OBJECT

public:
    // Given a whole stanza and its sender's full JID; true when it took the stanza.
    using Forward = std::function<bool(const QByteArray& stanza, const QString& from)>;

    // The largest stanza a client may send once bound; a larger one ends its stream.
    static constexpr int MaxStanzaBytes = 16 * 1024 * 1024;
    // QXmppServer's own inactivity limit for a client, any bytes counting as activity.
    static constexpr int InactivitySeconds = 120;

    ForwardingClientStream(QSslSocket* socket, const QString& domain, QObject* parent, Forward forward);

    // Each stanza goes to the network as it is written, so the client's reads mostly end where
    // stanzas end: QXmppStream parses its buffer again on every read until it ends with one.
    bool sendData(const QByteArray& data) override;

private:
    void takeOver();
    void readTakenOver();
    void handleParsed(const QByteArray& stanza);

    Forward m_forward;
    StanzaSplitter m_splitter{MaxStanzaBytes};
    QTimer m_idle;
    bool m_takenOver = false;
};
