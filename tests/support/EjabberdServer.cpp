/*
 * Runs one ejabberd node as a child erl VM out of a throw-away folder and drives it from outside.
 * start() picks ports and, on a standalone node, a cookie; it writes ejabberd.yml, launches
 * startCommand() with environment(), and waits for the client port. It must come before any
 * account or ctl call. ctl() and addAccounts() start short-lived hidden erl nodes built from the
 * same erlangNode() flags, so they share the cookie and distribution port and reach the node by
 * nodeName(). Standalone nodes get their accounts through XMPP in-band registration over a TCP
 * socket instead.
 */
#include "support/EjabberdServer.h"
#include "support/ServerProcess.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {
// Used both as ERL_LIBS and as the place installed() looks for an ejabberd* application folder.
const QString Erl = QStringLiteral("/usr/bin/erl");
const QString Libs = QStringLiteral("/usr/lib/x86_64-linux-gnu");

// Binds a listener to port 0 so the system picks a port, and reports that port. It returns 0 when
// binding fails, which start() treats as no free port.
quint16 freePort(const QHostAddress& address)
{
    QTcpServer probe;
    return probe.listen(address, 0) ? probe.serverPort() : 0;
}

// Reads from the socket until `until` shows up or the time is over.
bool readUntil(QTcpSocket& socket, QByteArray& got, const QByteArray& until, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!got.contains(until)) {
        // remainingTime() would be -1 for a deadline that never expires, and waitForReadyRead(-1)
        // waits without limit, so qMax keeps the wait at 1 ms or more.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        // Appending rather than replacing means a marker split across two reads is still found.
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
    // True when erl exists and at least one ejabberd* folder sits under Libs.
    return QFileInfo::exists(Erl) && !QDir(Libs).entryList({QStringLiteral("ejabberd*")}, QDir::Dirs).isEmpty();
}

QString EjabberdServer::nodeName() const
{
    // Standalone names come from the client port: port 40123 gives ej40123@localhost, so two
    // standalone servers in one run differ. Clustered names are the setNode name at the address,
    // which makes them long names.
    return clustered() ? m_nodeName + QLatin1Char('@') + m_address.toString()
                       : QStringLiteral("ej%1@localhost").arg(m_port);
}

QString EjabberdServer::erlangAddress() const
{
    return QStringLiteral("{%1}").arg(m_address.toString().replace(QLatin1Char('.'), QLatin1Char(',')));
}

QProcessEnvironment EjabberdServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EJABBERD_CONFIG_PATH"), m_dir.filePath(QStringLiteral("ejabberd.yml")));
    env.insert(QStringLiteral("EJABBERD_LOG_PATH"), logFile());
    env.insert(QStringLiteral("ERL_LIBS"), Libs);
    // The VM writes its cookie file and crash dumps here, not in the user's home.
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("ERL_CRASH_DUMP"), m_dir.filePath(QStringLiteral("log/erl_crash.dump")));
    return env;
}

QStringList EjabberdServer::erlangNode(const QString& name) const
{
    // A clustered node uses -name because its host part is an IP address, while -sname fits the
    // standalone @localhost. The fixed -erl_epmd_port together with -start_epmd false lets each VM
    // listen and connect on m_distributionPort without an epmd.
    return {Erl,
            clustered() ? QStringLiteral("-name") : QStringLiteral("-sname"),
            name,
            QStringLiteral("-setcookie"),
            m_cookie,
            QStringLiteral("-erl_epmd_port"),
            QString::number(m_distributionPort),
            QStringLiteral("-start_epmd"),
            QStringLiteral("false")};
}

QStringList EjabberdServer::startCommand() const
{
    // Distribution is bound to m_address, so nodes on different addresses can share one
    // distribution port. Mnesia's dir is quoted as an Erlang string and kept in this node's own
    // spool.
    return erlangNode(nodeName()) +
           QStringList{QStringLiteral("-kernel"), QStringLiteral("inet_dist_use_interface"),
                       erlangAddress(),           QStringLiteral("-mnesia"),
                       QStringLiteral("dir"),     QStringLiteral("\"%1\"").arg(m_dir.filePath(QStringLiteral("spool"))),
                       QStringLiteral("-s"),      QStringLiteral("ejabberd"),
                       QStringLiteral("-noinput")};
}

QStringList EjabberdServer::ctlCommand(const QStringList& arguments) const
{
    static QAtomicInt count;
    // The name joins the pid with a counter shared by all servers in the process, e.g. ctl4711_0
    // then ctl4711_1, so ctl nodes started at the same time differ. After -extra, nodeName() tells
    // ejabberd_ctl which node runs the arguments.
    const QString name =
        QStringLiteral("ctl%1_%2").arg(QCoreApplication::applicationPid()).arg(count.fetchAndAddRelaxed(1));
    // Hidden and not listening, as ejabberdctl's own: it needs no port and no address of its own.
    return erlangNode(name + (clustered() ? QStringLiteral("@127.0.0.1") : QStringLiteral("@localhost"))) +
           QStringList{QStringLiteral("-dist_listen"), QStringLiteral("false"),
                       QStringLiteral("-hidden"),      QStringLiteral("-noinput"),
                       QStringLiteral("-s"),           QStringLiteral("ejabberd_ctl"),
                       QStringLiteral("-extra"),       nodeName()} +
           arguments;
}

bool EjabberdServer::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // A port given to setAddress is kept; 0 asks for a free one on the node's own address.
    if (!m_port)
        m_port = freePort(m_address);
    // A standalone node gets its own distribution port and a cookie made from the client port
    // (40123 gives c40123). A clustered node keeps what setNode gave it, so all nodes agree.
    if (!clustered()) {
        m_distributionPort = freePort(m_address);
        m_cookie = QStringLiteral("c%1").arg(m_port);
    }
    // Catches both a failed probe and a clustered node whose setNode passed port 0.
    if (!m_port || !m_distributionPort) {
        *error = QStringLiteral("no free port");
        return false;
    }
    // Both folders must exist before the VM starts, because mnesia's dir and the log paths in
    // environment() point inside them.
    QDir().mkpath(m_dir.filePath(QStringLiteral("spool")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("log")));
    const QString configPath = m_dir.filePath(QStringLiteral("ejabberd.yml"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot write %1").arg(configPath);
        return false;
    }
    // Without certificates: no STARTTLS. No shaper: Debian's own file limits clients to 3,000 B/s.
    QString text = QStringLiteral("hosts: [%1]\nloglevel: warning\n").arg(m_domain);
    // The files are joined as one YAML flow list, e.g. [a.pem, b.pem].
    if (!m_certificateFiles.isEmpty())
        text += QStringLiteral("certfiles: [%1]\n").arg(m_certificateFiles.join(QStringLiteral(", ")));
    text += QStringLiteral("listen:\n"
                           "  - port: %1\n"
                           "    ip: %2\n"
                           "    module: ejabberd_c2s\n")
                .arg(m_port)
                .arg(m_address.toString());
    if (!m_certificateFiles.isEmpty())
        text += QStringLiteral("    starttls_required: true\n");
    // A cluster's accounts are made with ejabberdctl: no registration from the network there.
    if (!clustered())
        text += QStringLiteral("registration_timeout: infinity\n");
    text += QStringLiteral("modules:\n");
    // mod_register is loaded only on a standalone node, where registerInBand() needs it.
    if (!clustered())
        text += QStringLiteral("  mod_register: {}\n");
    text += QStringLiteral("  mod_ping: {}\n"
                           "  mod_disco: {}\n"
                           "  mod_roster: {}\n");
    config.write(text.toUtf8());
    config.close();

    const QStringList command = startCommand();
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setProcessEnvironment(environment());
    m_process.setWorkingDirectory(m_dir.path());
    m_process.start(command.first(), command.mid(1));
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("ejabberd did not start: %1").arg(m_process.errorString());
        return false;
    }
    // waitForStarted only covers the exec itself; readiness is left to waitUntilListening on the
    // client port and address, with 30000 ms.
    return ServerProcess::waitUntilListening(m_process, m_port, 30000, QStringLiteral("ejabberd"), error, m_address);
}

bool EjabberdServer::ctl(const QStringList& arguments, QString* output, int timeoutMs) const
{
    const QStringList command = ctlCommand(arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment());
    process.start(command.first(), command.mid(1));
    // On timeout the hidden node is killed, then reaped for up to 1 s so that readAll still
    // returns what it printed for the error text.
    const bool finished = process.waitForFinished(timeoutMs);
    if (!finished)
        process.kill();
    process.waitForFinished(1000);
    *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (!finished)
        *output =
            QStringLiteral("ejabberdctl %1 took over %2 ms: %3").arg(arguments.join(' ')).arg(timeoutMs).arg(*output);
    // True only when the process finished in time, was not ended by a signal and exited with 0.
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void EjabberdServer::kill()
{
    // Returns at once when the VM is not running, e.g. before start() or on a second kill().
    if (!running())
        return;
    ::kill(pid_t(m_process.processId()), SIGKILL);
    // The SIGKILL reaches the erl VM itself, so ejabberd cannot shut down in order. Waiting lets
    // QProcess see the exit, so running() turns false.
    m_process.waitForFinished(5000);
}

bool EjabberdServer::addAccount(const QString& user, const QString& password, QString* error)
{
    if (!clustered())
        return registerInBand(user, password, error);
    QString output;
    if (!ctl({QStringLiteral("register"), user, m_domain, password}, &output)) {
        *error = QStringLiteral("registering %1 failed: %2").arg(user, output);
        return false;
    }
    return true;
}

bool EjabberdServer::addAccounts(const QList<QPair<QString, QString>>& accounts, QString* error)
{
    if (!clustered()) {
        for (const auto& account : accounts)
            if (!registerInBand(account.first, account.second, error))
                return false;
        return true;
    }
    // Names and passwords are pasted unescaped into Erlang binaries, so only letters and digits
    // are let through. The first bad account stops the call before anything is registered.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]+$"));
    QStringList terms;
    for (const auto& account : accounts) {
        if (!plain.match(account.first).hasMatch() || !plain.match(account.second).hasMatch()) {
            *error = QStringLiteral("account %1: only letters and digits here").arg(account.first);
            return false;
        }
        // User ann with password pw1 gives {<<"ann">>, <<"pw1">>}.
        terms << QStringLiteral("{<<\"%1\">>, <<\"%2\">>}").arg(account.first, account.second);
    }
    // The same hidden node ctl() starts, evaluating the registrations instead of one command.
    QStringList command = ctlCommand({});
    // Keeps the erl flags up to -noinput and drops -s ejabberd_ctl with its -extra node name, so
    // the VM runs the -eval script instead.
    command = command.mid(0, command.indexOf(QStringLiteral("-s")));
    // For each pair the script calls try_register on the node over rpc and prints the users whose
    // call did not return ok. It halts with 1 if there were any, so the exit code alone tells the
    // outcome.
    const QString script =
        QStringLiteral("Node = '%1', Domain = <<\"%2\">>, "
                       "Failed = [U || {U, P} <- [%3], rpc:call(Node, ejabberd_auth, try_register, [U, Domain, P]) "
                       "=/= ok], io:format(\"~p~n\", [Failed]), halt(case Failed of [] -> 0; _ -> 1 end).")
            .arg(nodeName(), m_domain, terms.join(QLatin1Char(',')));
    command << QStringLiteral("-eval") << script;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment());
    process.start(command.first(), command.mid(1));
    // The whole batch gets 120 s; on timeout the VM is killed and reaped as in ctl().
    const bool finished = process.waitForFinished(120000);
    if (!finished)
        process.kill();
    process.waitForFinished(1000);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("registering %1 accounts failed: %2")
                     .arg(accounts.size())
                     .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool EjabberdServer::registerInBand(const QString& user, const QString& password, QString* error)
{
    QTcpSocket socket;
    socket.connectToHost(m_address, m_port);
    QByteArray got;
    // Each step runs only if the one before it succeeded: connect, open the stream, read the
    // features, send the register query, then read until the reply's id shows.
    const bool done =
        socket.waitForConnected(3000) &&
        socket.write(QStringLiteral("<?xml version='1.0'?><stream:stream to='%1' xmlns='jabber:client' "
                                    "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>")
                         .arg(m_domain)
                         .toUtf8()) > 0 &&
        readUntil(socket, got, "</stream:features>", 5000) &&
        socket.write(QStringLiteral("<iq type='set' id='reg1'><query xmlns='jabber:iq:register'><username>%1</username>"
                                    "<password>%2</password></query></iq>")
                         .arg(user.toHtmlEscaped(), password.toHtmlEscaped())
                         .toUtf8()) > 0 &&
        readUntil(socket, got, "id='reg1'", 5000) && readUntil(socket, got, ">", 1000);
    const int at = got.indexOf("id='reg1'");
    // The reply is cut from the last '<' before its id, e.g. <iq type='result' id='reg1'/>, so
    // type='result' is looked for from the reply's own tag onward.
    const QByteArray answer = at < 0 ? QByteArray() : got.mid(qMax(0, got.lastIndexOf('<', at)));
    // The stream is closed whether or not registration worked.
    socket.write("</stream:stream>");
    socket.waitForBytesWritten(500);
    if (!done || !answer.contains("type='result'")) {
        *error = QStringLiteral("registering %1 failed: %2").arg(user, QString::fromUtf8(got));
        return false;
    }
    return true;
}
