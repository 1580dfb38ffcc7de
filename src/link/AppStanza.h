#pragma once

#include <QByteArray>
#include <QString>
#include <QXmppStanza.h>

class QDomElement;

// One stanza of the application streams: a headline message with the no-store hint and one
// <app/> element. Its bytes are put together here and handed to the stream's writer as they
// are: QXmppMessage and QXmppElement trees, and even QXmlStreamWriter's attribute by attribute
// encoding, cost more than the network does on a local server.
class AppStanza : public QXmppStanza
{
public:
    // Attributes in the order the wire has always had them; empty values are left out.
    struct App
    {
        QString enc;
        QString name;
        QString stream;
        QString stamp;
        QString type;
        QString text;
    };

    // `from` is left out when empty, as a client sends it; a server routing it sets it.
    AppStanza(const QString& to, const App& app, const QString& from = QString());

    // The stanza's <app/> element as a server received it; false when the message has any
    // other shape (another child, attribute or type), which then takes the generic way.
    static bool read(const QDomElement& message, App* app);

    // UTF-8, escaped exactly as QXmlStreamWriter escapes attribute values and text.
    QByteArray bytes() const;

    // For a server that passes a client's stanzas on without parsing them: when `stanza` is
    // byte for byte what bytes() writes for a client (no `from`), and its `to` holds no escape, the
    // position after `to` and the `to`; otherwise -1, and the stanza takes the generic way.
    static int forwardPoint(const QByteArray& stanza, QString* to);
    // Such a stanza with `from` put in there: the same bytes as AppStanza(to, app, from).bytes().
    static QByteArray withFrom(const QByteArray& stanza, int forwardPoint, const QString& from);

    bool isXmppStanza() const override { return true; }
    void toXml(QXmlStreamWriter* writer) const override;

private:
    App m_app;
};
