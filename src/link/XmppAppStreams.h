#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QSet>
#include <QStringList>
#include <QXmppClientExtension.h>

class QTimer;

// The application streams of the VelmoraBot link protocol (docs/LINK-PROTOCOL.md) on one XMPP
// client, for both ends: the controller's link and robot software.
//
// Put it first on a QXmppClient (client.insertExtension(0, new XmppAppStreams)), so that its
// messages are taken before anything else parses them. Applications are names;
// a stream is opened by connectTo() (to a bare or a full JID) or by the peer's connect to a
// registered application, and is identified by the connector's stream id. One write() arrives
// as one message at the peer: received texts are queued per stream and read() returns one.
//
// Stanzas about streams are one <app xmlns="urn:velmorabot:link:1"> element in a headline
// message with the no-store hint. Data and datagrams carry the sender's monotonic milliseconds
// (attribute t), so the receiver can tell how late a message arrived without synchronised
// clocks. Liveness: directed presence on open, unavailable presence from the peer closes its
// streams, and a ping to each peer every pingInterval; an error reply or no reply within
// pingTimeout closes the peer's streams.
//
// Signals are emitted synchronously from inside QXmpp's stanza handling: a receiver that may
// throw or run a nested event loop should queue its own work.
class XmppAppStreams : public QXmppClientExtension
{
    Q_OBJECT

public:
    static constexpr const char* Namespace = "urn:velmorabot:link:1";
    static constexpr int DefaultConnectTimeoutMs = 15000;
    static constexpr int DefaultPingIntervalMs = 5000;
    static constexpr int DefaultPingTimeoutMs = 10000;

    enum class CloseReason
    {
        Local,           // disconnectStream() or unregisterApplication() here
        PeerDisconnect,  // the peer sent disconnect
        PeerUnavailable, // unavailable presence from the peer
        PingFailed,      // ping error or no reply in time
        ClientOffline,   // our own client lost the server
    };
    Q_ENUM(CloseReason)

    enum class ConnectFailure
    {
        Refused,      // no application of that name at the peer
        Timeout,      // neither accepted nor refused in time
        Cancelled,    // the application was unregistered or the client went offline
        NotConnected, // our client is not connected (failed at once)
    };
    Q_ENUM(ConnectFailure)

    explicit XmppAppStreams(QObject* parent = nullptr);
    ~XmppAppStreams() override;

    // Timings in milliseconds (tests shorten them).
    void setPingTiming(int intervalMs, int timeoutMs);
    void setConnectTimeout(int timeoutMs);
    int pingInterval() const { return m_pingInterval; }
    int pingTimeout() const { return m_pingTimeout; }
    int connectTimeout() const { return m_connectTimeout; }

    // An application accepts incoming connects while registered. Unregistering closes its
    // streams (disconnect sent to each peer) and fails its pending connects.
    void registerApplication(const QString& app);
    void unregisterApplication(const QString& app);
    bool hasApplication(const QString& app) const;
    // Limits the incoming connects an application accepts to one account (a bare JID); a connect
    // from any other account gets no answer at all, so it learns nothing, not even that this
    // resource exists. An empty account accepts none. Without a limit every account may connect.
    void acceptConnectsOnlyFrom(const QString& app, const QString& account);
    // Refuse (the default) or ignore a connect to an application we do not have. A robot refuses,
    // so that a controller learns at once that it asked the wrong account; a controller ignores,
    // for the refusal would tell anyone its full JID.
    void setRefuseUnknownApplications(bool refuse) { m_refuseUnknown = refuse; }

    // Starts a connect of a registered application to jid (bare: any online resource may
    // accept, the first accept wins; full: that resource). Returns the new stream id; the
    // outcome is streamOpened or connectFailed with that id (connectFailed may come before
    // this returns when the client is offline).
    QString connectTo(const QString& app, const QString& jid);

    // Open streams of an application, oldest first.
    QStringList streams(const QString& app) const;
    bool isOpen(const QString& app, const QString& stream) const;
    // The peer's full JID; empty when there is no such open stream.
    QString peerJid(const QString& app, const QString& stream) const;

    // One message to the peer. False when there is no such open stream or the send failed.
    bool write(const QString& app, const QString& stream, const QString& text);
    bool sendDatagram(const QString& app, const QString& stream, const QString& text);

    // Received messages not yet read, per stream. What arrived before a stream closed stays
    // readable after the close, until it is read or discarded: a peer's last words ("I refuse",
    // "my battery is flat") often come just before its disconnect.
    int pendingCount(const QString& app, const QString& stream) const;
    // Takes the oldest received message; false when there is none. lateMs, when given, receives
    // how much later than the stream's quickest delivery the message arrived (see lateness()).
    bool read(const QString& app, const QString& stream, QString* text, qint64* lateMs = nullptr);
    // Streams of an application with messages to read: closed ones first, in closing order, then
    // open ones, oldest first.
    QStringList unreadStreams(const QString& app) const;
    // Drops what is left unread of a closed stream.
    void discardUnread(const QString& app, const QString& stream);

    // Sends disconnect and closes the stream here (streamClosed with Local).
    void disconnectStream(const QString& app, const QString& stream);

    bool handleStanza(const QDomElement& stanza) override;

    // True when text goes base64-encoded: XML 1.0 cannot carry it as it stands.
    static bool needsEncoding(const QString& text);

    // This machine's monotonic clock in milliseconds, as stamped on outgoing data and datagrams.
    static qint64 monotonicMs();

    // How late a message arrives, from the sender's stamps alone. The clocks of the two ends are
    // not synchronised, so the offset between them is taken as the smallest (arrival - stamp)
    // seen on the stream, i.e. its quickest delivery; a message's lateness is how much later than
    // that it came. The estimate creeps up by DriftAllowance ms per second so that clocks running
    // at slightly different rates do not make every message look late after hours.
    class Lateness
    {
    public:
        static constexpr double DriftAllowance = 0.001;
        // -1 when the stamp is missing or unusable; otherwise 0 or more.
        qint64 measure(const QString& stamp, qint64 arrivalMs);

    private:
        bool m_known = false;
        double m_offset = 0; // sender's clock + offset = our clock, at the quickest delivery
        qint64 m_lastArrival = 0;
    };

signals:
    void streamOpened(const QString& app, const QString& stream, const QString& peerJid, bool incoming);
    void connectFailed(const QString& app, const QString& stream, XmppAppStreams::ConnectFailure failure);
    void streamClosed(const QString& app, const QString& stream, XmppAppStreams::CloseReason reason);
    // One per received message; the text waits in the stream's queue for read().
    void dataReceived(const QString& app, const QString& stream);
    // lateMs as for read().
    void datagramReceived(const QString& app, const QString& stream, const QString& text, qint64 lateMs);

protected:
    void setClient(QXmppClient* client) override;

private:
    struct Stream
    {
        QString app;
        QString id;
        QString peer; // full JID once open; the connect's target while pending
        bool open = false;
        QQueue<QPair<QString, qint64>> inbox; // text, lateness
        Lateness lateness;
        QTimer* connectTimer = nullptr;
    };
    struct Peer
    {
        QTimer* interval = nullptr;
        QTimer* deadline = nullptr;
        QString pendingPingId;
    };

    static QString key(const QString& app, const QString& stream) { return app + QLatin1Char('\n') + stream; }
    Stream* find(const QString& app, const QString& stream);
    const Stream* find(const QString& app, const QString& stream) const;

    bool send(const QString& to, const QString& app, const QString& stream, const QString& type,
              const QString& text = QString());
    void handleApp(const QString& from, const QDomElement& app);
    void handleAccept(const QString& from, const QString& app, const QString& stream);
    void openStream(Stream& s, const QString& peer, bool incoming);
    void closeStream(const QString& app, const QString& stream, CloseReason reason, bool sendDisconnect);
    void failConnect(const QString& app, const QString& stream, ConnectFailure failure);
    void closePeer(const QString& peer, CloseReason reason);
    void watchPeer(const QString& peer);
    void forgetPeerIfUnused(const QString& peer);
    void pingPeer(const QString& peer);
    void clientConnected();
    void clientDisconnected();

    int m_pingInterval = DefaultPingIntervalMs;
    int m_pingTimeout = DefaultPingTimeoutMs;
    int m_connectTimeout = DefaultConnectTimeoutMs;
    bool m_refuseUnknown = true;
    QSet<QString> m_apps;
    // app -> the one account (bare, lower case) it takes connects from
    QHash<QString, QString> m_acceptOnly;
    QMap<QString, Stream> m_streams;   // by key(app, id)
    QStringList m_order;               // keys in opening order
    QHash<QString, Peer> m_peers;      // by peer full JID
    QHash<QString, QString> m_pingIds; // ping id -> peer
    QHash<QString, QString> m_expired; // key of a failed connect -> its target, to answer late accepts
    // Unread messages of closed streams, by key(app, id), in closing order.
    QList<QPair<QString, QQueue<QPair<QString, qint64>>>> m_leftovers;
};
