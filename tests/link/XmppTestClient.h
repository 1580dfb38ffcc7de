#pragma once

#include "link/EmbeddedServer.h"
#include "link/XmppAppStreams.h"

#include <QSignalSpy>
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
