#pragma once

#include "link/IceServers.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

// The link's XMPP account from "link.ini": key = value lines (a [section] line and lines
// starting with ';' or '#' are skipped). Keys: jid, password, host (one server, or the nodes of a
// cluster separated by commas, tried in order; without it the domain's _xmpp-client._tcp SRV
// records, then the domain itself), port (default 5222), tls = required (default) or disabled;
// disabled is accepted only when every server is on this computer, so a password never crosses a
// network in clear. For a server whose certificate the system does not trust: ca_file (PEM
// certificates trusted for this server besides the system's; a relative path is taken from
// link.ini's folder) and pin_sha256 (the base64 SHA-256 of the server's public key,
// SubjectPublicKeyInfo DER; when set, that key and no other is accepted). Both need
// tls = required. media_encryption = required (default) or optional: optional takes a robot's
// call that is not encrypted, for an older robot on a private network.
struct LinkAccount
{
    static constexpr const char* FileName = "link.ini";
    // The size of pin_sha256 once decoded.
    static constexpr int PinBytes = 32;

    QString jid;
    QString password;
    QStringList hosts; // in the order they are tried; empty: the domain's SRV records
    quint16 port = 5222;
    bool tls = true;
    IceServers ice;                        // STUN and TURN for the calls' media
    QString caFile;                        // as resolved; empty: none
    QList<QSslCertificate> caCertificates; // read from caFile
    QByteArray pinSha256;                  // decoded, PinBytes long; empty: no pin
    bool plainCallsTaken = false;          // media_encryption = optional

    // The JID's domain.
    QString domain() const;
    // The servers to try in order: the hosts; without any, the domain when it is on this computer
    // or an address, else one empty entry (QXmpp then looks up the domain's SRV records).
    QStringList servers() const;

    // Every key the file may hold, in the order the documentation lists them.
    static QStringList keys();

    // Reads and checks the file; on failure returns false and says in *error which key is wrong
    // and how.
    static bool load(const QString& path, LinkAccount* account, QString* error);
    // The file exists and names an account (a jid), whether or not the rest is valid.
    static bool namesAccount(const QString& path);
    static bool isLoopback(const QString& host);
    // The file exists and others than its owner may read it (it holds the account's password).
    static bool readableByOthers(const QString& path);
};
