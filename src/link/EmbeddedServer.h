#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QSslSocket;
class QXmppServer;

// An XMPP server inside this process for the demo and the tests: in-memory accounts, clients
// only, on 127.0.0.1 without TLS. Routes messages, presence and IQs (pings, Jingle) between
// its clients; it does not send unavailable presence for directed presence when a client leaves.
class EmbeddedServer : public QObject
{
    Q_OBJECT

public:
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

private:
    void acceptClient(QSslSocket* socket);
    bool forward(const QByteArray& stanza, const QString& from);

    class Accounts;
    class AppRouter;

    QString m_domain;
    quint16 m_port = 0;
    std::unique_ptr<Accounts> m_accounts;
    std::unique_ptr<QXmppServer> m_server;
};
