#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// An ejabberd node on 127.0.0.1 for one test or benchmark: a throw-away configuration and spool,
// a node name of its own without epmd, clients only, no TLS, one virtual host "localhost".
// Accounts are made by in-band registration. Stopped when the object goes.
class EjabberdServer
{
public:
    EjabberdServer() = default;
    ~EjabberdServer();

    static bool installed();

    // Writes the configuration and starts the node on a free port; waits until it listens.
    bool start(QString* error);
    // Registers an account in-band (after start).
    bool addAccount(const QString& user, const QString& password, QString* error);

    QString domain() const { return QStringLiteral("localhost"); }
    QString jidOf(const QString& user) const { return user + QLatin1Char('@') + domain(); }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
