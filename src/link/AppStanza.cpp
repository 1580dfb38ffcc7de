#include "link/AppStanza.h"

#include "link/XmppAppStreams.h"

#include <QXmlStreamWriter>

namespace {
void attribute(QXmlStreamWriter* writer, const QString& name, const QString& value)
{
    if (!value.isEmpty())
        writer->writeAttribute(name, value);
}
} // namespace

AppStanza::AppStanza(const QString& to, const App& app) : QXmppStanza(QString(), to), m_app(app) {}

void AppStanza::toXml(QXmlStreamWriter* writer) const
{
    writer->writeStartElement(QStringLiteral("message"));
    writer->writeAttribute(QStringLiteral("to"), to());
    writer->writeAttribute(QStringLiteral("type"), QStringLiteral("headline"));
    writer->writeStartElement(QStringLiteral("no-store"));
    writer->writeDefaultNamespace(QStringLiteral("urn:xmpp:hints"));
    writer->writeEndElement();
    writer->writeStartElement(QStringLiteral("app"));
    writer->writeDefaultNamespace(QLatin1String(XmppAppStreams::Namespace));
    attribute(writer, QStringLiteral("enc"), m_app.enc);
    attribute(writer, QStringLiteral("name"), m_app.name);
    attribute(writer, QStringLiteral("stream"), m_app.stream);
    attribute(writer, QStringLiteral("t"), m_app.stamp);
    attribute(writer, QStringLiteral("type"), m_app.type);
    if (!m_app.text.isEmpty())
        writer->writeCharacters(m_app.text);
    writer->writeEndElement();
    writer->writeEndElement();
}
