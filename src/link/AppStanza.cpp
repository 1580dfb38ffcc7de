#include "link/AppStanza.h"

#include "link/XmppAppStreams.h"

#include <QDomElement>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cstring>

namespace {
const QString HintsNamespace = QStringLiteral("urn:xmpp:hints");
const QString ClientNamespace = QStringLiteral("jabber:client");

// ASCII that goes as it is in both text and attribute values; one look-up, no branching on it.
constexpr std::array<bool, 0x80> PlainAscii = [] {
    std::array<bool, 0x80> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[c] = c != '<' && c != '>' && c != '&' && c != '"';
    return plain;
}();

// QXmlStreamWriter's escaping: attribute values also escape TAB, LF and CR; characters XML 1.0
// cannot hold are dropped. A lone surrogate, which the writer garbles, becomes '?' as in toUtf8().
void escaped(QString& out, const QString& value, bool attribute)
{
    const QChar* const begin = value.constData();
    const QChar* const end = begin + value.size();
    const QChar* plain = begin; // start of the run of characters that go as they are
    for (const QChar* p = begin; p != end; ++p) {
        const ushort u = p->unicode();
        // Most of the text: printable, no markup (the chunks of a snapshot are all of that).
        if (u < 0x80 ? PlainAscii[u] : u < 0xFFFE)
            continue;
        QLatin1String replacement;
        if (u == '<')
            replacement = QLatin1String("&lt;");
        else if (u == '>')
            replacement = QLatin1String("&gt;");
        else if (u == '&')
            replacement = QLatin1String("&amp;");
        else if (u == '"')
            replacement = QLatin1String("&quot;");
        else if (u == '\t' && attribute)
            replacement = QLatin1String("&#9;");
        else if (u == '\n' && attribute)
            replacement = QLatin1String("&#10;");
        else if (u == '\r' && attribute)
            replacement = QLatin1String("&#13;");
        else if ((u > 0x1f && u < 0xFFFE) || u == '\t' || u == '\n' || u == '\r')
            continue;
        out.append(plain, int(p - plain));
        out += replacement; // empty: the character is dropped
        plain = p + 1;
    }
    out.append(plain, int(end - plain));
}

// Where a run of bytes that escaped() could have written ends: at the first '"' of an attribute
// value, the first '<' of a text. Nullptr for anything escaped() never writes: raw markup, another
// escape, a control character, invalid UTF-8, U+FFFE or U+FFFF.
const char* escapedRunEnd(const char* p, const char* end, bool attribute)
{
    const char stop = attribute ? '"' : '<';
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == stop)
            return p;
        if (c < 0x80) {
            if (c >= 0x20 ? PlainAscii[c] : !attribute && (c == '\t' || c == '\n' || c == '\r')) {
                ++p;
                continue;
            }
            if (c != '&')
                return nullptr;
            // The first four in text and attributes, the blanks in attributes only.
            static const std::array<const char*, 7> escapes{"&lt;", "&gt;",  "&amp;", "&quot;",
                                                            "&#9;", "&#10;", "&#13;"};
            const int allowed = attribute ? 7 : 4;
            int i = 0;
            for (; i < allowed; ++i) {
                const size_t n = std::strlen(escapes[i]);
                if (size_t(end - p) >= n && std::memcmp(p, escapes[i], n) == 0) {
                    p += n;
                    break;
                }
            }
            if (i == allowed)
                return nullptr;
            continue;
        }
        int more = 0;
        uint code = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3;
            code = c & 0x07;
        } else {
            return nullptr;
        }
        if (end - p <= more)
            return nullptr;
        for (int i = 1; i <= more; ++i) {
            const auto next = static_cast<unsigned char>(p[i]);
            if ((next & 0xC0) != 0x80)
                return nullptr;
            code = code << 6 | (next & 0x3F);
        }
        static constexpr uint smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF)
            return nullptr;
        p += more + 1;
    }
    return nullptr;
}

bool skip(const char*& p, const char* end, const QByteArray& literal)
{
    if (end - p < literal.size() || std::memcmp(p, literal.constData(), size_t(literal.size())) != 0)
        return false;
    p += literal.size();
    return true;
}

void attribute(QString& out, QLatin1String name, const QString& value)
{
    if (value.isEmpty())
        return;
    out += QLatin1Char(' ');
    out += name;
    out += QLatin1String("=\"");
    escaped(out, value, true);
    out += QLatin1Char('"');
}
} // namespace

AppStanza::AppStanza(const QString& to, const App& app, const QString& from)
    : QXmppStanza(from, to), m_app(app)
{
}

QByteArray AppStanza::bytes() const
{
    QString out;
    out.reserve(200 + m_app.text.size());
    out += QLatin1String("<message");
    attribute(out, QLatin1String("to"), to());
    attribute(out, QLatin1String("from"), from());
    out += QLatin1String(" type=\"headline\"><no-store xmlns=\"");
    out += HintsNamespace;
    out += QLatin1String("\"/><app xmlns=\"");
    out += QLatin1String(XmppAppStreams::Namespace);
    out += QLatin1Char('"');
    attribute(out, QLatin1String("enc"), m_app.enc);
    attribute(out, QLatin1String("name"), m_app.name);
    attribute(out, QLatin1String("stream"), m_app.stream);
    attribute(out, QLatin1String("t"), m_app.stamp);
    attribute(out, QLatin1String("type"), m_app.type);
    if (m_app.text.isEmpty()) {
        out += QLatin1String("/></message>");
    } else {
        out += QLatin1Char('>');
        escaped(out, m_app.text, false);
        out += QLatin1String("</app></message>");
    }
    return out.toUtf8();
}

int AppStanza::forwardPoint(const QByteArray& stanza, QString* to)
{
    static const QByteArray open("<message to=\"");
    static const QByteArray middle = " type=\"headline\"><no-store xmlns=\"" + HintsNamespace.toUtf8() +
                                     "\"/><app xmlns=\"" + XmppAppStreams::Namespace + '"';
    static const std::array<QByteArray, 5> attributes{" enc=\"", " name=\"", " stream=\"", " t=\"", " type=\""};
    static const QByteArray empty("/></message>");
    static const QByteArray close("</app></message>");

    const char* const begin = stanza.constData();
    const char* const end = begin + stanza.size();
    const char* p = begin;
    if (!skip(p, end, open))
        return -1;
    const char* const toEnd = escapedRunEnd(p, end, true);
    if (!toEnd || toEnd == p || std::memchr(p, '&', size_t(toEnd - p)))
        return -1;
    const QString address = QString::fromUtf8(p, int(toEnd - p));
    p = toEnd + 1;
    const int point = int(p - begin);
    if (!skip(p, end, middle))
        return -1;
    // Each in bytes()'s order, at most once, never empty.
    for (const QByteArray& name : attributes) {
        if (!skip(p, end, name))
            continue;
        const char* const valueEnd = escapedRunEnd(p, end, true);
        if (!valueEnd || valueEnd == p)
            return -1;
        p = valueEnd + 1;
    }
    if (!skip(p, end, empty)) {
        if (p == end || *p++ != '>')
            return -1;
        const char* const textEnd = escapedRunEnd(p, end, false);
        // Qt's DOM drops a text of white space alone, so a parsing server sends no text on.
        if (!textEnd || std::all_of(p, textEnd, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
            return -1;
        p = textEnd;
        if (!skip(p, end, close))
            return -1;
    }
    if (p != end)
        return -1;
    *to = address;
    return point;
}

QByteArray AppStanza::withFrom(const QByteArray& stanza, int forwardPoint, const QString& from)
{
    QString attributeText;
    attribute(attributeText, QLatin1String("from"), from);
    const QByteArray inserted = attributeText.toUtf8();
    QByteArray out;
    out.reserve(stanza.size() + inserted.size());
    out.append(stanza.constData(), forwardPoint);
    out += inserted;
    out.append(stanza.constData() + forwardPoint, stanza.size() - forwardPoint);
    return out;
}

void AppStanza::toXml(QXmlStreamWriter* writer) const
{
    // The stream hands a fresh writer on a byte array: nothing is pending in it.
    writer->device()->write(bytes());
}

bool AppStanza::read(const QDomElement& message, App* app)
{
    if (message.tagName() != QLatin1String("message") || message.namespaceURI() != ClientNamespace ||
        message.attribute(QStringLiteral("type")) != QLatin1String("headline"))
        return false;
    // to, from and type only (xmlns is not an attribute to QDom).
    const QDomNamedNodeMap attributes = message.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QString name = attributes.item(i).nodeName();
        if (name != QLatin1String("to") && name != QLatin1String("from") && name != QLatin1String("type"))
            return false;
    }
    const QDomNode hint = message.firstChild();
    const QDomElement element = hint.nextSibling().toElement();
    if (!hint.isElement() || hint.nodeName() != QLatin1String("no-store") || hint.namespaceURI() != HintsNamespace ||
        hint.hasChildNodes() || hint.attributes().count() != 0 || element.isNull() ||
        element.tagName() != QLatin1String("app") || element.namespaceURI() != QLatin1String(XmppAppStreams::Namespace) ||
        !element.nextSibling().isNull())
        return false;
    const QDomNode text = element.firstChild();
    if (!text.isNull() && (!text.isText() || !text.nextSibling().isNull()))
        return false;
    const QDomNamedNodeMap appAttributes = element.attributes();
    App result;
    for (int i = 0; i < appAttributes.count(); ++i) {
        const QDomNode a = appAttributes.item(i);
        const QString name = a.nodeName();
        QString* slot = name == QLatin1String("enc")      ? &result.enc
                        : name == QLatin1String("name")   ? &result.name
                        : name == QLatin1String("stream") ? &result.stream
                        : name == QLatin1String("t")      ? &result.stamp
                        : name == QLatin1String("type")   ? &result.type
                                                          : nullptr;
        // An empty value would be left out on the way on.
        if (!slot || a.nodeValue().isEmpty())
            return false;
        *slot = a.nodeValue();
    }
    result.text = text.nodeValue();
    *app = result;
    return true;
}
