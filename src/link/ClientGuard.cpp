#include "link/ClientGuard.h"

#include <QCryptographicHash>
#include <QDomElement>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppNonSASLAuth.h>
#include <QXmppOutgoingClient.h>

namespace {
const QString StreamsNs = QStringLiteral("http://etherx.jabber.org/streams");
const QString TlsNs = QStringLiteral("urn:ietf:params:xml:ns:xmpp-tls");
const QString SaslNs = QStringLiteral("urn:ietf:params:xml:ns:xmpp-sasl");

// "<iq> of jabber:iq:auth", "<enabled xmlns='urn:xmpp:sm:3'>": what came, for the log and the status.
QString describe(const QDomElement& element)
{
    const QString ns = element.namespaceURI();
    QString text = QLatin1Char('<') + element.tagName();
    if (!ns.isEmpty() && ns != QLatin1String("jabber:client"))
        text += QStringLiteral(" xmlns='%1'").arg(ns);
    text += QLatin1Char('>');
    const QString inner = element.firstChildElement().namespaceURI();
    if (!inner.isEmpty() && inner != ns)
        text += QStringLiteral(" of ") + inner;
    return text;
}
} // namespace

ClientGuard* ClientGuard::install(QXmppClient& client)
{
    auto* guard = new ClientGuard;
    client.insertExtension(0, guard);
    return guard;
}

void ClientGuard::configure(QXmppConfiguration& config)
{
    config.setUseNonSASLAuthentication(false);
    config.setUseSASLAuthentication(true);
    // The certificate is checked: errors are never ignored wholesale (the pin decides alone).
    config.setIgnoreSslErrors(false);
}

const QList<QSslCertificate>& ClientGuard::systemAuthorities()
{
    static const QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    return authorities;
}

QByteArray ClientGuard::keySha256(const QSslCertificate& certificate)
{
    // A key Qt cannot read has no DER: it matches no pin, rather than the hash of nothing.
    const QByteArray der = certificate.publicKey().toDer();
    if (der.isEmpty())
        return {};
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

void ClientGuard::setClient(QXmppClient* client)
{
    QXmppClientExtension::setClient(client);
    connect(client, &QXmppClient::sslErrors, this, &ClientGuard::onSslErrors);
    if (QSslSocket* s = socket()) {
        // Each connection starts with a clean slate; what went wrong stays readable until the next.
        connect(s, &QAbstractSocket::connected, this, &ClientGuard::reset);
        connect(s, &QSslSocket::encrypted, this, &ClientGuard::onEncrypted);
    }
}

QSslSocket* ClientGuard::socket()
{
    if (!m_socket && client())
        if (auto* stream = client()->findChild<QXmppOutgoingClient*>(QString(), Qt::FindDirectChildrenOnly))
            m_socket = stream->socket();
    return m_socket;
}

void ClientGuard::reset()
{
    m_problem.clear();
    m_sslErrors.clear();
    m_presentedKey.clear();
    m_pinMismatch = false;
}

bool ClientGuard::handleStanza(const QDomElement& element)
{
    // After a refusal the rest of what was read goes nowhere.
    if (!m_problem.isEmpty())
        return true;
    const bool iqAuth = element.tagName() == QLatin1String("iq") && QXmppNonSASLAuthIq::isNonSASLAuthIq(element);
    if (client()->isAuthenticated()) {
        if (iqAuth)
            warning(QStringLiteral("Ignored %1: the link signs in with SASL only").arg(describe(element)));
        return iqAuth;
    }

    QSslSocket* const s = socket();
    const bool tlsPending =
        client()->configuration().streamSecurityMode() == QXmppConfiguration::TLSRequired && (!s || !s->isEncrypted());
    const QString ns = element.namespaceURI();
    const QString tag = element.tagName();
    const bool allowed = (ns == StreamsNs && (tag == QLatin1String("features") || tag == QLatin1String("error"))) ||
                         ns == TlsNs || (ns == SaslNs && !tlsPending);
    if (allowed)
        return false;
    refuse(QStringLiteral("the server sent %1 %2")
               .arg(describe(element),
                    tlsPending ? QStringLiteral("before TLS was set up") : QStringLiteral("before the sign-in")));
    return true;
}

void ClientGuard::refuse(const QString& problem)
{
    m_problem = problem;
    warning(QStringLiteral("Connection ended: ") + problem);
    client()->disconnectFromServer();
    emit refused(problem);
}

void ClientGuard::onSslErrors(const QList<QSslError>& errors)
{
    m_sslErrors = errors;
    QSslSocket* const s = socket();
    if (!s)
        return;
    m_presentedKey = keySha256(s->peerCertificate());
    if (m_pin.isEmpty())
        return; // the configuration does not ignore errors: the handshake fails
    if (m_presentedKey == m_pin)
        s->ignoreSslErrors();
    else
        m_pinMismatch = true;
}

void ClientGuard::onEncrypted()
{
    QSslSocket* const s = socket();
    if (!s)
        return;
    m_presentedKey = keySha256(s->peerCertificate());
    // A chain the system trusts does not stand in for the pin.
    if (!m_pin.isEmpty() && m_presentedKey != m_pin) {
        m_pinMismatch = true;
        refuse(QStringLiteral("the server's key is not the pinned one"));
    }
}
