#pragma once

#include <QString>
#include <QXmppStanza.h>

// One stanza of the application streams, written straight to the stream: a headline message
// with the no-store hint and one <app/> element. Building it from QXmppMessage and QXmppElement
// trees costs more than the network does on a local server.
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

    AppStanza(const QString& to, const App& app);

    bool isXmppStanza() const override { return true; }
    void toXml(QXmlStreamWriter* writer) const override;

private:
    App m_app;
};
