#pragma once

#include <QString>

// The link's XMPP account from "link.ini": key = value lines (a [section] line and lines
// starting with ';' or '#' are skipped). Keys: jid, password, host (default: the JID's
// domain), port (default 5222), tls = required (default) or disabled; disabled is accepted
// only for a loopback host, so a password never crosses a network in clear.
struct LinkAccount
{
    static constexpr const char* FileName = "link.ini";

    QString jid;
    QString password;
    QString host;
    quint16 port = 5222;
    bool tls = true;

    // Reads and checks the file; on failure returns false and says in *error which key is wrong
    // and how.
    static bool load(const QString& path, LinkAccount* account, QString* error);
    // The file exists and names an account (a jid), whether or not the rest is valid.
    static bool namesAccount(const QString& path);
    static bool isLoopback(const QString& host);
    // The file exists and others than its owner may read it (it holds the account's password).
    static bool readableByOthers(const QString& path);
};
