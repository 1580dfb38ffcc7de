#pragma once

#include "link/ForwardingClientStream.h"
#include "link/SignInThrottle.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QSslSocket;
class QXmppServer;

// An XMPP server inside this process for the demo and the tests: in-memory accounts, clients
// only, on 127.0.0.1 without TLS. Routes messages, presence and IQs (pings, Jingle) between
// its clients; it does not send unavailable presence for directed presence when a client leaves.
//
// It serves only clients that have signed in and bound a resource: anything else a connection
// sends first ends it with a not-authorized stream error (see ForwardingClientStream). At most
// MaxClients connections at once (a further one is closed at once), at most
// ForwardingClientStream::MaxUnboundBytes from a client before it is bound, a minute to sign in
// and bind, and a failed sign-in is answered only after a delay that grows with each failure from
// the same address (see SignInThrottle).
class EmbeddedServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxClients = 64;

    explicit EmbeddedServer(const QString& domain = QStringLiteral("localhost"), QObject* parent = nullptr);
    ~EmbeddedServer() override;

    QString domain() const { return m_domain; }
    // Adds or replaces an account; the user part only ("robot", not "robot@localhost").
    void addAccount(const QString& user, const QString& password);
    void removeAccount(const QString& user);
    // The bare JID of an account on this server.
    QString jidOf(const QString& user) const { return user + QLatin1Char('@') + m_domain; }

    // Listens on 127.0.0.1; port 0 picks a free port. False when the port cannot be had.
    bool listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    void close();

    QXmppServer& server() { return *m_server; }
    // The delays after failed sign-ins; the tests shorten its base.
    SignInThrottle& signInThrottle() { return m_throttle; }
    // How long a new connection has to sign in and bind (the tests shorten it).
    void setBindTimeout(int ms) { m_bindTimeoutMs = ms; }
    // Client connections open now, signed in or not.
    int clientCount() const { return m_clients.size(); }

private:
    void acceptClient(QSslSocket* socket);
    bool forward(const QByteArray& stanza, const QString& from);

    class Accounts;
    class AppRouter;

    QString m_domain;
    quint16 m_port = 0;
    std::unique_ptr<Accounts> m_accounts;
    SignInThrottle m_throttle;
    int m_bindTimeoutMs = ForwardingClientStream::DefaultBindTimeoutMs;
    QSet<QObject*> m_clients;
    std::unique_ptr<QXmppServer> m_server;
};
