/*
 * Checks StanzaSplitter, which takes a stream's bytes through append() and returns one top-level
 * element per next() call. It keeps doing so until it needs more bytes, meets the stream's end
 * tag, finds something that is not an element, or passes its size limit. The helper split() feeds
 * a row's bytes in pieces and drains next() after each one. This lets every row be replayed at
 * several piece sizes, and each replay must give the same elements and the same final result.
 */
#include "link/StanzaSplitter.h"

#include <QTest>

using Result = StanzaSplitter::Result;
// Registers Result with the meta-type system so it can be a QTest data column and be read with
// QFETCH.
Q_DECLARE_METATYPE(StanzaSplitter::Result)

namespace {
// Everything the splitter says for `bytes` handed over in pieces of `piece` bytes: the elements,
// then how it stopped (NeedMore when it simply ran out of bytes).
QPair<QList<QByteArray>, Result> split(const QByteArray& bytes, int piece, int max = 1000)
{
    StanzaSplitter splitter(max);
    QList<QByteArray> elements;
    Result last = Result::NeedMore;
    // Feeding stops once next() reports anything but NeedMore, so bytes after a stop are never
    // appended.
    for (int at = 0; at < bytes.size() && last == Result::NeedMore; at += piece) {
        splitter.append(bytes.mid(at, piece));
        QByteArray element;
        // next() is called until it stops returning Stanza, because one append can complete
        // several elements.
        while ((last = splitter.next(&element)) == Result::Stanza)
            elements << element;
    }
    return {elements, last};
}
} // namespace

// A bound client's bytes cut into stanzas, however the network splits them.
class tst_StanzaSplitter : public QObject
{
    Q_OBJECT

private slots:
    void cutsWholeElements_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("elements");
        QTest::addColumn<Result>("end");
        const QByteArray message = "<message to='a@b'><body>hi</body></message>";
        const QByteArray iq = "<iq type='get' id='1'><ping xmlns='urn:xmpp:ping'/></iq>";
        QTest::newRow("one") << message << QList<QByteArray>{message} << Result::NeedMore;
        QTest::newRow("two and keep-alives")
            << " \n" + message + "\t " + iq + " " << QList<QByteArray>{message, iq} << Result::NeedMore;
        QTest::newRow("empty element") << QByteArray("<presence/><presence type=\"unavailable\"/>")
                                       << QList<QByteArray>{"<presence/>", "<presence type=\"unavailable\"/>"}
                                       << Result::NeedMore;
        // A '>' or '/>' inside a quoted attribute value, or an end tag inside one, must not end
        // the element.
        const QByteArray quoted = "<message to='a>b' id=\"x/>\"><body a='</body>'>t</body></message>";
        QTest::newRow("markup in quotes") << quoted << QList<QByteArray>{quoted} << Result::NeedMore;
        // Inside CDATA, the end tags and stray brackets are text; only "]]>" closes it.
        const QByteArray cdata = "<message><body><![CDATA[</body></message> ]] ]>]]></body></message>";
        QTest::newRow("CDATA") << cdata + message << QList<QByteArray>{cdata, message} << Result::NeedMore;
        QTest::newRow("nested same names")
            << QByteArray("<a><a><a/></a></a>") << QList<QByteArray>{"<a><a><a/></a></a>"} << Result::NeedMore;
        QTest::newRow("incomplete") << message + "<message><body>h" << QList<QByteArray>{message} << Result::NeedMore;
        // Elements after </stream:stream> are never returned.
        QTest::newRow("stream end") << message + "</stream:stream>" + iq << QList<QByteArray>{message}
                                    << Result::StreamEnd;
        QTest::newRow("text between stanzas") << message + "hello" << QList<QByteArray>{message} << Result::Malformed;
        QTest::newRow("comment") << QByteArray("<message><!-- x --></message>") << QList<QByteArray>{}
                                 << Result::Malformed;
        QTest::newRow("processing instruction")
            << QByteArray("<?xml version='1.0'?>") << QList<QByteArray>{} << Result::Malformed;
        QTest::newRow("CDATA outside an element")
            << QByteArray("<![CDATA[x]]>") << QList<QByteArray>{} << Result::Malformed;
        // 9 + 1000 + 10 = 1019 bytes exceed the limit of 1000, even though the element is
        // complete.
        QTest::newRow("too large, whole")
            << "<message>" + QByteArray(1000, 'x') + "</message>" << QList<QByteArray>{} << Result::TooLarge;
        // An element still open after 1200 bytes is refused without waiting for its end, after the
        // first message has been returned.
        QTest::newRow("too large, unfinished")
            << message + "<message>" + QByteArray(1200, 'x') << QList<QByteArray>{message} << Result::TooLarge;
        QTest::newRow("too large in a quote")
            << "<message to='" + QByteArray(1200, 'x') << QList<QByteArray>{} << Result::TooLarge;
    }
    void cutsWholeElements()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, elements);
        QFETCH(Result, end);
        // The whole buffer first, then pieces of 1, 2 and 7 bytes, so piece boundaries fall inside
        // tags, quotes and CDATA markers.
        for (int piece : {int(bytes.size()), 1, 2, 7}) {
            const auto got = split(bytes, piece);
            QCOMPARE(got.first, elements);
            QCOMPARE(got.second, end);
        }
    }

    // After the end, a malformed stream or an over-long element it says the same, whatever comes.
    void staysStopped()
    {
        // The limit is 100 bytes, and the "junk" after the first element is text between stanzas.
        StanzaSplitter splitter(100);
        splitter.append("<a/>junk");
        QByteArray element;
        QCOMPARE(splitter.next(&element), Result::Stanza);
        QCOMPARE(splitter.next(&element), Result::Malformed);
        splitter.append("<b/>");
        // Once the stream is Malformed, even a well-formed element appended later gets Malformed.
        QCOMPARE(splitter.next(&element), Result::Malformed);
    }
};

// Runs without a GUI application, since nothing here is drawn.
QTEST_GUILESS_MAIN(tst_StanzaSplitter)
#include "tst_stanzasplitter.moc"
