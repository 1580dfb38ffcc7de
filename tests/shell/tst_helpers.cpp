/*
 * Table-driven checks of small shared helpers. They cover integer parsing with decimal and hex
 * prefixes, taking the file name from a path with either separator, and seconds written as hours,
 * minutes and seconds. They also cover case-insensitive comparison of ASCII letters, rounding
 * halves to even, and the log file's line format along with its quiet failure on an unwritable
 * path.
 */
#include "shell/Helpers.h"
#include "shell/LogFile.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"

#include <QtTest>

class TestHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Any text that does not parse as a whole gives 0, so 0 is both a real value and the failure
    // result.
    void strtoint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "120" << 120;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("leading blank") << " 12" << 12;
        QTest::newRow("dollar hex") << "$20" << 32;
        QTest::newRow("0x hex") << "0x1F" << 31;
        QTest::newRow("capability flags") << "$e0" << 0xe0;
        // $FFFFFFFF sets all 32 bits and reads back as -1 in a two's-complement int.
        QTest::newRow("full pattern") << "$FFFFFFFF" << -1;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("trailing garbage") << "12x" << 0;
        QTest::newRow("bare dollar") << "$" << 0;
        // A value beyond int's range gives 0 rather than being clamped.
        QTest::newRow("too large") << "99999999999" << 0;
    }
    void strtoint()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(strtoint_man(text), value);
    }

    void stripFilePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("backslashes") << "C:\\pics\\a.jpg"
                                     << "a.jpg";
        QTest::newRow("no folder") << "a.jpg"
                                   << "a.jpg";
        // A path that ends in a separator has an empty file name.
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

    void secToTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "00:00:00";
        QTest::newRow("mixed") << 3725 << "01:02:05";
        // Hours are not wrapped at 24: 360000 s is 100 hours.
        QTest::newRow("past a day") << 360000 << "100:00:00";
    }
    void secToTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(SecToTime(seconds), text);
    }

    void sameTextAscii_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("case of a-z") << "msgBody"
                                     << "MSGBODY" << true;
        // Only a to z fold; the umlaut pair stays different.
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
        // Run both ways round so the comparison is checked to be symmetric.
        QTEST(SameTextAscii(a, b), "same");
        QTEST(SameTextAscii(b, a), "same");
    }

    // Halves go to the even neighbour (0.5 to 0, 1.5 to 2, 2.5 to 2, -2.5 to -2); 786.1875 is not
    // a half and goes down.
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
        // The log file does not exist until the first line is written.
        QVERIFY(!QFile::exists("log.txt"));
        log.writelogfile("Error in Disconnect");
        // The fake clock advances exactly one second, which shows up as 14:03:07.123 becoming
        // 14:03:08.123.
        clock.advanceMs(1000);
        log.writelogfile("Send Error");
        // Each line is the time with milliseconds, " : ", the text and CRLF.
        QCOMPARE(dir.read("log.txt"),
                 QByteArray("14:03:07.123 : Error in Disconnect\r\n14:03:08.123 : Send Error\r\n"));
    }

    void logInUnwritableFolderIsDropped()
    {
        FakeClock clock;
        // The folder cannot be created, so the write has nowhere to go.
        LogFile log(clock, "/proc/no-such-dir/log.txt");
        log.writelogfile("dropped"); // must simply return
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestHelpers)
#include "tst_helpers.moc"
