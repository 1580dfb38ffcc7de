#include "link/LinkAccount.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QTextStream>
#include <QXmppUtils.h>

namespace {
// Plain key = value reading: QSettings would turn a comma in a password into a list.
bool readPairs(const QString& path, QHash<QString, QString>* pairs)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.startsWith('['))
            continue;
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        pairs->insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return true;
}
} // namespace

bool LinkAccount::isLoopback(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool LinkAccount::namesAccount(const QString& path)
{
    QHash<QString, QString> pairs;
    return readPairs(path, &pairs) && !pairs.value(QStringLiteral("jid")).isEmpty();
}

bool LinkAccount::load(const QString& path, LinkAccount* account, QString* error)
{
    QHash<QString, QString> pairs;
    if (!readPairs(path, &pairs)) {
        *error = QStringLiteral("Cannot read the link account file %1").arg(path);
        return false;
    }
    LinkAccount a;
    a.jid = pairs.value(QStringLiteral("jid"));
    if (a.jid.isEmpty() || QXmppUtils::jidToUser(a.jid).isEmpty() || QXmppUtils::jidToDomain(a.jid).isEmpty()) {
        *error = QStringLiteral("%1 names no account (jid = user@server)").arg(path);
        return false;
    }
    a.password = pairs.value(QStringLiteral("password"));
    a.host = pairs.value(QStringLiteral("host"), QXmppUtils::jidToDomain(a.jid));
    if (a.host.isEmpty())
        a.host = QXmppUtils::jidToDomain(a.jid);
    const QString port = pairs.value(QStringLiteral("port"));
    if (!port.isEmpty()) {
        bool ok = false;
        const uint value = port.toUInt(&ok);
        if (!ok || value == 0 || value > 65535) {
            *error = QStringLiteral("%1: port %2 is not a port number").arg(path, port);
            return false;
        }
        a.port = static_cast<quint16>(value);
    }
    const QString tls = pairs.value(QStringLiteral("tls"), QStringLiteral("required")).toLower();
    if (tls == QLatin1String("disabled")) {
        if (!isLoopback(a.host)) {
            *error = QStringLiteral("%1: tls = disabled is allowed only for a server on this computer, not %2")
                         .arg(path, a.host);
            return false;
        }
        a.tls = false;
    } else if (tls != QLatin1String("required")) {
        *error = QStringLiteral("%1: tls must be required or disabled, not %2").arg(path, tls);
        return false;
    }
    if (!IceServers::read(pairs, path, &a.ice, error))
        return false;
    *account = a;
    return true;
}
