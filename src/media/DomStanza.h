#pragma once

#include <QDomElement>
#include <QXmppStanza.h>

// A stanza built as a DOM tree (a Jingle request, a call proposal's answer), written as it is.
// Child elements in another namespace than their parent's carry their own xmlns.
class DomStanza : public QXmppStanza
{
public:
    explicit DomStanza(const QDomElement& stanza) : m_stanza(stanza) {}

    bool isXmppStanza() const override { return true; }
    void toXml(QXmlStreamWriter* writer) const override;

private:
    QDomElement m_stanza;
};
