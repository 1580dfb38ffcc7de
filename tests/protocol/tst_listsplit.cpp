/*
 * Drives splitList through a table of texts, delimiters and expected items. Outside quotes, blanks
 * and control characters end an item and are skipped. Double quotes keep blanks and delimiters,
 * and "" stands for one quote mark. A NUL ends the text. A delimiter at the very end yields a
 * trailing empty item, unless only blanks follow it. No widgets are involved, so
 * QTEST_APPLESS_MAIN runs without a QApplication.
 */
#include "protocol/ListSplit.h"

#include <QtTest>

class TestListSplit : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("delimiter");
        QTest::addColumn<QStringList>("items");
        const QChar colon(':');
        // Built from QChar(0) because a string literal would stop at the zero.
        const QString nul(QChar(0));

        QTest::newRow("two items") << "a:b" << colon << QStringList{"a", "b"};
        QTest::newRow("empty between delimiters") << "a::b" << colon << QStringList{"a", "", "b"};
        QTest::newRow("delimiter at the very end") << "a:" << colon << QStringList{"a", ""};
        // Unlike "a:", the blank after the delimiter swallows the would-be trailing empty item.
        QTest::newRow("delimiter then blank at the end") << "a: " << colon << QStringList{"a"};
        QTest::newRow("two delimiters at the end") << "a::" << colon << QStringList{"a", "", ""};
        QTest::newRow("leading delimiter") << ":a" << colon << QStringList{"", "a"};
        QTest::newRow("only a delimiter") << ":" << colon << QStringList{"", ""};
        QTest::newRow("blanks around") << " a : b " << colon << QStringList{"a", "b"};
        QTest::newRow("blank ends an item") << "a b:c" << colon << QStringList{"a", "b", "c"};
        // The blank ends "a" without adding an item, so the delimiter still yields one empty item
        // after it.
        QTest::newRow("blank before an empty item") << "a :" << colon << QStringList{"a", ""};
        QTest::newRow("blanks after a delimiter skipped") << "a:   :b" << colon << QStringList{"a", "", "b"};
        QTest::newRow("quoted keeps blanks") << "\"a b\":c" << colon << QStringList{"a b", "c"};
        QTest::newRow("doubled quote") << "\"a\"\"b\"" << colon << QStringList{"a\"b"};
        QTest::newRow("quoted keeps delimiter") << "\"a:b\":c" << colon << QStringList{"a:b", "c"};
        QTest::newRow("empty quoted") << "\"\":x" << colon << QStringList{"", "x"};
        // Text right after a closing quote starts a new item instead of joining the quoted one.
        QTest::newRow("text after closing quote") << "\"a\"b:c" << colon << QStringList{"a", "b", "c"};
        QTest::newRow("unclosed quote runs to the end") << "x:\"ab c" << colon << QStringList{"x", "ab c"};
        // A quote that does not open an item is kept as an ordinary character.
        QTest::newRow("quote inside an item") << "a\"b:c" << colon << QStringList{"a\"b", "c"};
        QTest::newRow("empty text") << "" << colon << QStringList{};
        QTest::newRow("only blanks") << "   " << colon << QStringList{};
        QTest::newRow("only controls") << "\t\r\n" << colon << QStringList{};
        QTest::newRow("tab ends an item") << "a\tb" << colon << QStringList{"a", "b"};
        QTest::newRow("control before delimiter") << "a\x01:b" << colon << QStringList{"a", "b"};
        QTest::newRow("CR LF skipped") << "a:b\r\n" << colon << QStringList{"a", "b"};
        QTest::newRow("DEL is ordinary") << "a\x7f b" << colon << QStringList{"a\x7f", "b"};
        QTest::newRow("non-ASCII is ordinary")
            << QString::fromUtf8("caf\xc3\xa9:\xc3\xbc") << colon
            << QStringList{QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("\xc3\xbc")};
        // Everything after the NUL, here ":c", is lost.
        QTest::newRow("NUL ends the text") << ("a:b" + nul + ":c") << colon << QStringList{"a", "b"};
        // The blank inside "net one" splits it; tildes, as the next row shows, keep such names
        // whole.
        QTest::newRow("Wi-Fi list with blanks") << "E x:net one,80" << colon << QStringList{"E", "x", "net", "one,80"};
        QTest::newRow("Wi-Fi list with tildes")
            << "E~x:net~one,80:home,45" << colon << QStringList{"E~x", "net~one,80", "home,45"};
        QTest::newRow("player list at ?")
            << "V?LIST?a|b.avi?c d.mp3" << QChar('?') << QStringList{"V", "LIST", "a|b.avi", "c", "d.mp3"};
        QTest::newRow("user entries at %")
            << "bob:pw:1%amy:x:0%" << QChar('%') << QStringList{"bob:pw:1", "amy:x:0", ""};
        QTest::newRow("battery at ,") << "1,2:30,45" << QChar(',') << QStringList{"1", "2:30", "45"};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QChar, delimiter);
        QFETCH(QStringList, items);
        QCOMPARE(splitList(text, delimiter), items);
    }
};

QTEST_APPLESS_MAIN(TestListSplit)
#include "tst_listsplit.moc"
