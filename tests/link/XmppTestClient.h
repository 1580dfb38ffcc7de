#pragma once

#include "link/EmbeddedServer.h"
#include "link/XmppAppStreams.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>

#include <memory>

// A client of the embedded test server with the application streams added.
struct XmppTestClient
{
    QXmppClient client;
    XmppAppStreams* streams = new XmppAppStreams;

    XmppTestClient() { client.insertExtension(0, streams); }

    // Logs in as user@domain/resource on 127.0.0.1:port; true once connected.
    bool logIn(const EmbeddedServer& server, const QString& user, const QString& resource,
               const QString& password = QStringLiteral("secret"))
    {
        QXmppConfiguration config;
        config.setJid(user + QLatin1Char('@') + server.domain() + QLatin1Char('/') + resource);
        config.setPassword(password);
        config.setHost(QStringLiteral("127.0.0.1"));
        config.setPort(server.port());
        config.setStreamSecurityMode(QXmppConfiguration::TLSDisabled);
        config.setAutoReconnectionEnabled(false);
        QSignalSpy connected(&client, &QXmppClient::connected);
        client.connectToServer(config);
        return connected.wait(5000);
    }

    QString jid() const { return const_cast<QXmppClient&>(client).configuration().jid(); }
};

// The embedded server with the accounts "controller", "robot" and `others` (password "secret"),
// and the first two logged in as controller@localhost/desk and robot@localhost/body, application
// "app" registered on both. False when any of it fails.
inline bool startControllerAndRobot(std::unique_ptr<EmbeddedServer>& server,
                                    std::unique_ptr<XmppTestClient>& controller, std::unique_ptr<XmppTestClient>& robot,
                                    const QStringList& others = {})
{
    server = std::make_unique<EmbeddedServer>();
    for (const QString& user : QStringList{"controller", "robot"} + others)
        server->addAccount(user, "secret");
    if (!server->listen())
        return false;
    controller = std::make_unique<XmppTestClient>();
    robot = std::make_unique<XmppTestClient>();
    if (!controller->logIn(*server, "controller", "desk") || !robot->logIn(*server, "robot", "body"))
        return false;
    controller->streams->registerApplication("app");
    robot->streams->registerApplication("app");
    return true;
}

// A client of the embedded server that writes its stream by hand, for what QXmppClient never
// sends: stanzas before the sign-in, floods, repeated guesses.
struct RawStreamClient
{
    QTcpSocket socket;
    QByteArray in; // everything the server wrote so far

    // Connects to 127.0.0.1:port, from `from` when given (any address of 127.0.0.0/8).
    bool connectTo(quint16 port, const QHostAddress& from = QHostAddress())
    {
        if (!from.isNull() && !socket.bind(from))
            return false;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Waiting in the event loop: the server in this thread accepts meanwhile.
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3000);
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    void read() { in += socket.readAll(); }
    // Waits until the server has written `text`.
    bool waitFor(const QByteArray& text, int ms = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                read();
                return in.contains(text);
            },
            ms);
    }
    // Waits until the server has closed the connection.
    bool waitClosed(int ms = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                read();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            ms);
    }
    static QByteArray header(const QString& domain = QStringLiteral("localhost"))
    {
        return "<?xml version='1.0'?><stream:stream to='" + domain.toUtf8() +
               "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>";
    }
    // Opens the stream; true once the server has listed its features.
    bool open()
    {
        in.clear();
        send(header());
        return waitFor("</stream:features>");
    }
    static QByteArray plainAuth(const QString& user, const QString& password)
    {
        return "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" +
               (QByteArray(1, '\0') + user.toUtf8() + QByteArray(1, '\0') + password.toUtf8()).toBase64() + "</auth>";
    }
    // Sends a PLAIN sign-in; the server's answer ("success" or "failure") and in *ms how long it took.
    QByteArray signIn(const QString& user, const QString& password, qint64* ms = nullptr)
    {
        in.clear();
        QElapsedTimer took;
        took.start();
        send(plainAuth(user, password));
        QByteArray answer;
        const bool answered = QTest::qWaitFor(
            [&] {
                read();
                if (in.contains("<success"))
                    answer = "success";
                else if (in.contains("<failure"))
                    answer = "failure";
                return !answer.isEmpty();
            },
            60000);
        if (!answered)
            answer.clear();
        if (ms)
            *ms = took.elapsed();
        return answer;
    }
    // Signs in and binds `resource`; true once bound.
    bool bind(const QString& user, const QString& password, const QString& resource)
    {
        if (!open() || signIn(user, password) != "success" || !open())
            return false;
        in.clear();
        send("<iq type='set' id='bind1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><resource>" + resource.toUtf8() +
             "</resource></bind></iq>");
        return waitFor("</iq>");
    }
};
