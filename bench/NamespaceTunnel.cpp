#include "NamespaceTunnel.h"

#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace bench {
namespace {

// A socket connected to 127.0.0.1:port of another namespace, or -1. A socket keeps the namespace
// it was made in, so only the making needs the thread that enters it.
int connectIn(int ns, quint16 port)
{
    int fd = -1;
    std::thread([&] {
        if (setns(ns, CLONE_NEWNET) != 0)
            return;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }).join();
    return fd;
}

} // namespace

NamespaceTunnel::NamespaceTunnel(int farNamespace, quint16 farPort, QObject* parent)
    : QObject(parent), m_farNamespace(farNamespace), m_farPort(farPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &NamespaceTunnel::onConnection);
}

bool NamespaceTunnel::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

bool NamespaceTunnel::farReachable() const
{
    const int fd = connectIn(m_farNamespace, m_farPort);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void NamespaceTunnel::onConnection()
{
    while (QTcpSocket* near = m_server.nextPendingConnection()) {
        const int fd = connectIn(m_farNamespace, m_farPort);
        auto* far = new QTcpSocket(near);
        if (fd < 0 || !far->setSocketDescriptor(fd)) {
            if (fd >= 0)
                ::close(fd);
            near->deleteLater();
            continue;
        }
        // Each write goes on at once: the link's timings must not wait for a buffer to fill.
        near->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        far->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(near, &QTcpSocket::readyRead, far, [near, far] { far->write(near->readAll()); });
        connect(far, &QTcpSocket::readyRead, near, [near, far] { near->write(far->readAll()); });
        connect(near, &QTcpSocket::disconnected, near, &QObject::deleteLater);
        connect(far, &QTcpSocket::disconnected, near, [near] { near->disconnectFromHost(); });
    }
}

} // namespace bench
