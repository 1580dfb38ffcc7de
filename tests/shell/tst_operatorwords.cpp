/*
 * Checks that the call client's name no longer reaches the operator. The OperatorWords table pairs
 * each old text with a replacement. Every form and C++ source under src and sim is scanned, forms
 * through an XML reader and sources through a small literal lexer, and any text that names the
 * client fails. Robot message keys are removed before the literal check, and the security dialog
 * test confirms those keys still go out unchanged while its controls show the replacement texts.
 */
#include "dialogs/SettingsFixture.h"
#include "dialogs/securitySetting.h"
#include "link/OperatorWords.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString callClient = QStringLiteral("skype");
const QString sourceRoot = QStringLiteral(VELMORA_SOURCE_DIR);

bool namesCallClient(const QString& text)
{
    // The match ignores case, so "Skype", "SKYPE" and "skype" all count.
    return text.contains(callClient, Qt::CaseInsensitive);
}

// The robot's message keys: wire data, kept byte for byte wherever they appear in a text.
bool namesCallClientBesidesKeys(QString text)
{
    // The key removal is case-sensitive and runs before the search. For example,
    // "%sendSkypeIM:True" becomes "%:True" and passes, while "%SkypeIMName:%Skype" leaves
    // "%:%Skype" and still fails.
    for (const char* key : {"sendSkypeIM", "startSkypeCall", "skypeCallName", "SkypeIMName", "skypeList"})
        text.remove(QLatin1String(key));
    return namesCallClient(text);
}

QStringList filesUnder(const QStringList& folders, const QStringList& patterns)
{
    QStringList files;
    for (const QString& folder : folders) {
        QDirIterator it(sourceRoot + QLatin1Char('/') + folder, patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

QString readAll(const QString& path)
{
    QFile file(path);
    // qFatal aborts the whole test binary, not only the current test.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The string literals of a C++ source as written (escapes left as they are); comments and
// character literals are skipped.
QStringList stringLiterals(const QString& source)
{
    QStringList literals;
    const int n = source.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = source[i];
        // For a line comment, i lands on the newline and the loop's ++i steps past it. A comment
        // on the last line without a newline ends the scan.
        if (c == QLatin1Char('/') && i + 1 < n && source[i + 1] == QLatin1Char('/')) {
            i = source.indexOf(QLatin1Char('\n'), i);
            if (i < 0)
                break;
        } else if (c == QLatin1Char('/') && i + 1 < n && source[i + 1] == QLatin1Char('*')) {
            i = source.indexOf(QLatin1String("*/"), i + 2);
            if (i < 0)
                break;
            ++i;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && source[j] != c)
                j += source[j] == QLatin1Char('\\') ? 2 : 1;
            if (c == QLatin1Char('"'))
                literals << source.mid(i + 1, j - i - 1);
            i = j;
        }
    }
    return literals;
}

// The texts a form shows: every <string> element (text, title, toolTip, windowTitle, items ...).
QStringList formStrings(const QString& path)
{
    QStringList strings;
    QXmlStreamReader xml(readAll(path));
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("string"))
            strings << xml.readElementText();
    if (xml.hasError())
        qFatal("%s: %s", qPrintable(path), qPrintable(xml.errorString()));
    return strings;
}

} // namespace

class TestOperatorWords : public QObject
{
    Q_OBJECT

private slots:
    void tableReplacesEveryOldText()
    {
        QSet<QString> originals;
        for (const OperatorWords::Mapping& m : OperatorWords::table) {
            const QString original = QLatin1String(m.original);
            const QString ours = QLatin1String(m.ours);
            // Each original must name the client and each replacement must not. Replacements may
            // not be blank, and no original may appear twice.
            QVERIFY2(namesCallClient(original), m.original);
            QVERIFY2(!namesCallClient(ours), m.ours);
            QVERIFY2(!ours.trimmed().isEmpty(), m.original);
            QVERIFY2(!originals.contains(original), m.original);
            originals << original;
        }
    }

    void missingAccountNamesTheFileAndTheKeys()
    {
        const QString text = QLatin1String(OperatorWords::noAccount);
        for (const char* word : {"link.ini", "jid", "password"})
            QVERIFY2(text.contains(QLatin1String(word)), word);
    }

    void formsShowNoCallClient()
    {
        const QStringList forms = filesUnder({QStringLiteral("src"), QStringLiteral("sim")}, {QStringLiteral("*.ui")});
        QVERIFY(!forms.isEmpty());
        for (const QString& form : forms)
            for (const QString& text : formStrings(form))
                QVERIFY2(!namesCallClient(text), qPrintable(form + QStringLiteral(": ") + text));
    }

    void codeShowsNoCallClient()
    {
        const QString table = QDir::cleanPath(sourceRoot + QStringLiteral("/src/link/OperatorWords.h"));
        const QStringList sources = filesUnder({QStringLiteral("src"), QStringLiteral("sim")},
                                               {QStringLiteral("*.cpp"), QStringLiteral("*.h")});
        // The file list must contain the table's path in exactly this form. Otherwise the skip
        // below would never match, and the table's own texts would fail the scan.
        QVERIFY(sources.contains(table));
        for (const QString& path : sources) {
            if (path == table) // the old texts live there, on purpose
                continue;
            for (const QString& literal : stringLiterals(readAll(path)))
                QVERIFY2(!namesCallClientBesidesKeys(literal), qPrintable(path + QStringLiteral(": ") + literal));
        }
    }

    void literalScanSeesThroughCommentsAndEscapes()
    {
        // Trace: '"' is skipped as a character literal, "x" is inside a line comment, and "y" is
        // inside a block comment. u'\'' is skipped because of its escape. Only the argument of f
        // survives, with its backslashes kept.
        QCOMPARE(stringLiterals(QStringLiteral("a('\"'); // \"x\"\n/* \"y\" */ f(\"Skype \\\"IM\\\"\", u'\\'')")),
                 QStringList{QStringLiteral("Skype \\\"IM\\\"")});
        // All three keys are removed, so nothing left names the client.
        QVERIFY(!namesCallClientBesidesKeys(QStringLiteral("%sendSkypeIM:False%startSkypeCall:False%skypeList:")));
        QVERIFY(namesCallClientBesidesKeys(QStringLiteral("%SkypeIMName:%Skype")));
    }

    void securityDialogKeepsTheWireKeys()
    {
        SettingsFixture f;
        TOKRightDlg1 dlg{f.state, f.boxes, f.sender, f.log};
        f.state.securitySettingsReply =
            QStringLiteral("%sendSkypeIM:True%startSkypeCall:True%skypeCallName:carol%skypeList:alice:bob:carol"
                           "%SkypeIMName:bob%");
        dlg.show();
        QCheckBox* sendIM = control<QCheckBox>(dlg, "sendIM");
        QCheckBox* startCall = control<QCheckBox>(dlg, "skypeSession");
        QCOMPARE(sendIM->text(), QLatin1String(OperatorWords::sendIM));
        QCOMPARE(startCall->text(), QLatin1String(OperatorWords::startCall));
        QCOMPARE(control<QLabel>(dlg, "Label3")->text(), QLatin1String(OperatorWords::callUser));
        QVERIFY(sendIM->isChecked() && startCall->isChecked());

        dlg.OKBtnClick();
        // Only the first text written to the link is checked.
        const QString sent = f.link->writtenTexts().value(0);
        QVERIFY2(sent.contains(QLatin1String("%sendSkypeIM:True%startSkypeCall:True%")), qPrintable(sent));
        QVERIFY2(sent.contains(QLatin1String("%skypeCallName:carol%SkypeIMName:bob:%")), qPrintable(sent));
    }
};

QTEST_MAIN(TestOperatorWords)
#include "tst_operatorwords.moc"
