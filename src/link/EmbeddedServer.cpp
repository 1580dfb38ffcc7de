#include "link/EmbeddedServer.h"

#include "link/AppStanza.h"
#include "link/ForwardingClientStream.h"

#include <QDomElement>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>
#include <QXmppPasswordChecker.h>
#include <QXmppServer.h>
#include <QXmppServerExtension.h>
#include <QXmppUtils.h>

class EmbeddedServer::Accounts final : public QXmppPasswordChecker
{
public:
    QHash<QString, QString> passwords;

    bool hasGetPassword() const override { return true; }

protected:
    QXmppPasswordReply::Error getPassword(const QXmppPasswordRequest& request, QString& password) override
    {
        const auto it = passwords.constFind(request.username());
        if (it == passwords.constEnd())
            return QXmppPasswordReply::AuthorizationError;
        password = it.value();
        return QXmppPasswordReply::NoError;
    }
};

// The link's stanzas between this server's clients, put on the wire from the stanza's fields:
// QXmppServer writes every routed stanza out of its DOM node by node, which costs more than
// reading it did. Anything of another shape, or for another domain, takes QXmppServer's way.
class EmbeddedServer::AppRouter final : public QXmppServerExtension
{
public:
    QString extensionName() const override { return QStringLiteral("velmorabot-app-router"); }

    bool handleStanza(const QDomElement& stanza) override
    {
        AppStanza::App app;
        if (!AppStanza::read(stanza, &app))
            return false;
        const QString to = stanza.attribute(QStringLiteral("to"));
        const QString domain = server()->domain();
        if (to == domain || QXmppUtils::jidToDomain(to) != domain)
            return false;
        // A message for nobody online is dropped, as QXmppServer does.
        server()->sendPacket(AppStanza(to, app, stanza.attribute(QStringLiteral("from"))));
        return true;
    }
};

namespace {
// A stanza's bytes, routed as they are.
class ForwardedStanza final : public QXmppStanza
{
public:
    ForwardedStanza(const QString& to, QByteArray bytes) : QXmppStanza(QString(), to), m_bytes(std::move(bytes)) {}
    bool isXmppStanza() const override { return true; }
    void toXml(QXmlStreamWriter* writer) const override { writer->device()->write(m_bytes); }

private:
    QByteArray m_bytes;
};
} // namespace

EmbeddedServer::EmbeddedServer(const QString& domain, QObject* parent)
    : QObject(parent), m_domain(domain), m_accounts(std::make_unique<Accounts>()),
      m_server(std::make_unique<QXmppServer>())
{
    m_server->setDomain(domain);
    m_server->setPasswordChecker(m_accounts.get());
    m_server->addExtension(new AppRouter);
}

EmbeddedServer::~EmbeddedServer()
{
    // The server keeps a plain pointer to the checker, and its streams one to the throttle: it
    // goes first, without counting its streams on the way out.
    for (QObject* client : qAsConst(m_clients))
        disconnect(client, nullptr, this, nullptr);
    m_clients.clear();
    m_server.reset();
}

void EmbeddedServer::addAccount(const QString& user, const QString& password)
{
    m_accounts->passwords.insert(user, password);
}

void EmbeddedServer::removeAccount(const QString& user)
{
    m_accounts->passwords.remove(user);
}

bool EmbeddedServer::listen(quint16 port)
{
    if (port == 0) {
        // QXmppServer does not tell the port it got, so ask the system for a free one first.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        port = probe.serverPort();
    }
    if (!m_server->listenForClients(QHostAddress::LocalHost, port))
        return false;
    m_port = port;
    // Its clients' streams are made here instead, as QXmppServer makes them but forwarding the link's
    // messages unparsed.
    for (QXmppSslServer* listener : m_server->findChildren<QXmppSslServer*>()) {
        if (listener->serverPort() != port)
            continue;
        disconnect(listener, &QXmppSslServer::newConnection, m_server.get(), nullptr);
        connect(listener, &QXmppSslServer::newConnection, this, &EmbeddedServer::acceptClient);
    }
    return true;
}

void EmbeddedServer::acceptClient(QSslSocket* socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState) {
        delete socket;
        return;
    }
    if (m_clients.size() >= MaxClients) {
        // No room: closed before a byte is read or written.
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* stream = new ForwardingClientStream(
        socket, m_domain, m_server.get(),
        [this](const QByteArray& stanza, const QString& from) { return forward(stanza, from); }, &m_throttle,
        m_bindTimeoutMs);
    socket->setParent(stream);
    // A connection counts until its stream is gone or its socket is closed, whichever comes first.
    m_clients.insert(stream);
    connect(stream, &QXmppStream::disconnected, this, [this, stream] { m_clients.remove(stream); });
    connect(stream, &QObject::destroyed, this, [this, stream] { m_clients.remove(stream); });
    m_server->addIncomingClient(stream);
}

// The link's messages between this server's clients, exactly as AppRouter would route them.
bool EmbeddedServer::forward(const QByteArray& stanza, const QString& from)
{
    QString to;
    const int point = AppStanza::forwardPoint(stanza, &to);
    if (point < 0 || to == m_domain || QXmppUtils::jidToDomain(to) != m_domain)
        return false;
    m_server->sendPacket(ForwardedStanza(to, AppStanza::withFrom(stanza, point, from)));
    return true;
}

void EmbeddedServer::close()
{
    // QXmppServer ends its streams too, but one that holds back a failed sign-in's answer would
    // wait for its delay first.
    for (QObject* client : m_clients.values())
        if (auto* stream = qobject_cast<ForwardingClientStream*>(client))
            stream->shutDown();
    m_server->close();
    m_port = 0;
}
