/*
 * Data-driven QtTest cases for the free helper functions and for LogFile. The helpers covered are
 * integer parsing in decimal, "$" and "0x" hex, file-name stripping, seconds-to-clock text,
 * ASCII-only case-insensitive comparison, round-half-to-even and text clipping. Each log test
 * pairs a LogFile with a FakeClock inside a TempWorkDir, so "log.txt" lands in a fresh folder and
 * every timestamp is fixed. Advancing the clock by 1000 ms moves the stamp by exactly one second.
 * Each *_data slot declares columns and rows, and QtTest feeds them one row at a time into the
 * slot of the same name through QFETCH or QTEST.
 */
#include "core/Helpers.h"
#include "core/LogFile.h"
#include "core/TextClip.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QtTest>

#include <climits>

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Every failure yields 0: empty text, letters, trailing garbage, a bare "$" and out-of-range
    // values. A parsed "0" and a failure therefore cannot be told apart by the result alone.
    void strtoint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "120" << 120;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("leading blank") << " 12" << 12;
        // "$" marks hex, so "$20" is 0x20 = 32.
        QTest::newRow("dollar hex") << "$20" << 32;
        QTest::newRow("0x hex") << "0x1F" << 31;
        QTest::newRow("capability flags") << "$e0" << 0xe0;
        // Hex is read as a 32-bit pattern, so all bits set gives -1 rather than an out-of-range
        // failure.
        QTest::newRow("full pattern") << "$FFFFFFFF" << -1;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("trailing garbage") << "12x" << 0;
        QTest::newRow("bare dollar") << "$" << 0;
        // 99999999999 is above INT_MAX (2147483647), so the parser returns 0 instead of a wrapped
        // value.
        QTest::newRow("too large") << "99999999999" << 0;
        // The decimal range is exact at the bottom: INT_MIN parses, and one below it fails to 0.
        QTest::newRow("smallest int") << "-2147483648" << int(INT_MIN);
        QTest::newRow("below smallest int") << "-2147483649" << 0;
        // A minus sign before a hex pattern negates it: 0x80000000 as a pattern is INT_MIN, and
        // its negation is still INT_MIN.
        QTest::newRow("negated hex pattern") << "-$80000000" << int(INT_MIN);
    }
    void strtoint()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(strtoint_man(text), value);
    }

    // Both "\" and "/" count as separators; the result is whatever follows the last one, and it is
    // empty when the path ends in a separator.
    void stripFilePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("backslashes") << "C:\\pics\\a.jpg"
                                     << "a.jpg";
        QTest::newRow("no folder") << "a.jpg"
                                   << "a.jpg";
        QTest::newRow("trailing backslash") << "C:\\pics\\"
                                            << "";
        QTest::newRow("slashes") << "/home/op/a.jpg"
                                 << "a.jpg";
    }
    void stripFilePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(StripFilePath(path), name);
    }

    // Hours do not wrap at 24. For example, 3725 s is 1 h 2 min 5 s, giving "01:02:05", and 360000
    // s gives "100:00:00".
    void secToTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "00:00:00";
        QTest::newRow("mixed") << 3725 << "01:02:05";
        QTest::newRow("past a day") << 360000 << "100:00:00";
    }
    void secToTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(SecToTime(seconds), text);
    }

    // Only a–z and A–Z fold; "Ä" and "ä" stay different, a prefix is not equal and two empty
    // strings are equal.
    void sameTextAscii_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("case of a-z") << "msgBody"
                                     << "MSGBODY" << true;
        QTest::newRow("other letters keep their case")
            << QString::fromUtf8("Ärger") << QString::fromUtf8("ärger") << false;
        QTest::newRow("prefix") << "Server"
                                << "ServerName" << false;
        QTest::newRow("both empty") << ""
                                    << "" << true;
    }
    void sameTextAscii()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        // Both argument orders are checked so the comparison must be symmetric.
        QTEST(SameTextAscii(a, b), "same");
        QTEST(SameTextAscii(b, a), "same");
    }

    // Ties go to the even neighbour (0.5→0, 1.5→2, 2.5→2, -2.5→-2); 786.1875 is no tie and simply
    // rounds to 786.
    void roundsHalvesToEven()
    {
        QCOMPARE(roundEven(0.5), 0);
        QCOMPARE(roundEven(1.5), 2);
        QCOMPARE(roundEven(2.5), 2);
        QCOMPARE(roundEven(-2.5), -2);
        QCOMPARE(roundEven(786.1875), 786);
    }

    void logLineFormatAndCreation()
    {
        TempWorkDir dir;
        FakeClock clock;
        LogFile log(clock);
        // Constructing a LogFile must not create the file; only the first write does.
        QVERIFY(!QFile::exists("log.txt"));
        log.writelogfile("Error in Disconnect");
        clock.advanceMs(1000);
        log.writelogfile("Send Error");
        // Each line is the clock as hours:minutes:seconds.milliseconds, " : ", the text and CRLF;
        // the 1000 ms advance moves .07.123 to .08.123.
        QCOMPARE(dir.read("log.txt"),
                 QByteArray("14:03:07.123 : Error in Disconnect\r\n14:03:08.123 : Send Error\r\n"));
    }

    // A robot text must not forge log lines: every control character is escaped.
    void logEntryStaysOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("CR LF forging a line") << "b100\r\n14:03:07.123 : forged"
                                              << "b100\\r\\n14:03:07.123 : forged";
        QTest::newRow("lone LF and tab") << "a\nb\tc"
                                         << "a\\nb\\tc";
        // The explicit length 8 keeps the embedded NUL, which would otherwise end the C string
        // early.
        QTest::newRow("NUL, ESC, DEL") << QString::fromLatin1("a\0b\x1b[2J\x7f", 8) << "a\\x00b\\x1b[2J\\x7f";
        QTest::newRow("C1 next line, line separator") << QString::fromUtf8("a\xc2\x85" "b\xe2\x80\xa8" "c")
                                                      << "a\\u0085b\\u2028c";
        QTest::newRow("plain text unchanged") << "Send Error: 100% <b>"
                                              << "Send Error: 100% <b>";
    }
    void logEntryStaysOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        TempWorkDir dir;
        FakeClock clock;
        LogFile log(clock);
        log.writelogfile(text);
        QCOMPARE(dir.read("log.txt"), "14:03:07.123 : " + logged.toLatin1() + "\r\n");
    }

    // 1 << 20 is 1048576 characters; the written line must stay under 2100 bytes, end with the cut
    // marker naming the full length, and hold exactly one CRLF.
    void longLogEntryIsCutAndSaysSo()
    {
        TempWorkDir dir;
        FakeClock clock;
        LogFile log(clock);
        log.writelogfile(QString(1 << 20, QLatin1Char('x')));
        const QByteArray line = dir.read("log.txt");
        QVERIFY2(line.size() < 2100, QByteArray::number(line.size()));
        QVERIFY(line.endsWith("x [... cut here: 1048576 characters in all]\r\n"));
        QCOMPARE(line.count("\r\n"), 1);
    }

    // A lines value of -1 applies no line limit. The marker always reports the original length,
    // e.g. "a\r\nb\r\nc" is 7 characters and keeps 2 lines.
    void clipText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("chars");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("clipped");
        QTest::newRow("short enough") << "abc" << 3 << -1 << "abc";
        QTest::newRow("too long") << "abcdef" << 4 << -1 << "abcd [... cut here: 6 characters in all]";
        QTest::newRow("too many lines") << "a\r\nb\r\nc" << 100 << 2 << "a\r\nb [... cut here: 7 characters in all]";
        // The emoji is a surrogate pair, so the text has length 4; a cut at 3 would split the
        // pair, so only "ab" is kept.
        QTest::newRow("pair not split") << QString::fromUtf8("ab\xf0\x9f\x98\x80") << 3 << -1
                                        << "ab [... cut here: 4 characters in all]";
    }
    void clipText()
    {
        QFETCH(QString, text);
        QFETCH(int, chars);
        QFETCH(int, lines);
        // The leading "::" is needed because the slot's own name clipText hides the free function.
        QTEST(::clipText(text, chars, lines), "clipped");
    }

    void logInUnwritableFolderIsDropped()
    {
        FakeClock clock;
        LogFile log(clock, "/proc/no-such-dir/log.txt");
        // No assertion follows: the test passes only if writing to a folder that cannot exist
        // neither throws nor crashes.
        log.writelogfile("dropped"); // must simply return
    }
};

// No widgets are involved, so a core application without a GUI suffices.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
