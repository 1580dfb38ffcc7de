#pragma once

#include <QHash>
#include <QString>

// The STUN and TURN servers a call's media uses to get past NAT, from link.ini's optional keys
// stun = host:port, turn = host:port, turn_user and turn_password (the port defaults to 3478;
// an IPv6 address goes in brackets when a port follows). TURN always asks for credentials, so a
// turn server needs both turn_user and turn_password, and they are only allowed with one.
struct IceServers
{
    static constexpr quint16 DefaultPort = 3478;

    QString stunHost; // empty: no STUN server
    quint16 stunPort = DefaultPort;
    QString turnHost; // empty: no TURN server
    quint16 turnPort = DefaultPort;
    QString turnUser;
    QString turnPassword;

    // Reads the keys from a file's key = value pairs; on failure returns false and *error names
    // the file and the key.
    static bool read(const QHash<QString, QString>& pairs, const QString& path, IceServers* servers, QString* error);
};
