#include "support/ProsodyServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

ProsodyServer::~ProsodyServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

bool ProsodyServer::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("prosody")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("prosodyctl")).isEmpty();
}

bool ProsodyServer::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            *error = QStringLiteral("no free port");
            return false;
        }
        m_port = probe.serverPort();
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    QFile config(configPath());
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot write %1").arg(configPath());
        return false;
    }
    config.write(QStringLiteral("daemonize = false\n"
                                "run_as_root = true\n"
                                "pidfile = \"%1/prosody.pid\"\n"
                                "data_path = \"%2\"\n"
                                "interfaces = { \"127.0.0.1\" }\n"
                                "c2s_ports = { %3 }\n"
                                "s2s_ports = { }\n"
                                "c2s_require_encryption = false\n"
                                "allow_unencrypted_plain_auth = true\n"
                                "authentication = \"internal_plain\"\n"
                                "log = { error = \"%1/prosody.err\" }\n"
                                "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"ping\", \"presence\" }\n"
                                "modules_disabled = { \"s2s\", \"tls\" }\n"
                                "VirtualHost \"localhost\"\n")
                     .arg(m_dir.path(), data)
                     .arg(m_port)
                     .toUtf8());
    config.close();

    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("prosody"), {QStringLiteral("--config"), configPath()});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("prosody did not start: %1").arg(m_process.errorString());
        return false;
    }
    // Listening means ready.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("prosody ended: %1").arg(QString::fromLocal8Bit(m_process.readAll()));
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    *error = QStringLiteral("prosody did not listen on port %1: %2")
                 .arg(m_port)
                 .arg(QString::fromLocal8Bit(m_process.readAll()));
    return false;
}

bool ProsodyServer::addAccount(const QString& user, const QString& password, QString* error)
{
    QProcess ctl;
    ctl.setProcessChannelMode(QProcess::MergedChannels);
    ctl.start(QStringLiteral("prosodyctl"),
              {QStringLiteral("--config"), configPath(), QStringLiteral("register"), user, domain(), password});
    if (!ctl.waitForFinished(15000) || ctl.exitStatus() != QProcess::NormalExit || ctl.exitCode() != 0) {
        *error = QStringLiteral("prosodyctl register %1 failed: %2").arg(user, QString::fromLocal8Bit(ctl.readAll()));
        return false;
    }
    return true;
}
