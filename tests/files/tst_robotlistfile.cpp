/*
 * Tests the robot list file format on its own, then its file wrappers. `decode` and `encode` are
 * static and work on bytes only. A few helpers turn each `BotEntry` into one "|"-joined string, so
 * expected robots can be written as flat string lists. Decode rows give raw bytes and check four
 * things: the selection, the robots, the raw lines kept past the list, and the bad-line message.
 * Encode rows build a `Content` from strings, compare the exact bytes, and then decode those bytes
 * to check the round trip. The last two tests use a temporary working directory to check the file
 * mode after a rewrite and the failures on an absent file or an unwritable path.
 */
#include "files/RobotListFile.h"
#include "support/TempDir.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Builds a complete seven-field robot line whose app and sky names are derived from the name. User
// and password default to empty, so bot("A") gives "A,appA,skyA,,,30:30:30:30:30:30,0:0:0".
QByteArray bot(const QByteArray& name, const QByteArray& user = {}, const QByteArray& password = {})
{
    return name + ",app" + name + ",sky" + name + "," + user + "," + password + ",30:30:30:30:30:30,0:0:0";
}

// A robot as its seven fields joined by "|", in the file's order.
QString fields(const BotEntry& b)
{
    // An empty field stays an empty segment, so "A||||||B" means only the description and mast
    // memories are set.
    return QStringList{b.description, b.appName,        b.skypeName,  b.userName,
                       b.password,    b.cameraMemories, b.mastMemories}
        .join(QLatin1Char('|'));
}

// Gives one joined string per robot in list order, so a failed QCOMPARE points at the first robot
// that differs.
QStringList fields(const QList<BotEntry>& bots)
{
    QStringList result;
    for (const BotEntry& b : bots)
        result << fields(b);
    return result;
}

// The inverse of fields(). `QStringList::value` returns an empty string for a position that is
// absent, so a string with fewer than seven parts leaves its later fields empty instead of
// failing.
BotEntry entry(const QString& joined)
{
    const QStringList f = joined.split(QLatin1Char('|'));
    BotEntry b;
    b.description = f.value(0);
    b.appName = f.value(1);
    b.skypeName = f.value(2);
    b.userName = f.value(3);
    b.password = f.value(4);
    b.cameraMemories = f.value(5);
    b.mastMemories = f.value(6);
    return b;
}

// Eleven robots fill the list's room, so in the decode and encode rows the twelfth robot line
// onward ends up in unlisted. Line ends are LF only; the encode row converts them to CRLF.
QByteArray elevenRobots()
{
    QByteArray content;
    for (int i = 1; i <= 11; ++i)
        content += bot("R" + QByteArray::number(i)) + "\n";
    return content;
}

// The decoded form of elevenRobots(). `arg` replaces every "%1", so i = 3 gives
// "R3|appR3|skyR3|||30:30:30:30:30:30|0:0:0".
QStringList elevenRobotFields()
{
    QStringList result;
    for (int i = 1; i <= 11; ++i)
        result << QString("R%1|appR%1|skyR%1|||30:30:30:30:30:30|0:0:0").arg(i);
    return result;
}
} // namespace

// The file format alone: no list box, no boxes, no application window.
class TestRobotListFile : public QObject
{
    Q_OBJECT

private slots:
    // The bad column holds the whole expected message, or an empty string when no line is bad.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("lastSelected");
        QTest::addColumn<QStringList>("bots");
        QTest::addColumn<QStringList>("unlisted");
        QTest::addColumn<QString>("bad");

        // How a robot line splits into its seven fields.
        QTest::newRow("full") << QByteArray("#LastSelected:1\nLab,app,sky,bob,pw,1:2:3:4:5:6,7:8:9\n") << 1
                              << QStringList{"Lab|app|sky|bob|pw|1:2:3:4:5:6|7:8:9"} << QStringList{} << QString();
        // With two fields the last one lands in mast memories and the five between stay empty. The
        // last field of a line is taken as mast memories, not as the next field in order.
        QTest::newRow("two fields") << QByteArray("#LastSelected:1\nA,B\n") << 1 << QStringList{"A||||||B"}
                                    << QStringList{} << QString();
        // The empty middle field does not shift "c" into the app name; it still goes to mast
        // memories.
        QTest::newRow("three fields") << QByteArray("#LastSelected:1\na,,c\n") << 1 << QStringList{"a||||||c"}
                                      << QStringList{} << QString();
        // With eight fields the first six fill in order, the seventh ("g") is dropped, and the
        // eighth becomes mast memories.
        QTest::newRow("eight fields") << QByteArray("#LastSelected:1\na,b,c,d,e,f,g,h\n") << 1
                                      << QStringList{"a|b|c|d|e|f|h"} << QStringList{} << QString();
        // With nine fields mast memories keeps "h,i": everything from the eighth field on, commas
        // included. There is no selection line, so the selection stays at 1.
        QTest::newRow("nine fields") << QByteArray("a,b,c,d,e,f,g,h,i\n") << 1 << QStringList{"a|b|c|d|e|f|h,i"}
                                     << QStringList{} << QString();
        // The single byte 0xE9 decodes as "é" under Windows-1252; it is not treated as invalid
        // UTF-8.
        QTest::newRow("Windows-1252") << QByteArray("#LastSelected:1\nCaf\xe9,a,s,,,0,0\n") << 1
                                      << QStringList{QString::fromUtf8("Caf\u00e9|a|s|||0|0")} << QStringList{}
                                      << QString();

        // The selection line: the number after its first ":", the last such line winning.
        QTest::newRow("selection second") << QByteArray("#LastSelected:2\n" + bot("A") + "\n") << 2
                                          << QStringList{"A|appA|skyA|||30:30:30:30:30:30|0:0:0"} << QStringList{}
                                          << QString();
        // The selection is not held to the number of robots: 5 is kept with an empty list. Zero
        // and negative values below are kept as read, too.
        QTest::newRow("selection past the end kept") << QByteArray("#LastSelected:5\n") << 5 << QStringList{}
                                                     << QStringList{} << QString();
        QTest::newRow("selection zero") << QByteArray("#LastSelected:0\n") << 0 << QStringList{} << QStringList{}
                                        << QString();
        QTest::newRow("selection negative") << QByteArray("#LastSelected:-3\n") << -3 << QStringList{}
                                            << QStringList{} << QString();
        // Text that is not a number gives 0, not the default of 1 used when no selection line
        // exists.
        QTest::newRow("selection not a number") << QByteArray("#LastSelected:two\n") << 0 << QStringList{}
                                                << QStringList{} << QString();
        QTest::newRow("selection empty") << QByteArray("#LastSelected:\n") << 0 << QStringList{} << QStringList{}
                                         << QString();
        QTest::newRow("last selection line wins") << QByteArray("#LastSelected:2\n#LastSelected:3\n") << 3
                                                  << QStringList{} << QStringList{} << QString();
        // Without any selection line the selection defaults to 1.
        QTest::newRow("no selection line") << QByteArray("A,B\n") << 1 << QStringList{"A||||||B"} << QStringList{}
                                           << QString();
        // An empty file yields selection 1, no robots, no unlisted lines and no bad message.
        QTest::newRow("empty file") << QByteArray() << 1 << QStringList{} << QStringList{} << QString();

        // Lines and line ends.
        QTest::newRow("every line end, no final one")
            << QByteArray("#LastSelected:1\r\nA,B\rC,D\nE,F") << 1 << QStringList{"A||||||B", "C||||||D", "E||||||F"}
            << QStringList{} << QString();
        // Empty lines are not counted in the bad line numbers; the "#" line is.
        QTest::newRow("bad lines") << QByteArray("#LastSelected:1\n\n" + bot("A") + "\nno comma here\n\n" + bot("B") +
                                                 "\nx\n")
                                   << 1
                                   << QStringList{"A|appA|skyA|||30:30:30:30:30:30|0:0:0",
                                                  "B|appB|skyB|||30:30:30:30:30:30|0:0:0"}
                                   << QStringList{} << "bad at lines 3, 5 (2 bad lines)";

        // Robots past the list's room are kept as read; bad and selection lines there are not.
        const QByteArray r12 = "R12,a,b,ann,pw,1:2:3:4:5:6,7:8:9,more,fields";
        // Gives the thirteenth robot a login so the unlisted check shows that lines past the list
        // are kept exactly as read, password included.
        const QByteArray r13 = bot("R13", "bo", "secret");
        QTest::newRow("more than eleven robots")
            << QByteArray("#LastSelected:1\n" + elevenRobots() + r12 + "\nno comma\n#LastSelected:4\n" + r13 + "\n")
            << 4 << elevenRobotFields() << QStringList{r12, r13} << "bad at line 14";
    }
    // Runs RobotListFile::decode on raw bytes and checks all four parts of the result.
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, bots);
        QFETCH(QStringList, unlisted);
        QFETCH(QString, bad);
        const RobotListFile::Content content = RobotListFile::decode(bytes);
        // QTEST compares directly against the data column named "lastSelected", so that column
        // needs no QFETCH.
        QTEST(content.lastSelected, "lastSelected");
        QCOMPARE(fields(content.bots), bots);
        QCOMPARE(content.unlisted, unlisted);
        QCOMPARE(content.bad.isEmpty() ? QString() : content.bad.text("bad"), bad);
    }

    // Expected bytes always start with a selection line and end every line with CRLF.
    void encode_data()
    {
        QTest::addColumn<int>("lastSelected");
        QTest::addColumn<QStringList>("bots");
        QTest::addColumn<QStringList>("unlisted");
        QTest::addColumn<QByteArray>("bytes");
        // Even an empty list writes the selection line.
        QTest::newRow("empty list") << 1 << QStringList{} << QStringList{} << QByteArray("#LastSelected:1\r\n");
        QTest::newRow("robots with logins and memories")
            << 2 << QStringList{"A|appA|skyA|ua|pa|1:2:3:4:5:6|7:8:9", "B|appB|skyB|||30:30:30:30:30:30|0:0:0"}
            << QStringList{}
            << QByteArray("#LastSelected:2\r\nA,appA,skyA,ua,pa,1:2:3:4:5:6,7:8:9\r\n"
                          "B,appB,skyB,,,30:30:30:30:30:30,0:0:0\r\n");
        // Unlisted lines come after the robots, written verbatim even when they hold more than
        // seven fields.
        QTest::newRow("unlisted lines last, unchanged")
            << 1 << elevenRobotFields() << QStringList{"R12,a,b,ann,pw,1:2,7:8,more", "R13,x"}
            << QByteArray("#LastSelected:1\r\n" + elevenRobots().replace("\n", "\r\n") +
                          "R12,a,b,ann,pw,1:2,7:8,more\r\nR13,x\r\n");
        // "é" is written back as the single byte 0xE9, so the encoding is Windows-1252 in both
        // directions.
        QTest::newRow("Windows-1252") << 1 << QStringList{QString::fromUtf8("Caf\u00e9|a|s|||0|0")} << QStringList{}
                                      << QByteArray("#LastSelected:1\r\nCaf\xe9,a,s,,,0,0\r\n");
    }
    // Builds a Content from the joined strings, then checks the exact encoded bytes and that
    // decoding those bytes gives back the same values.
    void encode()
    {
        QFETCH(int, lastSelected);
        QFETCH(QStringList, bots);
        QFETCH(QStringList, unlisted);
        QFETCH(QByteArray, bytes);
        RobotListFile::Content content;
        content.lastSelected = lastSelected;
        for (const QString& b : bots)
            content.bots << entry(b);
        content.unlisted = unlisted;
        QCOMPARE(RobotListFile::encode(content), bytes);

        // What is written reads back the same.
        const RobotListFile::Content back = RobotListFile::decode(bytes);
        // The round trip shows that encode writes nothing decode reads differently, such as the
        // selection or the field order.
        QCOMPARE(back.lastSelected, lastSelected);
        QCOMPARE(fields(back.bots), bots);
        QCOMPARE(back.unlisted, unlisted);
    }

    // The file holds robot passwords: a rewrite leaves it readable by its owner only.
    void writtenFileReadsBackAndIsOwnerOnly()
    {
        // The file names below are relative, so `::chmod` and `::stat` reach the same file that
        // dir wrote.
        TempWorkDir dir;
        dir.write("velmorabot.ini", "#LastSelected:1\n" + bot("A", "user", "secret") + "\n");
        ::chmod("velmorabot.ini", 0644);
        RobotListFile::Content content;
        // read fills content from the file and returns whether it could read it.
        QVERIFY(RobotListFile::read("velmorabot.ini", content));
        content.lastSelected = 1;
        // write reports success with an empty string and failure with error text, as the
        // unwritable case below shows.
        QCOMPARE(RobotListFile::write("velmorabot.ini", content), QString());
        // The LF-ended input is rewritten with CRLF ends.
        QCOMPARE(dir.read("velmorabot.ini"), "#LastSelected:1\r\n" + bot("A", "user", "secret") + "\r\n");
        // Zero-initialised so a failed stat leaves no stale mode to compare.
        struct stat info
        {
        };
        QCOMPARE(::stat("velmorabot.ini", &info), 0);
        // Only the permission bits are compared. The file was 0644 before the write and must be
        // 0600 after it, so write narrows the mode of an existing file.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // Covers a read of an absent file and a write below a regular file, which cannot succeed
    // because "notAFolder" is not a directory.
    void unreadableAndUnwritable()
    {
        TempWorkDir dir;
        dir.write("notAFolder", "x");
        RobotListFile::Content content;
        QVERIFY(!RobotListFile::read("velmorabot.ini", content));
        // The failed write returns error text rather than an empty string.
        QVERIFY(!RobotListFile::write("notAFolder/velmorabot.ini", content).isEmpty());
        // The file in the way is left with its content unchanged.
        QCOMPARE(dir.read("notAFolder"), QByteArray("x"));
    }
};

// Only a core application is created, since nothing here shows a window.
QTEST_GUILESS_MAIN(TestRobotListFile)
#include "tst_robotlistfile.moc"
