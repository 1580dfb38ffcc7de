/*
 * Reads link.ini into a LinkAccount and checks it. readPairs turns the file into a map from
 * lower-cased keys to raw values. load takes the keys from that map in a fixed order and returns
 * at the first wrong one, so only that key is reported, and it writes *account only after every
 * check has passed. namesAccount reuses readPairs as a quick test for a jid, and servers() with
 * isLoopback decides where a connection goes and whether tls = disabled is accepted.
 */
#include "link/LinkAccount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QTextStream>
#include <QXmppUtils.h>

namespace {
// Plain key = value reading: QSettings would turn a comma in a password into a list.
bool readPairs(const QString& path, QHash<QString, QString>* pairs)
{
    // A file that is missing or cannot be opened returns false and adds nothing. A file that opens
    // but holds no pairs returns true with an empty map, which load then reports as a missing jid.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        // Each line is trimmed before the checks, so indented comment and section lines are
        // skipped too. A [section] line is only skipped and scopes nothing, so keys from every
        // section land in one map.
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.startsWith('['))
            continue;
        const int eq = line.indexOf('=');
        // eq <= 0 skips lines with no '=' and lines that begin with '=' (an empty key). Only the
        // first '=' splits the line, so a password such as a=b keeps its '='.
        if (eq <= 0)
            continue;
        // Example: "Jid = me@x" gives the key "jid" and the value "me@x". A key given twice keeps
        // its last value, since insert replaces the earlier one.
        pairs->insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
    }
    return true;
}
} // namespace

QStringList LinkAccount::keys()
{
    return {QStringLiteral("jid"),  QStringLiteral("password"),  QStringLiteral("host"),         QStringLiteral("port"),
            QStringLiteral("tls"),  QStringLiteral("ca_file"),   QStringLiteral("pin_sha256"),   QStringLiteral("stun"),
            QStringLiteral("turn"), QStringLiteral("turn_user"), QStringLiteral("turn_password"),
            QStringLiteral("media_encryption")};
}

QString LinkAccount::domain() const
{
    return QXmppUtils::jidToDomain(jid);
}

QStringList LinkAccount::servers() const
{
    if (!hosts.isEmpty())
        return hosts;
    // A domain on this computer, or an address, has no service records to look up.
    const QString own = domain();
    // QHostAddress(own).isNull() is false only when the domain parses as an IPv4 or IPv6 address.
    if (isLoopback(own) || !QHostAddress(own).isNull())
        return {own};
    return {QString()};
}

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
    // readPairs has trimmed the value, so a jid of blanks counts as no account.
    return readPairs(path, &pairs) && !pairs.value(QStringLiteral("jid")).isEmpty();
}

bool LinkAccount::readableByOthers(const QString& path)
{
    const QFileInfo info(path);
    // Only the group and other read bits count; write or execute bits alone do not. A file that
    // does not exist gives false.
    return info.exists() && (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

bool LinkAccount::load(const QString& path, LinkAccount* account, QString* error)
{
    // Each problem names the file, the key and what is wrong with it; a value from the file is
    // quoted cut short, and the password never.
    const auto fail = [&](const QString& key, const QString& problem) {
        *error = QStringLiteral("%1: %2 %3").arg(QFileInfo(path).fileName(), key, problem);
        return false;
    };
    // A value longer than 40 characters shows its first 40 followed by "...", so a 100-character
    // host list appears cut to 40.
    const auto quoted = [](const QString& value) {
        constexpr int shown = 40;
        return QLatin1Char('"') + (value.size() > shown ? value.left(shown) + QStringLiteral("...") : value) +
               QLatin1Char('"');
    };

    QHash<QString, QString> pairs;
    // An unreadable file is reported with its full path, while key errors name only the file.
    if (!readPairs(path, &pairs)) {
        *error = QStringLiteral("Cannot read the link account file %1").arg(path);
        return false;
    }
    // Fields go into a local account, so a failure part way through leaves *account as it was.
    LinkAccount a;
    a.jid = pairs.value(QStringLiteral("jid"));
    if (a.jid.isEmpty())
        return fail(QStringLiteral("jid"), QStringLiteral("is missing (jid = user@server)"));
    // Both parts must be non-empty, so "server" alone and "@server" both fail here.
    if (QXmppUtils::jidToUser(a.jid).isEmpty() || QXmppUtils::jidToDomain(a.jid).isEmpty())
        return fail(QStringLiteral("jid"), quoted(a.jid) + QStringLiteral(" is not an account (user@server)"));
    // readPairs has already trimmed this value, so leading or trailing spaces of a password are
    // not kept.
    a.password = pairs.value(QStringLiteral("password"));
    if (a.password.isEmpty())
        return fail(QStringLiteral("password"), QStringLiteral("is missing"));
    const QString hosts = pairs.value(QStringLiteral("host")).trimmed();
    if (!hosts.isEmpty()) {
        // Example: "a, b" gives hosts {"a", "b"}, while "a,,b" or "a," fails on the empty entry.
        for (const QString& host : hosts.split(QLatin1Char(','))) {
            if (host.trimmed().isEmpty())
                return fail(QStringLiteral("host"), quoted(hosts) + QStringLiteral(" has an empty entry (host = "
                                                                                   "server, or server1, server2)"));
            a.hosts << host.trimmed();
        }
    }
    const QString port = pairs.value(QStringLiteral("port"));
    if (!port.isEmpty()) {
        bool ok = false;
        // toUInt rejects signs and non-digits. 0 and values above 65535 are refused, so the cast
        // to quint16 never wraps; 70000 fails here instead of becoming 4464.
        const uint value = port.toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            return fail(QStringLiteral("port"), quoted(port) + QStringLiteral(" is not a port number (1 to 65535)"));
        a.port = static_cast<quint16>(value);
    }
    // With no tls key the value is required. The value is lower-cased, so "Disabled" is accepted.
    const QString tls = pairs.value(QStringLiteral("tls"), QStringLiteral("required")).toLower();
    if (tls == QLatin1String("disabled")) {
        // servers() is used so that a lone empty entry (SRV lookup) is judged as well.
        // isLoopback("") is false, so with no host and a domain that is not local, disabled is
        // refused, and the message names the domain in place of the empty host.
        for (const QString& host : a.servers())
            if (!isLoopback(host))
                return fail(QStringLiteral("tls"),
                            QStringLiteral("= disabled is allowed only for a server on this computer, not host %1")
                                .arg(quoted(host.isEmpty() ? a.domain() : host)));
        a.tls = false;
    } else if (tls != QLatin1String("required")) {
        return fail(QStringLiteral("tls"), quoted(tls) + QStringLiteral(" must be required or disabled"));
    }

    const QString caFile = pairs.value(QStringLiteral("ca_file"));
    if (!caFile.isEmpty()) {
        const QString key = QStringLiteral("ca_file");
        // Because tls is parsed first, a ca_file with tls = disabled is an error and is not
        // silently ignored.
        if (!a.tls)
            return fail(key, QStringLiteral("is set, but tls = disabled: it needs tls = required"));
        // A relative path is taken from the folder of link.ini, wherever the program was started.
        a.caFile = QFileInfo(path).absoluteDir().filePath(caFile);
        // An absolute ca_file stays as given, because QDir::filePath only joins relative paths.
        const QFileInfo info(a.caFile);
        if (!info.exists())
            return fail(key, quoted(caFile) + QStringLiteral(" does not exist"));
        QFile file(a.caFile);
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            return fail(key, quoted(caFile) + QStringLiteral(" cannot be read"));
        // Only PEM is parsed. A DER file, or a file with no certificate block, yields an empty
        // list and fails below.
        a.caCertificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        if (a.caCertificates.isEmpty())
            return fail(key, quoted(caFile) + QStringLiteral(" holds no PEM certificate"));
    }
    const QString pin = pairs.value(QStringLiteral("pin_sha256"));
    if (!pin.isEmpty()) {
        const QString key = QStringLiteral("pin_sha256");
        if (!a.tls)
            return fail(key, QStringLiteral("is set, but tls = disabled: it needs tls = required"));
        // AbortOnBase64DecodingErrors makes any character outside base64 fail the decode instead
        // of being skipped. The result must then be exactly PinBytes long: 44 base64 characters
        // ending in one '=' decode to 32 bytes.
        const auto decoded = QByteArray::fromBase64Encoding(pin.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != PinBytes)
            return fail(key, quoted(pin) + QStringLiteral(" is not the base64 of a SHA-256 (32 bytes)"));
        a.pinSha256 = decoded.decoded;
    }
    // When this returns false, load returns at once without writing *error itself.
    if (!IceServers::read(pairs, path, &a.ice, error))
        return false;
    // With no key the value is required. Any value other than required or optional, in any letter
    // case, is an error.
    const QString encryption = pairs.value(QStringLiteral("media_encryption"), QStringLiteral("required")).toLower();
    if (encryption == QLatin1String("optional"))
        a.plainCallsTaken = true;
    else if (encryption != QLatin1String("required"))
        return fail(QStringLiteral("media_encryption"), quoted(encryption) + QStringLiteral(" must be required or optional"));
    *account = a;
    return true;
}
