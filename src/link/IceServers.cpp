/*
 * Reads the optional stun and turn keys of a file's key/value pairs into an IceServers, rejecting
 * server values that are not host, host:port or a bracketed IPv6 address with an optional port.
 * parseServer splits and checks one value. read applies it to both keys, then requires turn_user
 * and turn_password to be set exactly when turn names a server.
 */
#include "link/IceServers.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {
// "host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6 address takes the default port.
bool parseServer(const QString& value, QString* host, quint16* port)
{
    QString name = value;
    QString portText;
    // Bracketed form: the name between the brackets must be an IPv6 address, and anything after
    // ']' must be ':port'. For example, "[::1]:5349" gives the name "::1" and the port text
    // "5349".
    if (value.startsWith(QLatin1Char('['))) {
        const int close = value.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        name = value.mid(1, close - 1);
        const QString rest = value.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            portText = rest.mid(1);
        }
        if (QHostAddress(name).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else if (value.count(QLatin1Char(':')) == 1) {
        name = value.section(QLatin1Char(':'), 0, 0);
        portText = value.section(QLatin1Char(':'), 1);
    } else if (value.contains(QLatin1Char(':'))) {
        if (QHostAddress(value).protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    }
    // A DNS name or an address: letters, digits, '-', '.' (and ':' for IPv6), at most 253.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9.:-]{1,253}$"));
    if (!hostName.match(name).hasMatch())
        return false;
    *port = IceServers::DefaultPort;
    // Only a port that was given is checked: it must parse and lie in 1..65535, so ':0' and
    // ':70000' both fail.
    if (!portText.isNull()) {
        bool ok = false;
        const uint number = portText.toUInt(&ok);
        if (!ok || number == 0 || number > 65535)
            return false;
        *port = static_cast<quint16>(number);
    }
    *host = name;
    return true;
}
} // namespace

bool IceServers::read(const QHash<QString, QString>& pairs, const QString& path, IceServers* servers, QString* error)
{
    // Built in a local copy so that *servers is left untouched when any key fails.
    IceServers s;
    for (const char* key : {"stun", "turn"}) {
        const QString value = pairs.value(QLatin1String(key));
        const bool stun = qstrcmp(key, "stun") == 0;
        if (!value.isEmpty() &&
            !parseServer(value, stun ? &s.stunHost : &s.turnHost, stun ? &s.stunPort : &s.turnPort)) {
            *error = QStringLiteral("%1: %2 = %3 is not a server (host:port)").arg(path, QLatin1String(key), value);
            return false;
        }
    }
    s.turnUser = pairs.value(QStringLiteral("turn_user"));
    s.turnPassword = pairs.value(QStringLiteral("turn_password"));
    // An empty turn with either credential set fails. A set turn with either credential empty also
    // fails; for example, turn set but turn_password empty reports turn_password.
    if (s.turnHost.isEmpty()) {
        for (const char* key : {"turn_user", "turn_password"}) {
            if (!pairs.value(QLatin1String(key)).isEmpty()) {
                *error = QStringLiteral("%1: %2 is set but turn names no server").arg(path, QLatin1String(key));
                return false;
            }
        }
    } else {
        for (const char* key : {"turn_user", "turn_password"}) {
            if (pairs.value(QLatin1String(key)).isEmpty()) {
                *error = QStringLiteral("%1: turn = %2 needs %3").arg(path, pairs.value(QStringLiteral("turn")),
                                                                       QLatin1String(key));
                return false;
            }
        }
    }
    *servers = s;
    return true;
}
