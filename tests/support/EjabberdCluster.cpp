/*
 * Starts ejabberd nodes, one per address in VELMORA_NETNS, that share the domain, a random
 * distribution cookie and a certificate signed by an authority made with openssl for this run. The
 * constructor only configures the nodes. start checks the prerequisites, makes the certificates,
 * starts each node, joins node 1 to node 0 and polls list_cluster until every node lists every
 * node. Each command run is added to m_commands in shell-quoted form, and accounts are added
 * through node 0.
 */
#include "support/EjabberdCluster.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

QStringList namespaceAddresses()
{
    // Addresses are separated by spaces; empty pieces are dropped, so doubled spaces add no
    // entries.
    return qEnvironmentVariable("VELMORA_NETNS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Runs a shell command; false with its output in *error when it fails.
bool shell(const QString& command, QString* error)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    // A run longer than 30 seconds, a crash or a nonzero exit code each count as failure; merged
    // channels put stderr into the error text as well.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = command + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

QString quoted(const QStringList& command)
{
    QStringList words;
    // A word with any character outside the plain set is wrapped in single quotes: "list_cluster"
    // stays as it is, while "a b" becomes 'a b'.
    for (const QString& word : command)
        words << (word.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9@._/,:=+-]")))
                      ? QLatin1Char('\'') + word + QLatin1Char('\'')
                      : word);
    return words.join(QLatin1Char(' '));
}

} // namespace

EjabberdCluster::EjabberdCluster(const QString& domain) : m_domain(domain)
{
    const QStringList addresses = namespaceAddresses();
    // A fresh 64-bit random number written in base 36, shared by every node of this cluster.
    const QString cookie = QString::number(QRandomGenerator::global()->generate64(), 36);
    for (int i = 0; i < Nodes; ++i) {
        EjabberdServer& n = node(i);
        // value(i) gives an empty address when too few are listed; start refuses to run in that
        // case through unavailable.
        n.setAddress(QHostAddress(addresses.value(i)), ClientPort);
        n.setDomain(domain);
        n.setNode(QStringLiteral("ej%1").arg(i + 1), cookie, DistributionPort);
        // These paths point into m_files before the files exist; makeCertificates writes them when
        // start runs.
        n.setTls(
            {m_files.filePath(QStringLiteral("server.pem")), m_files.filePath(QStringLiteral("server.key")), caFile()});
    }
}

QString EjabberdCluster::unavailable()
{
    // An empty result means the cluster can run; otherwise the result is the reason it cannot.
    if (namespaceAddresses().size() < Nodes)
        return QStringLiteral("not in a network namespace with two addresses (VELMORA_NETNS)");
    if (!EjabberdServer::installed())
        return QStringLiteral("ejabberd is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        return QStringLiteral("openssl is not installed");
    return {};
}

bool EjabberdCluster::makeCertificates(QString* error)
{
    // An authority of the test's own and a certificate for the domain that it signed.
    const QString dir = m_files.path();
    // The order matters: a self-signed authority first, then a key and a request for the domain,
    // then the authority signs that request with subjectAltName set to the domain.
    const QString commands[] = {
        QStringLiteral("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 "
                       "-subj '/CN=Velmora test authority' -keyout '%1/ca.key' -out '%1/ca.pem'")
            .arg(dir),
        QStringLiteral("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=%2' "
                       "-keyout '%1/server.key' -out '%1/server.csr'")
            .arg(dir, m_domain),
        QStringLiteral("printf 'subjectAltName=DNS:%2\\n' > '%1/server.ext' && openssl x509 -req -days 30 "
                       "-in '%1/server.csr' -CA '%1/ca.pem' -CAkey '%1/ca.key' -CAcreateserial "
                       "-extfile '%1/server.ext' -out '%1/server.pem'")
            .arg(dir, m_domain),
    };
    for (const QString& command : commands) {
        // The first failing command stops the sequence, leaving its output in *error.
        if (!shell(command, error))
            return false;
    }
    return true;
}

bool EjabberdCluster::start(QString* error)
{
    const QString why = unavailable();
    if (!why.isEmpty()) {
        *error = why;
        return false;
    }
    if (!m_files.isValid() || !makeCertificates(error))
        return false;
    for (EjabberdServer& n : m_nodes) {
        // The command is recorded before the node is started, so it is listed even when that start
        // fails.
        m_commands << quoted(n.startCommand());
        if (!n.start(error))
            return false;
    }
    const QStringList join{QStringLiteral("join_cluster"), node(0).nodeName()};
    m_commands << quoted(node(1).ctlCommand(join));
    QString output;
    if (!node(1).ctl(join, &output, 60000)) {
        *error = QStringLiteral("join_cluster failed: ") + output;
        return false;
    }
    // join_cluster restarts node 2's ejabberd: wait until both list both and node 2 listens again.
    const QDeadlineTimer deadline(30000);
    for (;;) {
        bool complete = true;
        for (int i = 0; i < Nodes && complete; ++i) {
            // A failed query returns an empty list, which keeps complete false; its output stays
            // in *error and is reported if the deadline passes.
            const QStringList listed = members(i, error);
            for (const EjabberdServer& n : m_nodes)
                complete = complete && listed.contains(n.nodeName());
        }
        if (complete)
            break;
        if (deadline.hasExpired()) {
            *error = QStringLiteral("the nodes do not list each other: ") + *error;
            return false;
        }
        // Polls every 200 ms until the 30-second deadline.
        QThread::msleep(200);
    }
    for (const EjabberdServer& n : m_nodes) {
        m_commands << quoted(n.ctlCommand({QStringLiteral("list_cluster")}));
    }
    return true;
}

QStringList EjabberdCluster::members(int index, QString* error) const
{
    QString output;
    if (!node(index).ctl({QStringLiteral("list_cluster")}, &output)) {
        *error = output;
        return {};
    }
    QStringList names;
    for (QString line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.trimmed().remove(QLatin1Char('\''));
    return names;
}

bool EjabberdCluster::addAccount(const QString& user, const QString& password, QString* error)
{
    return node(0).addAccount(user, password, error);
}
