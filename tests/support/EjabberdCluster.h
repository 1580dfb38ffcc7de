#pragma once

#include "support/EjabberdServer.h"

#include <QStringList>
#include <QTemporaryDir>

#include <array>

// Two ejabberd nodes of one domain, clustered, inside the network namespace the test runs in:
// node 1 on its first address (10.77.0.1), node 2 on its second (10.77.0.2), both on port 5222
// and requiring TLS with one certificate for the domain, signed by a throw-away authority
// (caFile(), as link.ini's ca_file takes it). Each node has its own name, spool and log; the
// cookie is shared; the nodes talk on one distribution port, each on its own address, so no epmd
// runs. Node 2 joins node 1 with ejabberdctl's join_cluster. Stopped when the object goes.
class EjabberdCluster
{
public:
    static constexpr int Nodes = 2;
    static constexpr quint16 ClientPort = 5222;
    static constexpr quint16 DistributionPort = 5210;

    explicit EjabberdCluster(const QString& domain = QStringLiteral("fleet.test"));

    // Why a cluster cannot run here (not in a namespace, ejabberd or openssl missing); empty
    // when it can.
    static QString unavailable();

    // Makes the certificates, starts both nodes, joins node 2 to node 1 and waits until each
    // lists the other.
    bool start(QString* error);
    // Registers an account in the cluster (through node 1; the accounts are shared).
    bool addAccount(const QString& user, const QString& password, QString* error);
    // Many at once (see EjabberdServer::addAccounts).
    bool addAccounts(const QList<QPair<QString, QString>>& accounts, QString* error)
    {
        return node(0).addAccounts(accounts, error);
    }

    // Node 0 or 1.
    EjabberdServer& node(int index) { return m_nodes.at(size_t(index)); }
    const EjabberdServer& node(int index) const { return m_nodes.at(size_t(index)); }
    QString domain() const { return m_domain; }
    QString jidOf(const QString& user) const { return user + QLatin1Char('@') + m_domain; }
    // The authority that signed the nodes' certificate (PEM).
    QString caFile() const { return m_files.filePath(QStringLiteral("ca.pem")); }
    // The nodes' members as node `index` lists them (ejabberdctl list_cluster).
    QStringList members(int index, QString* error) const;
    // The commands start() ran, in order, for an administrator to compare with.
    QStringList commands() const { return m_commands; }

private:
    bool makeCertificates(QString* error);

    QString m_domain;
    QTemporaryDir m_files;
    std::array<EjabberdServer, Nodes> m_nodes;
    QStringList m_commands;
};
