#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Prosody server on 127.0.0.1 for one test: a throw-away configuration and data folder,
// clients only, no TLS, plain authentication, one virtual host "localhost". Stopped when
// the object goes.
class ProsodyServer
{
public:
    ProsodyServer() = default;
    ~ProsodyServer();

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
    quint16 m_port = 0;
};
