#pragma once

#include "link/StanzaSplitter.h"

#include <QHostAddress>
#include <QTimer>
#include <QXmppIncomingClient.h>

#include <functional>

class SignInThrottle;

// A client's stream on the embedded server. QXmppStream parses every stanza it reads into a
// DOM, and again from the start of its buffer on every read until a large one is whole. Once the
// client is bound, this stream cuts the bytes into stanzas itself: those that `forward` takes (the
// link's messages, passed on as they are) skip the parse; every other stanza is parsed and handed to
// QXmppIncomingClient as before. Both in the order they came, one at a time.
//
// Until the client has signed in and bound a resource, QXmppIncomingClient would route its
// stanzas all the same (from nobody, or from the bare account). Here, before the bind, only STARTTLS
// and one SASL exchange are taken, and after the sign-in the bind and session requests; any other
// element is answered with a not-authorized stream error and ends the stream. At most
// MaxUnboundBytes may come before the bind (more ends the stream with policy-violation). A failed
// sign-in is answered only after the delay the throttle gives for the client's address, and
// nothing the client sends meanwhile is read.
class ForwardingClientStream final : public QXmppIncomingClient
{
    Q_OBJECT

public:
    // Given a whole stanza and its sender's full JID; true when it took the stanza.
    using Forward = std::function<bool(const QByteArray& stanza, const QString& from)>;

    // The largest stanza a client may send once bound; a larger one ends its stream.
    static constexpr int MaxStanzaBytes = 16 * 1024 * 1024;
    // What a client may send before it is bound: sign-in and bind take well under 2 KiB.
    static constexpr int MaxUnboundBytes = 64 * 1024;
    // QXmppServer's own inactivity limit for a client, any bytes counting as activity.
    static constexpr int InactivitySeconds = 120;
    // How long a client has to sign in and bind: a sign-in takes milliseconds, and this is longer
    // than the longest delay after a failed one. A slow trickle of bytes cannot hold a place longer.
    static constexpr int DefaultBindTimeoutMs = 60 * 1000;

    // `throttle` (may be null: no delay) outlives the stream.
    ForwardingClientStream(QSslSocket* socket, const QString& domain, QObject* parent, Forward forward,
                           SignInThrottle* throttle = nullptr, int bindTimeoutMs = DefaultBindTimeoutMs);

    // Each stanza goes to the network as it is written, so the client's reads mostly end where
    // stanzas end: QXmppStream parses its buffer again on every read until it ends with one.
    // A SASL failure is held back for the throttle's delay.
    bool sendData(const QByteArray& data) override;
    // Waits for a held SASL failure to go out first.
    void disconnectFromHost() override;
    // Ends the stream now, a held SASL failure unsent (the server is closing).
    void shutDown();

    // The client has signed in and bound a resource.
    bool isBound() const { return m_takenOver; }

protected:
    void handleStanza(const QDomElement& element) override;

private:
    bool allowedBeforeBind(const QDomElement& element);
    void readUnbound();
    void drain();
    void releaseFailure();
    void endStream(const char* condition);
    void takeOver();
    void readTakenOver();
    void handleParsed(const QByteArray& stanza);

    Forward m_forward;
    SignInThrottle* m_throttle;
    QHostAddress m_peer;
    StanzaSplitter m_splitter{MaxStanzaBytes};
    QTimer m_idle;
    QTimer m_bindDeadline;
    qint64 m_unboundBytes = 0;
    bool m_saslStarted = false;
    bool m_signedIn = false;
    bool m_holding = false;   // a SASL failure waits for its delay
    QByteArray m_held;        // what is to go out once it has
    bool m_ending = false;    // the stream is being ended: nothing more is taken
    bool m_takenOver = false; // bound: the bytes come to this class
};
