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
