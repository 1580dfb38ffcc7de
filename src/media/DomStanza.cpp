/*
 * Writes a DOM element tree to the XMPP stream recursively, copying tag names, attributes and text
 * nodes and skipping any other kind of node. An element declares a default namespace only when its
 * own differs from the one in effect, so the stanza itself omits jabber:client.
 */
#include "media/DomStanza.h"

#include <QDomNamedNodeMap>
#include <QXmlStreamWriter>

namespace {
void write(QXmlStreamWriter* writer, const QDomElement& element, const QString& parentNs)
{
    writer->writeStartElement(element.tagName());
    const QString ns = element.namespaceURI();
    if (!ns.isEmpty() && ns != parentNs)
        writer->writeDefaultNamespace(ns);
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        writer->writeAttribute(a.name(), a.value());
    }
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            write(writer, n.toElement(), ns.isEmpty() ? parentNs : ns);
        else if (n.isText())
            writer->writeCharacters(n.toText().data());
    }
    writer->writeEndElement();
}
} // namespace

void DomStanza::toXml(QXmlStreamWriter* writer) const
{
    // The stream's own namespace (jabber:client) is the stanza's.
    write(writer, m_stanza, QStringLiteral("jabber:client"));
}
