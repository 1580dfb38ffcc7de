#include "link/AppStanza.h"
#include "link/StanzaSplitter.h"

#include <QDomDocument>

#include <algorithm>

namespace {
struct Cut
{
    QList<QByteArray> elements;
    StanzaSplitter::Result end;
};

Cut split(const QByteArray& bytes, int piece)
{
    StanzaSplitter splitter(4096);
    Cut cut{{}, StanzaSplitter::Result::NeedMore};
    for (int at = 0; at < bytes.size() && cut.end == StanzaSplitter::Result::NeedMore; at += piece) {
        splitter.append(bytes.mid(at, piece));
        QByteArray element;
        while ((cut.end = splitter.next(&element)) == StanzaSplitter::Result::Stanza)
            cut.elements << element;
    }
    return cut;
}
} // namespace

// A bound client's bytes on the embedded server: the first byte sets how the network cuts them,
// the rest is the stream. The stanzas must not depend on the cuts, and every stanza the server
// would pass on unparsed must be one the parser reads the same way, giving the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int piece = std::max(1, int(data[0]));
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const Cut whole = split(bytes, std::max(1, bytes.size()));
    const Cut pieces = split(bytes, piece);
    if (pieces.elements != whole.elements)
        __builtin_trap();
    const QString from = QStringLiteral("operator@localhost/desk");
    for (const QByteArray& stanza : whole.elements) {
        QString to;
        const int point = AppStanza::forwardPoint(stanza, &to);
        if (point < 0)
            continue;
        QDomDocument document;
        if (!document.setContent(
                "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + stanza +
                    "</stream:stream>",
                true))
            __builtin_trap();
        const QDomElement message = document.documentElement().firstChildElement();
        AppStanza::App app;
        if (!AppStanza::read(message, &app) || message.attribute(QStringLiteral("to")) != to)
            __builtin_trap();
        if (AppStanza::withFrom(stanza, point, from) != AppStanza(to, app, from).bytes())
            __builtin_trap();
    }
    return 0;
}
