#include "support/EjabberdServer.h"
#include "support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {
const QString Erl = QStringLiteral("/usr/bin/erl");
const QString Libs = QStringLiteral("/usr/lib/x86_64-linux-gnu");

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Reads from the socket until `until` shows up or the time is over.
bool readUntil(QTcpSocket& socket, QByteArray& got, const QByteArray& until, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!got.contains(until)) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        got += socket.readAll();
    }
    return true;
}
} // namespace

EjabberdServer::~EjabberdServer()
{
    ServerProcess::stop(m_process, 5000);
}

bool EjabberdServer::installed()
{
    return QFileInfo::exists(Erl) && !QDir(Libs).entryList({QStringLiteral("ejabberd*")}, QDir::Dirs).isEmpty();
}

bool EjabberdServer::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    m_port = freePort();
    // With a fixed distribution port the node needs no epmd, so none outlives the run.
    const quint16 distributionPort = freePort();
    if (!m_port || !distributionPort) {
        *error = QStringLiteral("no free port");
        return false;
    }
    const QString spool = m_dir.filePath(QStringLiteral("spool"));
    const QString logs = m_dir.filePath(QStringLiteral("log"));
    QDir().mkpath(spool);
    QDir().mkpath(logs);
    const QString configPath = m_dir.filePath(QStringLiteral("ejabberd.yml"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    // No certificate: no STARTTLS. No shaper: Debian's own file limits clients to 3,000 B/s.
    config.write(QStringLiteral("hosts: [localhost]\n"
                                "loglevel: warning\n"
                                "listen:\n"
                                "  - port: %1\n"
                                "    ip: 127.0.0.1\n"
                                "    module: ejabberd_c2s\n"
                                "registration_timeout: infinity\n"
                                "modules:\n"
                                "  mod_register: {}\n"
                                "  mod_ping: {}\n"
                                "  mod_disco: {}\n"
                                "  mod_roster: {}\n")
                     .arg(m_port)
                     .toUtf8());
    config.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EJABBERD_CONFIG_PATH"), configPath);
    env.insert(QStringLiteral("EJABBERD_LOG_PATH"), logs + QStringLiteral("/ejabberd.log"));
    env.insert(QStringLiteral("ERL_LIBS"), Libs);
    env.insert(QStringLiteral("HOME"), m_dir.path());

    const QString cookie = QStringLiteral("c%1").arg(m_port);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(m_dir.path());
    m_process.start(Erl, {QStringLiteral("-sname"), QStringLiteral("ej%1@localhost").arg(m_port),
                          QStringLiteral("-setcookie"), cookie, QStringLiteral("-erl_epmd_port"),
                          QString::number(distributionPort), QStringLiteral("-start_epmd"), QStringLiteral("false"),
                          QStringLiteral("-kernel"), QStringLiteral("inet_dist_use_interface"),
                          QStringLiteral("{127,0,0,1}"), QStringLiteral("-mnesia"), QStringLiteral("dir"),
                          QStringLiteral("\"%1\"").arg(spool), QStringLiteral("-s"), QStringLiteral("ejabberd"),
                          QStringLiteral("-noinput")});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("ejabberd did not start: %1").arg(m_process.errorString());
        return false;
    }
    return ServerProcess::waitUntilListening(m_process, m_port, 30000, QStringLiteral("ejabberd"), error);
}

bool EjabberdServer::addAccount(const QString& user, const QString& password, QString* error)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    QByteArray got;
    const bool done =
        socket.waitForConnected(3000) &&
        socket.write("<?xml version='1.0'?><stream:stream to='localhost' xmlns='jabber:client' "
                     "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>") > 0 &&
        readUntil(socket, got, "</stream:features>", 5000) &&
        socket.write(QStringLiteral("<iq type='set' id='reg1'><query xmlns='jabber:iq:register'><username>%1</username>"
                                    "<password>%2</password></query></iq>")
                         .arg(user.toHtmlEscaped(), password.toHtmlEscaped())
                         .toUtf8()) > 0 &&
        readUntil(socket, got, "id='reg1'", 5000) && readUntil(socket, got, ">", 1000);
    const int at = got.indexOf("id='reg1'");
    const QByteArray answer = at < 0 ? QByteArray() : got.mid(qMax(0, got.lastIndexOf('<', at)));
    socket.write("</stream:stream>");
    socket.waitForBytesWritten(500);
    if (!done || !answer.contains("type='result'")) {
        *error = QStringLiteral("registering %1 failed: %2").arg(user, QString::fromUtf8(got));
        return false;
    }
    return true;
}
