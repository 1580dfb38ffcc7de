#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An ejabberd node for one test or benchmark: a throw-away configuration and spool, clients only,
// one virtual host. By default on 127.0.0.1, a free port, a short node name of its own, no TLS,
// host "localhost", accounts by in-band registration. Before start() it can be made a node of a
// cluster (setNode: a long name on its address, a shared cookie and distribution port) and made
// to require TLS. No epmd: with a fixed distribution port the nodes need none, so none outlives
// the run. Stopped when the object goes.
class EjabberdServer
{
public:
    EjabberdServer() = default;
    ~EjabberdServer();

    static bool installed();

    // The one address it listens on, and its port (0: a free one).
    void setAddress(const QHostAddress& address, quint16 port = 0)
    {
        m_address = address;
        m_port = port;
    }
    void setDomain(const QString& domain) { m_domain = domain; }
    // Clients must use TLS with these PEM files (the certificate made out to the domain, its key,
    // and the chain above it).
    void setTls(const QStringList& certificateFiles) { m_certificateFiles = certificateFiles; }
    // A node of a cluster: `name`@address (a long name), the cluster's cookie, and the
    // distribution port every node of the cluster listens on, each on its own address.
    void setNode(const QString& name, const QString& cookie, quint16 distributionPort)
    {
        m_nodeName = name;
        m_cookie = cookie;
        m_distributionPort = distributionPort;
    }

    // Writes the configuration and starts the node; waits until it listens.
    bool start(QString* error);
    // Registers an account (after start): with ejabberdctl's "register" on a node, in-band
    // registration on a standalone one.
    bool addAccount(const QString& user, const QString& password, QString* error);
    // Registers many accounts at once (after start): on a node, through one hidden node that has
    // ejabberd register each (ejabberdctl's "register" starts a VM per account, ~0.7 s each);
    // names and passwords of letters and digits only.
    bool addAccounts(const QList<QPair<QString, QString>>& accounts, QString* error);
    // Runs an ejabberdctl command against this node, as ejabberdctl itself does (a hidden
    // node that does not listen); its output in *output. True when it exits with 0.
    bool ctl(const QStringList& arguments, QString* output, int timeoutMs = 30000) const;
    // The erl command line ctl() runs, for the record.
    QStringList ctlCommand(const QStringList& arguments) const;
    // The erl command line start() runs.
    QStringList startCommand() const;

    QString domain() const { return m_domain; }
    QString jidOf(const QString& user) const { return user + QLatin1Char('@') + domain(); }
    QHostAddress address() const { return m_address; }
    quint16 port() const { return m_port; }
    // The Erlang node's name, e.g. ej1@10.77.0.1.
    QString nodeName() const;
    // The Erlang VM (erl execs it, so it is the process started).
    qint64 processId() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // SIGKILL to the VM, as a crash or a power cut would end it; waits until it is gone.
    void kill();
    QString logFile() const { return m_dir.filePath(QStringLiteral("log/ejabberd.log")); }

private:
    bool clustered() const { return !m_nodeName.isEmpty(); }
    QString erlangAddress() const;
    // erl with a node of this name, the cookie and the distribution port, without epmd.
    QStringList erlangNode(const QString& name) const;
    QProcessEnvironment environment() const;
    bool registerInBand(const QString& user, const QString& password, QString* error);

    QTemporaryDir m_dir;
    QProcess m_process;
    QHostAddress m_address{QHostAddress::LocalHost};
    QString m_domain = QStringLiteral("localhost");
    QStringList m_certificateFiles;
    QString m_nodeName;
    QString m_cookie;
    quint16 m_port = 0;
    quint16 m_distributionPort = 0;
};
