#include "link/XmppLink.h"

#include "link/ClientGuard.h"

#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppUtils.h>

XmppLink::XmppLink(QObject* parent)
    : RobotLink(parent), m_accountFile(QString::fromLatin1(LinkAccount::FileName)),
      m_client(std::make_unique<QXmppClient>())
{
    // The signals' typedef names, for queued connections and signal spies.
    qRegisterMetaType<RobotLink::StreamId>("RobotLink::StreamId");
    qRegisterMetaType<QList<RobotLink::StreamId>>("QList<RobotLink::StreamId>");
    qRegisterMetaType<RobotLink::CallId>("RobotLink::CallId");
    // First of all: the robot's messages are most of the traffic.
    m_streams = new XmppAppStreams;
    m_client->insertExtension(0, m_streams);
    // Nobody but the robot of the session learns from us that this resource exists.
    m_streams->setRefuseUnknownApplications(false);
    // Before everything: what the server may send before the sign-in, and the certificate pin.
    m_guard = ClientGuard::install(*m_client);

    connect(m_streams, &XmppAppStreams::streamOpened, this,
            [this](const QString& app, const QString& stream, const QString& peer, bool incoming) {
                onStreamOpened(app, stream, peer, incoming);
            });
    // The reads posted for what arrived before a close run first (they were posted first), and
    // find the closed stream's texts still there; only then is the close reported.
    connect(m_streams, &XmppAppStreams::streamClosed, this, [this](const QString& app, const QString& stream) {
        post([this, app, stream] {
            m_streams->discardUnread(app, stream);
            onStreamsChanged(app);
        });
    });
    connect(m_streams, &XmppAppStreams::dataReceived, this,
            [this](const QString& app) { post([this, app] { onData(app); }); });
    connect(m_streams, &XmppAppStreams::datagramReceived, this,
            [this](const QString& app, const QString& stream, const QString& text) {
                post([this, app, stream, text] { emit applicationDatagram(app, stream, text); });
            });
    connect(m_client.get(), &QXmppClient::disconnected, this, &XmppLink::onClientDisconnected);
}

XmppLink::~XmppLink()
{
    // Leave quietly: nothing is reported from here on.
    disconnect(m_client.get(), nullptr, this, nullptr);
    disconnect(m_streams, nullptr, this, nullptr);
    m_client->disconnectFromServer();
}

void XmppLink::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool XmppLink::clientRunning() const
{
    return LinkAccount::namesAccount(m_accountFile);
}

void XmppLink::attach(int /*protocol*/)
{
    if (m_attached && m_client->isAuthenticated())
        return;
    LinkAccount account;
    QString error;
    if (!LinkAccount::load(m_accountFile, &account, &error))
        throw ELinkAccountError(error);

    QXmppConfiguration config;
    config.setJid(account.jid);
    if (config.resource().isEmpty() || config.resource() == QLatin1String("QXmpp"))
        config.setResource(QStringLiteral("controller-") + QUuid::createUuid().toString(QUuid::Id128).left(8));
    config.setPassword(account.password);
    config.setPort(account.port);
    config.setStreamSecurityMode(account.tls ? QXmppConfiguration::TLSRequired : QXmppConfiguration::TLSDisabled);
    // SASL only: the password never goes out as XEP-0078 has it, in clear before TLS.
    ClientGuard::configure(config);
    // QXmpp puts the configuration's authorities in place of the socket's: the system's and
    // ca_file's, set every time, so that none of an earlier link.ini stays.
    config.setCaCertificates(ClientGuard::systemAuthorities() + account.caCertificates);
    m_guard->setPin(account.pinSha256);
    // A lost server is reported (status -1); the next sign-in attaches anew.
    config.setAutoReconnectionEnabled(false);
    accountLoaded(account);

    // Each server in turn, as the nodes of a cluster are listed; the first that takes the account
    // is the one. A server that refuses the account ends the search: the others keep the same
    // accounts.
    QStringList failures;
    for (const QString& host : account.servers()) {
        config.setHost(host);
        const QString where = host.isEmpty()
                                  ? QStringLiteral("%1 (the servers its DNS records name)").arg(account.domain())
                                  : host + QLatin1Char(':') + QString::number(account.port);
        post([this, where] { emit connectingToServer(where); });
        QString failure;
        switch (signInTo(config, account, where, &failure)) {
        case SignIn::Done:
            return;
        case SignIn::Refused:
            throw ELinkError(failure);
        case SignIn::Failed:
            failures << failure;
            break;
        }
    }
    throw ELinkError(failures.join(QStringLiteral("; ")));
}

XmppLink::SignIn XmppLink::signInTo(const QXmppConfiguration& config, const LinkAccount& account, const QString& where,
                                    QString* failure)
{
    QEventLoop loop;
    bool connected = false;
    bool failed = false;
    // QXmpp's stream condition is left unset unless the server sent a stream error, so it is read
    // only after such an error.
    bool streamFailed = false;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer); // the caller tells failures apart by the time taken
    QPointer<XmppLink> self(this);
    QList<QMetaObject::Connection> hooks;
    hooks << connect(m_client.get(), &QXmppClient::connected, &loop, [&] {
        connected = true;
        // Report success from inside the wait, as the caller's status handler expects it
        // to have run before attach returns.
        post([this, waiting = QPointer<QEventLoop>(&loop)] {
            if (!waiting)
                return; // the wait gave up already
            waiting->quit();
            m_attached = true;
            emit attachmentStatusChanged(AttachSuccess);
        });
    });
    hooks << connect(m_client.get(), &QXmppClient::error, &loop, [&](QXmppClient::Error kind) {
        failed = true;
        streamFailed = streamFailed || kind == QXmppClient::XmppStreamError;
        loop.quit();
    });
    hooks << connect(m_client.get(), &QXmppClient::disconnected, &loop, [&] {
        failed = true;
        loop.quit();
    });
    hooks << connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);

    m_client->connectToServer(config);
    limit.start(m_attachTimeout);
    loop.exec();
    if (!self)
        return SignIn::Done; // a status handler released the link meanwhile
    for (const auto& h : hooks)
        disconnect(h);
    if (connected && !failed)
        return SignIn::Done;

    const bool refused = streamFailed && m_client->xmppStreamError() == QXmppStanza::Error::NotAuthorized;
    const QString why = signInFailure(account);
    m_client->disconnectFromServer();
    m_attached = false;
    if (!failed) {
        *failure = QStringLiteral("Sign-in to %1 timed out").arg(where);
        return SignIn::Failed;
    }
    if (refused) {
        *failure = QStringLiteral("The server %1 refused the account %2").arg(where, account.jid);
        return SignIn::Refused;
    }
    *failure = QStringLiteral("Cannot sign in to %1: %2%3")
                   .arg(where, why, account.tls ? QStringLiteral(" (TLS required)") : QString());
    return SignIn::Failed;
}

// Why the connection failed, naming the link.ini key that would change it where there is one.
QString XmppLink::signInFailure(const LinkAccount& account) const
{
    const auto base64 = [](const QByteArray& hash) { return QString::fromLatin1(hash.toBase64()); };
    const QString presented =
        m_guard->presentedKey().isEmpty() ? QStringLiteral("unknown") : base64(m_guard->presentedKey());
    if (m_guard->pinMismatch())
        return QStringLiteral("the server's key (SHA-256 %1) does not match pin_sha256 %2 of link.ini")
            .arg(presented, base64(account.pinSha256));
    if (!m_guard->problem().isEmpty())
        return m_guard->problem();
    const QList<QSslError> errors = m_guard->sslErrors();
    if (!errors.isEmpty() && m_client->socketError() == QAbstractSocket::SslHandshakeFailedError) {
        QStringList texts;
        for (const QSslError& e : errors)
            texts << e.errorString();
        texts.removeDuplicates();
        if (!account.caFile.isEmpty())
            return QStringLiteral("the server's certificate is not trusted (%1), not even with ca_file %2 of "
                                  "link.ini; check ca_file, or set pin_sha256 (its key, SHA-256 %3) in link.ini")
                .arg(texts.join(QStringLiteral("; ")), account.caFile, presented);
        return QStringLiteral("the server's certificate is not trusted (%1); to trust it, set ca_file (the "
                              "certificate of its authority) or pin_sha256 (its key, SHA-256 %2) in link.ini")
            .arg(texts.join(QStringLiteral("; ")), presented);
    }
    return m_client->socketError() == QAbstractSocket::UnknownSocketError
               ? QStringLiteral("the server ended the session")
               : m_client->socketErrorString();
}

void XmppLink::requireAttached() const
{
    if (!m_attached || !m_client->isAuthenticated())
        throw ELinkError(QStringLiteral("Not attached"));
}

void XmppLink::requireApplication(const QString& app) const
{
    if (!m_streams->hasApplication(app))
        throw ELinkError(QStringLiteral("No application %1").arg(app));
}

void XmppLink::createApplication(const QString& app)
{
    requireAttached();
    if (app.isEmpty())
        throw ELinkError(QStringLiteral("An application needs a name"));
    m_streams->registerApplication(app);
    // Nobody may open a stream to it before we know whom it serves (connectApplication).
    m_streams->acceptConnectsOnlyFrom(app, QString());
}

void XmppLink::deleteApplication(const QString& app)
{
    requireApplication(app);
    m_streams->unregisterApplication(app);
}

void XmppLink::connectApplication(const QString& app, const QString& user)
{
    requireAttached();
    requireApplication(app);
    if (QXmppUtils::jidToUser(user).isEmpty() || QXmppUtils::jidToDomain(user).isEmpty())
        throw ELinkError(QStringLiteral("%1 is not an account (user@server)").arg(user));

    const QString target = user.trimmed();
    m_robotJid = QXmppUtils::jidToBareJid(target);
    // From now on the application takes streams from this account alone: the robot may reopen
    // its stream (after a change of network), nobody else may open one.
    m_streams->acceptConnectsOnlyFrom(app, target);
    post([this, app, target] { emit applicationConnecting(app, {target}); });

    QEventLoop loop;
    QString id;
    bool opened = false;
    XmppAppStreams::ConnectFailure failure = XmppAppStreams::ConnectFailure::Timeout;
    QPointer<XmppLink> self(this);
    const auto onOpen =
        connect(m_streams, &XmppAppStreams::streamOpened, &loop, [&](const QString& a, const QString& s) {
            if (a == app && s == id) {
                opened = true;
                loop.quit();
            }
        });
    const auto onFail = connect(m_streams, &XmppAppStreams::connectFailed, &loop,
                                [&](const QString& a, const QString& s, XmppAppStreams::ConnectFailure f) {
                                    if (a == app && s == id) {
                                        failure = f;
                                        loop.quit();
                                    }
                                });
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    id = m_streams->connectTo(app, target);
    loop.exec();
    if (!self)
        return;
    disconnect(onOpen);
    disconnect(onFail);
    if (opened)
        return;
    switch (failure) {
    case XmppAppStreams::ConnectFailure::Refused:
        throw ELinkError(QStringLiteral("%1 has no application %2").arg(target, app));
    case XmppAppStreams::ConnectFailure::Timeout:
        throw ELinkError(QStringLiteral("%1 did not answer the connect of %2").arg(target, app));
    default:
        throw ELinkError(QStringLiteral("The connect of %1 to %2 was cancelled").arg(app, target));
    }
}

QList<RobotLink::StreamId> XmppLink::streams(const QString& app) const
{
    return m_streams->streams(app);
}

void XmppLink::writeStream(const QString& app, const StreamId& stream, const QString& text)
{
    if (!m_streams->write(app, stream, text))
        throw ELinkError(QStringLiteral("Cannot write to stream %1 of %2").arg(stream, app));
}

QString XmppLink::readStream(const QString& app, const StreamId& stream)
{
    QString text;
    if (!m_streams->read(app, stream, &text))
        throw ELinkError(QStringLiteral("Nothing to read on stream %1 of %2").arg(stream, app));
    return text;
}

void XmppLink::disconnectStream(const QString& app, const StreamId& stream)
{
    if (!m_streams->isOpen(app, stream))
        throw ELinkError(QStringLiteral("No stream %1 of %2").arg(stream, app));
    m_streams->disconnectStream(app, stream);
}

void XmppLink::onStreamOpened(const QString& app, const QString&, const QString& peer, bool incoming)
{
    // The connecting event belongs to our own connect: the program signs in on it. A stream the
    // peer opened (the robot coming back after a change of network) only changes the count.
    if (!incoming) {
        const QString user = QXmppUtils::jidToBareJid(peer);
        // Two posts, not one that emits twice: a handler of the first may release the link, and
        // then the second is dropped with it.
        post([this, app, user] { emit applicationConnecting(app, {user}); });
    }
    post([this, app] { onStreamsChanged(app); });
}

void XmppLink::onStreamsChanged(const QString& app)
{
    emit applicationStreams(app, m_streams->streams(app));
}

void XmppLink::onData(const QString& app)
{
    const QList<StreamId> waiting = m_streams->unreadStreams(app);
    if (!waiting.isEmpty())
        emit applicationReceiving(app, waiting);
}

QList<RobotLink::CallId> XmppLink::activeCalls() const
{
    return {};
}

QString XmppLink::callPartnerHandle(CallId call) const
{
    throw ELinkError(QStringLiteral("No call %1").arg(call));
}

QString XmppLink::callPartnerDisplayName(CallId call) const
{
    throw ELinkError(QStringLiteral("No call %1").arg(call));
}

void XmppLink::finishCall(CallId call)
{
    throw ELinkError(QStringLiteral("No call %1").arg(call));
}

void XmppLink::answerCall(CallId call)
{
    throw ELinkError(QStringLiteral("No call %1").arg(call));
}

void XmppLink::startVideo(CallId call)
{
    throw ELinkError(QStringLiteral("No call %1").arg(call));
}

int XmppLink::videoStatus(CallId call) const
{
    throw ELinkError(QStringLiteral("No call %1").arg(call));
}

void XmppLink::setRobotDescription(const QString&) {}

void XmppLink::acceptCallsFrom(const QString&) {}

void XmppLink::onClientDisconnected()
{
    if (!m_attached)
        return;
    m_attached = false;
    post([this] { emit attachmentStatusChanged(AttachUnknown); });
}
