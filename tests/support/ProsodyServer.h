#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Prosody server on 127.0.0.1 for one test: a throw-away configuration and data folder,
// clients only, no TLS, plain authentication, one virtual host "localhost". Stopped when
// the object goes. Before start, it can be told to listen elsewhere and to require TLS.
class ProsodyServer
{
public:
    ProsodyServer() = default;
    ~ProsodyServer();

    // The one address it listens on (127.0.0.1 by default).
    void setAddress(const QHostAddress& address) { m_address = address; }
    QHostAddress address() const { return m_address; }
    // Clients must use TLS, with this certificate and key (PEM files, the certificate made out
    // to domain()).
    void setTls(const QString& certificate, const QString& key)
    {
        m_certificate = certificate;
        m_key = key;
    }

    // Prosody and prosodyctl are installed.
    static bool installed();

    // Writes the configuration and starts Prosody on a free port; waits until it listens.
    bool start(QString* error);
    // Registers an account with prosodyctl (after start).
    bool addAccount(const QString& user, const QString& password, QString* error);

    QString domain() const { return QStringLiteral("localhost"); }
    QString jidOf(const QString& user) const { return user + QLatin1Char('@') + domain(); }
    quint16 port() const { return m_port; }
    // The server process, for tests that stop and continue it.
    qint64 processId() const { return m_process.processId(); }

private:
    QString configPath() const { return m_dir.filePath(QStringLiteral("prosody.cfg.lua")); }

    QTemporaryDir m_dir;
    QProcess m_process;
    QHostAddress m_address{QHostAddress::LocalHost};
    QString m_certificate;
    QString m_key;
    quint16 m_port = 0;
};
