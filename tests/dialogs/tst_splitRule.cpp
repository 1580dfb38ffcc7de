/*
 * Table-driven test of dialogsplit::splitList with '%' as the delimiter, fixing its rules for
 * splitting text into items case by case.
 */
#include "dialogs/SplitRule.h"

#include <QtTest>

class TestSplitRule : public QObject
{
    Q_OBJECT

private slots:
    // The rows fix these rules. Empty or blank text gives no items. A leading delimiter gives an
    // empty item 0. A trailing delimiter adds an empty item unless only blanks follow it. A blank
    // inside an unquoted item ends that item. A doubled quote inside quotes gives one quote. An
    // unclosed quote runs to the end. Text right after a closing quote starts a new item. A NUL
    // character stops the parse.
    void splits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("only blanks") << " \t " << QStringList{};
        QTest::newRow("keyword is item 0") << "%a:b%c" << QStringList{"", "a:b", "c"};
        QTest::newRow("delimiter at the end") << "a%" << QStringList{"a", ""};
        QTest::newRow("blanks after last delimiter") << "a% " << QStringList{"a"};
        QTest::newRow("two delimiters") << "a%%b" << QStringList{"a", "", "b"};
        QTest::newRow("blank ends an item") << "a b%c" << QStringList{"a", "b", "c"};
        QTest::newRow("blanks around delimiter") << " a %  b" << QStringList{"a", "b"};
        QTest::newRow("quoted") << "\"a b\"%\"x\"\"y\"" << QStringList{"a b", "x\"y"};
        QTest::newRow("unclosed quote") << "\"a b" << QStringList{"a b"};
        QTest::newRow("text after quote") << "\"a\"b%c" << QStringList{"a", "b", "c"};
        QTest::newRow("nul ends the text") << QString("a%b") + QChar(0) + "%c" << QStringList{"a", "b"};
    }
    void splits()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(dialogsplit::splitList(text, '%'), items);
    }
};

QTEST_GUILESS_MAIN(TestSplitRule)
#include "tst_splitRule.moc"
