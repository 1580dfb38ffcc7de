/*
 * Checks AppStanza, which writes and reads a headline message made of a no-store hint followed by
 * an app element in the XmppAppStreams namespace. Its bytes() and toXml() must match, byte for
 * byte, a reference built with QXmlStreamWriter, and read() must recover every field after the
 * bytes are parsed inside a client stream. forwardPoint must accept exactly the byte form that
 * writer produces and report the recipient. withFrom must then insert a sender so the result
 * equals a fresh serialisation of the read-back fields. Every other byte form must be refused, and
 * read() must refuse every other message shape. The helpers app(), written() and parsed() supply
 * sample fields, reference bytes and a parsed element.
 */
#include "link/AppStanza.h"
#include "link/XmppAppStreams.h"

#include <QDomDocument>
#include <QTest>
#include <QXmlStreamWriter>

// QTest data columns hold values as QVariant, so QFETCH of an App needs this declaration.
Q_DECLARE_METATYPE(AppStanza::App)

namespace {
// Every sample has a fixed stream and stamp, type "data", and enc left empty, so that attribute is
// omitted unless a row sets it.
AppStanza::App app(const QString& text, const QString& name = "robot@localhost")
{
    AppStanza::App a;
    a.name = name;
    a.stream = "0c1e7d4a-5b8f-4a8e-9d51-3f0b6f2a9c11";
    a.stamp = "123456";
    a.type = "data";
    a.text = text;
    return a;
}

// The stanza as QXmlStreamWriter writes it, element by element: what went on the wire before.
QByteArray written(const QString& to, const QString& from, const AppStanza::App& a)
{
    // No writeStartDocument is called, so the reference carries no XML declaration.
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartElement("message");
    w.writeAttribute("to", to);
    // An empty `from` writes no attribute at all, which is the form the client side sends.
    if (!from.isEmpty())
        w.writeAttribute("from", from);
    w.writeAttribute("type", "headline");
    w.writeStartElement("no-store");
    w.writeDefaultNamespace("urn:xmpp:hints");
    w.writeEndElement();
    w.writeStartElement("app");
    w.writeDefaultNamespace(XmppAppStreams::Namespace);
    // Attributes go in the fixed order enc, name, stream, t, type, and empty values are skipped,
    // so an attribute with an empty value never appears.
    const QList<QPair<QString, QString>> attributes{
        {"enc", a.enc}, {"name", a.name}, {"stream", a.stream}, {"t", a.stamp}, {"type", a.type}};
    for (const auto& attribute : attributes)
        if (!attribute.second.isEmpty())
            w.writeAttribute(attribute.first, attribute.second);
    // With no characters written, QXmlStreamWriter closes the element as `/>`; the forwarding rows
    // below depend on that form.
    if (!a.text.isEmpty())
        w.writeCharacters(a.text);
    w.writeEndElement();
    w.writeEndElement();
    return bytes;
}

// The message element as a server's stream parses it (inside the stream's default namespace).
QDomElement parsed(const QByteArray& stanza)
{
    static QDomDocument document; // keeps the returned element alive
    // The wrapper supplies the jabber:client default namespace, as a server's stream would, so the
    // message resolves its namespaces the same way.
    const QByteArray stream = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" +
                              stanza + "</stream:stream>";
    // Namespace processing is on; unparseable input gives a null element, which callers reject
    // with QVERIFY.
    if (!document.setContent(stream, true))
        return QDomElement();
    return document.documentElement().firstChildElement();
}
} // namespace

class tst_XmppAppStanza : public QObject
{
    Q_OBJECT

private slots:
    void bytesAreWhatTheXmlWriterWrites_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<AppStanza::App>("app");
        // The rows cover escaping, control characters, non-ASCII text, an empty text, a missing
        // stamp and a base64 encoding.
        QTest::newRow("plain") << QString() << app("PING");
        QTest::newRow("routed, with from") << "operator@localhost/desk" << app("PING");
        QTest::newRow("markup in text") << QString() << app("<app type=\"x\">&amp; & < > ]]> '");
        QTest::newRow("TAB, LF, CR in text") << QString() << app("a\tb\nc\rd");
        QTest::newRow("markup and blanks in attribute") << "a&b" << app("x", "n<a>\"m\"\t\n\re'");
        // U+0001, U+000B, U+000C and U+FFFE are not allowed in XML 1.0; the row demands only that
        // AppStanza writes them exactly as the reference writer does.
        QTest::newRow("characters XML cannot hold") << QString() << app(QString("a\x01\x0b\x0c") + QChar(0xFFFE) + "b");
        // The emoji is a surrogate pair in QString and four bytes in UTF-8.
        QTest::newRow("unicode") << QString::fromUtf8("ø@é") << app(QString::fromUtf8("Grüße € 😀"), QString::fromUtf8("ü"));
        QTest::newRow("empty text") << QString() << app(QString());
        AppStanza::App connect = app(QString());
        // Clearing the stamp drops the `t` attribute entirely.
        connect.stamp.clear();
        connect.type = "connect";
        QTest::newRow("connect, no stamp") << QString() << connect;
        AppStanza::App encoded = app("YQ1i");
        encoded.enc = "base64";
        QTest::newRow("base64") << QString() << encoded;
    }

    void bytesAreWhatTheXmlWriterWrites()
    {
        QFETCH(QString, from);
        QFETCH(AppStanza::App, app);
        const QString to = "robot@localhost/body";
        const QByteArray expected = written(to, from, app);
        // The constructor takes the recipient, the fields, then the sender.
        QCOMPARE(AppStanza(to, app, from).bytes(), expected);
        // Through the stream's own writer as well.
        QByteArray viaWriter;
        QXmlStreamWriter writer(&viaWriter);
        // toXml must give the same bytes when writing into a caller's QXmlStreamWriter, as a
        // stream does.
        AppStanza(to, app, from).toXml(&writer);
        QCOMPARE(viaWriter, expected);
    }

    // What the embedded server routes by itself: the fields come back as they were sent.
    void readTakesBackWhatWasWritten()
    {
        // Tabs, markup, quotes, an emoji and a set enc must all survive escaping and parsing
        // unchanged.
        AppStanza::App sent = app("a\tb <&> \"q\" 😀", "n&\"m\"");
        sent.enc = "base64";
        const QDomElement message = parsed(AppStanza("robot@localhost/body", sent, "op@localhost/desk").bytes());
        QVERIFY(!message.isNull());
        AppStanza::App got;
        QVERIFY(AppStanza::read(message, &got));
        QCOMPARE(got.enc, sent.enc);
        QCOMPARE(got.name, sent.name);
        QCOMPARE(got.stream, sent.stream);
        QCOMPARE(got.stamp, sent.stamp);
        QCOMPARE(got.type, sent.type);
        QCOMPARE(got.text, sent.text);
    }

    // The embedded server passes a client's stanza on without parsing it only where that gives
    // the bytes parsing and routing would: those of the stanza read back and written with `from`.
    void forwardingGivesTheRoutedBytes_data() { bytesAreWhatTheXmlWriterWrites_data(); }
    void forwardingGivesTheRoutedBytes()
    {
        QFETCH(QString, from);
        QFETCH(AppStanza::App, app);
        // The non-ASCII resource checks that forwardPoint decodes the recipient rather than
        // returning raw bytes.
        const QString to = QString::fromUtf8("robot@localhost/bödy");
        // Without a sender: the form a client sends before the server adds one.
        const QByteArray sent = AppStanza(to, app).bytes();
        QString forwardTo;
        // A positive result is the byte offset where a sender can be inserted; forwardTo receives
        // the recipient.
        const int point = AppStanza::forwardPoint(sent, &forwardTo);
        QVERIFY(point > 0);
        QCOMPARE(forwardTo, to);
        AppStanza::App read;
        QVERIFY(AppStanza::read(parsed(sent), &read));
        // Inserting `from` at that offset must equal what parsing, reading and re-writing with
        // `from` would produce, including the row with an empty sender.
        QCOMPARE(AppStanza::withFrom(sent, point, from), AppStanza(to, read, from).bytes());
    }

    // Any other bytes, even of the same meaning, take the way through the parser.
    void forwardingRefusesOtherBytes_data()
    {
        QTest::addColumn<QByteArray>("stanza");
        QTest::addColumn<bool>("taken");
        // The head uses double quotes, and name, stream, type in the reference writer's order.
        const QByteArray head = "<message to=\"r@l/d\" type=\"headline\"><no-store xmlns=\"urn:xmpp:hints\"/>"
                                "<app xmlns=\"urn:velmorabot:link:1\"";
        const QByteArray attributes = " name=\"a\" stream=\"s\" type=\"data\"";
        const auto withText = [&](const QByteArray& text) { return head + attributes + ">" + text + "</app></message>"; };
        // These are the escapes the writer produces, plus raw apostrophe, blanks and multi-byte
        // UTF-8; all are accepted.
        QTest::newRow("as written") << withText("x &lt;&amp;&gt;&quot; ' \t\n\r \xc3\xbc \xf0\x9f\x98\x80") << true;
        // The parser drops such a text: a parsing server passes on none.
        QTest::newRow("white space alone") << withText(" \t\r\n") << false;
        QTest::newRow("no text") << head + attributes + "/></message>" << true;
        // The writer escapes blanks in attributes, and these survive parsing; a raw TAB (next
        // rows) becomes a space under XML attribute normalisation, so its bytes would differ.
        QTest::newRow("escaped blank in an attribute") << head + " name=\"a&#9;&#10;&#13;\"/></message>" << true;
        // Only the writer's own escapes are accepted; &#65;, &apos; and an escaped TAB in text are
        // legal XML but are refused.
        QTest::newRow("another escape") << withText("&#65;") << false;
        QTest::newRow("&apos;") << withText("&apos;") << false;
        QTest::newRow("blank escaped in text") << withText("&#9;") << false;
        QTest::newRow("raw >") << withText("a>b") << false;
        QTest::newRow("raw quote in text") << withText("a\"b") << false;
        QTest::newRow("control character") << withText("a\x01") << false;
        QTest::newRow("raw TAB in an attribute") << head + " name=\"a\tb\"/></message>" << false;
        QTest::newRow("CDATA") << withText("<![CDATA[x]]>") << false;
        // The writer closes an empty app as `/>`, so an explicit end tag is a different byte form.
        QTest::newRow("empty text element") << head + attributes + "></app></message>" << false;
        // The writer never emits an empty attribute.
        QTest::newRow("empty attribute") << head + " name=\"\"/></message>" << false;
        QTest::newRow("attributes in another order") << head + " type=\"data\" name=\"a\"/></message>" << false;
        QTest::newRow("an attribute twice") << head + " name=\"a\" name=\"b\"/></message>" << false;
        QTest::newRow("single quotes") << head + " name='a'/></message>" << false;
        // A stanza that already names a sender cannot take one at the insertion point.
        QTest::newRow("from given") << QByteArray(head).replace("d\" type", "d\" from=\"o@l/x\" type") + "/></message>"
                                    << false;
        QTest::newRow("an id") << QByteArray(head).replace("<message ", "<message id=\"1\" ") + "/></message>" << false;
        QTest::newRow("escape in to") << QByteArray(head).replace("r@l/d", "r&amp;@l/d") + "/></message>" << false;
        // The buffer must hold exactly one complete stanza, with nothing after it and nothing cut
        // off.
        QTest::newRow("trailing space") << withText("x") + " " << false;
        QTest::newRow("cut short") << withText("x").chopped(1) << false;
        // Malformed UTF-8, an overlong form, an encoded surrogate and U+FFFE are all refused.
        QTest::newRow("invalid UTF-8") << withText("\xc3\x28") << false;
        QTest::newRow("overlong UTF-8") << withText("\xc0\xaf") << false;
        QTest::newRow("surrogate in UTF-8") << withText("\xed\xa0\x80") << false;
        QTest::newRow("U+FFFE") << withText("\xef\xbf\xbe") << false;
        QTest::newRow("a chat body") << QByteArray("<message to=\"r@l/d\" type=\"chat\"><body>x</body></message>")
                                     << false;
    }
    void forwardingRefusesOtherBytes()
    {
        QFETCH(QByteArray, stanza);
        QFETCH(bool, taken);
        QString to;
        // A stanza counts as taken exactly when the returned offset is positive.
        QCOMPARE(AppStanza::forwardPoint(stanza, &to) > 0, taken);
        if (taken) {
            // What it takes, the parser takes too.
            AppStanza::App app;
            // Anything forwardPoint accepts must also pass read(), and the recipient must match
            // the `to` in the head.
            QVERIFY(AppStanza::read(parsed(stanza), &app));
            QCOMPARE(to, QString("r@l/d"));
        }
    }

    // Anything else must keep its own bytes: the server then routes it the generic way.
    void readRefusesOtherShapes_data()
    {
        QTest::addColumn<QByteArray>("stanza");
        QTest::addColumn<bool>("taken");
        const QByteArray hint = "<no-store xmlns='urn:xmpp:hints'/>";
        const QByteArray app = "<app xmlns='urn:velmorabot:link:1' name='a' stream='s' type='data'>x</app>";
        // The parser ignores quoting style and attribute order, so read() accepts these forms
        // where forwardPoint does not.
        QTest::newRow("the link's shape") << "<message to='r@l' from='o@l/d' type='headline'>" + hint + app + "</message>"
                                          << true;
        QTest::newRow("attributes in another order")
            << "<message type='headline' to='r@l'>" + hint +
                   "<app type='data' stream='s' name='a' xmlns='urn:velmorabot:link:1'/></message>"
            << true;
        // read() demands exactly the hint followed by app, type headline, no id or xml:lang, the
        // link namespace, only known non-empty attributes, text-only content and an empty hint.
        QTest::newRow("chat body") << QByteArray("<message to='r@l' type='chat'><body>x</body></message>") << false;
        QTest::newRow("no hint") << "<message to='r@l' type='headline'>" + app + "</message>" << false;
        QTest::newRow("hint after app") << "<message to='r@l' type='headline'>" + app + hint + "</message>" << false;
        QTest::newRow("a third child")
            << "<message to='r@l' type='headline'>" + hint + app + "<body>x</body></message>" << false;
        QTest::newRow("chat type") << "<message to='r@l' type='chat'>" + hint + app + "</message>" << false;
        QTest::newRow("an id") << "<message id='1' to='r@l' type='headline'>" + hint + app + "</message>" << false;
        QTest::newRow("language") << "<message xml:lang='en' to='r@l' type='headline'>" + hint + app + "</message>"
                                  << false;
        QTest::newRow("other namespace")
            << "<message to='r@l' type='headline'>" + hint + "<app xmlns='urn:example' name='a'/></message>" << false;
        QTest::newRow("unknown app attribute")
            << "<message to='r@l' type='headline'>" + hint +
                   "<app xmlns='urn:velmorabot:link:1' name='a' x='1'/></message>"
            << false;
        QTest::newRow("empty app attribute")
            << "<message to='r@l' type='headline'>" + hint +
                   "<app xmlns='urn:velmorabot:link:1' name='a' enc=''/></message>"
            << false;
        QTest::newRow("element inside app")
            << "<message to='r@l' type='headline'>" + hint +
                   "<app xmlns='urn:velmorabot:link:1' name='a'>x<b/></app></message>"
            << false;
        QTest::newRow("hint with content")
            << "<message to='r@l' type='headline'><no-store xmlns='urn:xmpp:hints'>x</no-store>" + app + "</message>"
            << false;
        // Only a message element qualifies, even with the right children.
        QTest::newRow("presence") << "<presence to='r@l' type='headline'>" + hint + app + "</presence>" << false;
    }

    void readRefusesOtherShapes()
    {
        QFETCH(QByteArray, stanza);
        QFETCH(bool, taken);
        const QDomElement message = parsed(stanza);
        QVERIFY(!message.isNull());
        AppStanza::App got;
        // A refused shape leaves the stanza for generic routing, so read() must return false
        // rather than extract partial fields.
        QCOMPARE(AppStanza::read(message, &got), taken);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(tst_XmppAppStanza)
#include "tst_XmppAppStanza.moc"
