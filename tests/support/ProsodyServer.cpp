/*
 * Runs a throw-away Prosody for one test: start reserves a free port, writes the configuration
 * into the temporary folder, launches prosody and waits until it accepts connections, and
 * addAccount registers users through prosodyctl with that same configuration. Every failure writes
 * *error and returns false, so error must not be null.
 */
#include "support/ProsodyServer.h"
#include "support/ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

ProsodyServer::~ProsodyServer()
{
    ServerProcess::stop(m_process);
}

// Both are looked up on PATH, since start runs one and addAccount the other.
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
        // Listening on port 0 lets the system pick a free port; the probe closes when this block
        // ends, which frees that number for prosody.
        QTcpServer probe;
        if (!probe.listen(m_address, 0)) {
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
    // Tuned for many small stanzas, as the README recommends for a fleet: no Nagle, each stanza
    // written at once, and the collector that costs the least CPU with the fewest long pauses.
    const bool tls = !m_certificate.isEmpty();
    // With a certificate, clients must encrypt and the tls module is on; without one, tls is
    // disabled and plain authentication on an unencrypted link is allowed.
    const QString security =
        tls ? QStringLiteral(
                  "c2s_require_encryption = true\n"
                  "ssl = { certificate = \"%1\"; key = \"%2\" }\n"
                  "modules_enabled = { \"roster\", \"saslauth\", \"tls\", \"disco\", \"ping\", \"presence\" }\n"
                  "modules_disabled = { \"s2s\" }\n")
                  .arg(m_certificate, m_key)
            : QStringLiteral("c2s_require_encryption = false\n"
                             "allow_unencrypted_plain_auth = true\n"
                             "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"ping\", \"presence\" }\n"
                             "modules_disabled = { \"s2s\", \"tls\" }\n");
    // The placeholder %1 is used twice, so the pid file and the error log both land in the
    // temporary folder; the port gets its own arg so it is formatted as a number.
    config.write(QStringLiteral("daemonize = false\n"
                                "run_as_root = true\n"
                                "pidfile = \"%1/prosody.pid\"\n"
                                "data_path = \"%2\"\n"
                                "interfaces = { \"%3\" }\n"
                                "c2s_ports = { %4 }\n"
                                "s2s_ports = { }\n"
                                "network_settings = { nagle = false; opportunistic_writes = true }\n"
                                "gc = { mode = \"generational\" }\n"
                                "authentication = \"internal_plain\"\n"
                                "log = { error = \"%1/prosody.err\" }\n")
                     .arg(m_dir.path(), data, m_address.toString())
                     .arg(m_port)
                     .toUtf8() +
                 security.toUtf8() + QByteArrayLiteral("VirtualHost \"localhost\"\n"));
    config.close();

    // Merged channels let the error texts built from readAll include whatever prosody printed.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral("prosody"), {QStringLiteral("--config"), configPath()});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("prosody did not start: %1").arg(m_process.errorString());
        return false;
    }
    // A started process is not yet ready; it counts as up only once a connection to the address
    // and port succeeds within ten seconds.
    return ServerProcess::waitUntilListening(m_process, m_port, 10000, QStringLiteral("prosody"), error, m_address);
}

bool ProsodyServer::addAccount(const QString& user, const QString& password, QString* error)
{
    QProcess ctl;
    ctl.setProcessChannelMode(QProcess::MergedChannels);
    ctl.start(QStringLiteral("prosodyctl"),
              {QStringLiteral("--config"), configPath(), QStringLiteral("register"), user, domain(), password});
    // A timeout, a crash or a non-zero exit all count as failure, with the tool's output in the
    // error.
    if (!ctl.waitForFinished(15000) || ctl.exitStatus() != QProcess::NormalExit || ctl.exitCode() != 0) {
        *error = QStringLiteral("prosodyctl register %1 failed: %2").arg(user, QString::fromLocal8Bit(ctl.readAll()));
        return false;
    }
    return true;
}
