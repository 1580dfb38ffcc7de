#pragma once

#include <QObject>
#include <QTcpServer>

namespace bench {

// A TCP port on this namespace's loopback that leads to a port on the far namespace's loopback,
// without touching either network: each connection's far socket is made inside the far namespace
// (a thread that enters it) and the bytes are copied here. The robot's XMPP server stays private
// to its namespace, and only the call's media cross the impaired path.
class NamespaceTunnel : public QObject
{
    Q_OBJECT

public:
    NamespaceTunnel(int farNamespace, quint16 farPort, QObject* parent = nullptr);

    // Listens on 127.0.0.1 (a free port); false when it cannot.
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // A connection to the far port can be made now (the far server listens).
    bool farReachable() const;

private:
    void onConnection();

    int m_farNamespace;
    quint16 m_farPort;
    QTcpServer m_server;
};

} // namespace bench
