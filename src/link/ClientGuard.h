#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QXmppClientExtension.h>

class QSslCertificate;
class QSslSocket;
class QXmppConfiguration;

// What a client of the link (the controller's and the simulated robot's) accepts from its server.
//
// QXmpp 1.4 acts on some elements whenever they come: an iq:auth result (XEP-0078) makes it send
// the account's user name and password, in clear when TLS has not started yet, whatever its
// configuration says; an IQ result without an id, or a stream management answer, makes it take
// the stream as signed in. So the guard stands first among the client's extensions and, until
// the client has signed in, lets through only stream features, STARTTLS, SASL and stream errors
// (when TLS is required and not yet running: only features, STARTTLS and stream errors). Anything
// else ends the connection: it is swallowed, `problem()` says what came, `refused` is emitted.
// iq:auth is swallowed after the sign-in as well.
//
// It also holds the certificate pin: with one set, the server's certificate is taken when the
// SHA-256 of its public key (SubjectPublicKeyInfo, DER) is the pin, whatever else is wrong with it,
// and refused when it is not, however valid its chain.
class ClientGuard final : public QXmppClientExtension
{
    Q_OBJECT

public:
    // Puts a guard first among the client's extensions; the client owns it.
    static ClientGuard* install(QXmppClient& client);
    // SASL only: no non-SASL authentication. For every configuration the guard's client uses.
    static void configure(QXmppConfiguration& config);
    // The system's certificate authorities, read once: reading them takes ~85 ms, which every
    // sign-in would otherwise spend with the event loop stopped.
    static const QList<QSslCertificate>& systemAuthorities();
    // The SHA-256 of a certificate's public key (SubjectPublicKeyInfo, DER).
    static QByteArray keySha256(const QSslCertificate& certificate);

    // Empty: no pin, the system's (and the configuration's) certificate authorities decide.
    void setPin(const QByteArray& sha256) { m_pin = sha256; }

    // What the guard refused on the current or last connection; empty when nothing.
    QString problem() const { return m_problem; }
    // The certificate errors of the current or last connection's handshake, as the socket
    // reported them (whether or not the pin let them pass).
    QList<QSslError> sslErrors() const { return m_sslErrors; }
    // The SHA-256 of the key the server presented on the current or last connection; empty
    // before a handshake.
    QByteArray presentedKey() const { return m_presentedKey; }
    bool pinMismatch() const { return m_pinMismatch; }

    bool handleStanza(const QDomElement& element) override;

signals:
    // The guard ended the connection (see problem()).
    void refused(const QString& problem);

protected:
    void setClient(QXmppClient* client) override;

private:
    QSslSocket* socket();
    void reset();
    void onSslErrors(const QList<QSslError>& errors);
    void onEncrypted();
    void refuse(const QString& problem);

    QPointer<QSslSocket> m_socket;
    QByteArray m_pin;
    QString m_problem;
    QList<QSslError> m_sslErrors;
    QByteArray m_presentedKey;
    bool m_pinMismatch = false;
};
