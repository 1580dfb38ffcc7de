/*
 * Tests SettingsFile, which imports Settings.ini into a ControllerState and writes that state
 * back. Every message box goes to a recorder instead of the screen. Each test builds a Fixture
 * with a temporary working directory, a fresh state, the recorder, and a SettingsFile bound to the
 * state and recorder. Importsettings fills the state; writeBackSetting writes from it. The cases
 * cover flag parsing, the numbering of bad lines in the single error box, the table of raw
 * entries, value parsing, the fixed output order, and write failures that must leave the previous
 * file in place.
 */
#include "FileSizeLimit.h"
#include "files/SettingsFile.h"
#include "core/ControllerState.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QtTest>

class TestSettingsFile : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        TempWorkDir dir;
        ControllerState state;
        MessageBoxRecorder boxes;
        SettingsFile file{state, boxes};
    };

private slots:
    // Only the exact text "TRUE" reads as true. Case differences, a trailing blank, "FALSE" and an
    // empty value all read as false.
    void flags_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("lower case") << QByteArray("true") << false;
        QTest::newRow("mixed case") << QByteArray("True") << false;
        QTest::newRow("trailing blank") << QByteArray("TRUE ") << false;
        QTest::newRow("FALSE") << QByteArray("FALSE") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void flags()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        Fixture f;
        // The state starts at the opposite value, so the check proves the import set it rather
        // than left it alone.
        f.state.autoAnswer = !expected;
        f.dir.write("Settings.ini", "Logging:0\nautoAnswer:" + value + "\n");
        QVERIFY(f.file.Importsettings());
        QCOMPARE(f.state.autoAnswer, expected);
        QVERIFY(f.file.writeBackSetting());
        // The flag is written back as TRUE or FALSE on a CRLF-ended line that follows another
        // line.
        QVERIFY(
            f.dir.read("Settings.ini").contains("\r\nautoAnswer:" + QByteArray(expected ? "TRUE" : "FALSE") + "\r\n"));
    }

    // One box per read, naming the first bad lines and how many there were. Comments count in the
    // line numbers, empty and one-character lines do not.
    void badEntryNumbering_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("box");
        QTest::newRow("one") << QByteArray("#comment\n\nLogging:1\nbadline\nx\nmastMute:TRUE\n")
                             << "Bad Entry in settings file at line 3";
        QTest::newRow("two") << QByteArray("#comment\n\nLogging:1\nbadline\nx\n#c2\nanother bad\nmastMute:TRUE\n")
                             << "Bad Entry in settings file at lines 3, 5 (2 bad lines)";
        QByteArray damaged = "Logging:1\n";
        for (int i = 0; i < 330; ++i)
            damaged += "\x01\xff\xfe binary\n";
        damaged += "mastMute:TRUE\n";
        QTest::newRow("damaged") << damaged << "Bad Entry in settings file at lines 2, 3, 4, 5, 6, ... (330 bad lines)";
    }
    void badEntryNumbering()
    {
        QFETCH(QByteArray, content);
        Fixture f;
        f.dir.write("Settings.ini", content);
        QVERIFY(f.file.Importsettings());
        QFETCH(QString, box);
        // Exactly one box appears however many lines are bad.
        QCOMPARE(f.boxes.texts(), QStringList{box});
        QCOMPARE(f.boxes.boxes.first().icon, MessageBoxes::Icon::None);
        // Only "Logging" and "mastMute" are counted as entries; bad lines are not.
        QCOMPARE(f.state.settingEntryCount, 2);
        // The valid line after the bad ones still takes effect.
        QVERIFY(f.state.mastMute);
    }

    void readAndWriteBack()
    {
        Fixture f;
        // centerCamera is not in the file, so the value set here must survive the import and be
        // written back as FALSE.
        f.state.centerCamera = false;
        // No Logging line first, a value holding ":", a Windows-1252 letter, LF-only line ends,
        // an unknown key and a comment.
        f.dir.write("Settings.ini",
                    "speedToMute:5\nAlwaysontop:TRUE\n#note\nvideoPath:C:\\clips\\caf\xe9\nOther:x\n"
                    "padSensitivity: 7\ndriveTimeOut:$10\npointNDrive:TRUE\ncheckForUpdates:TRUE\n",
                    true);
        QVERIFY(f.file.Importsettings());
        QVERIFY(f.boxes.boxes.isEmpty());
        QCOMPARE(f.state.speedToMute, 5);
        // " 7" parses as 7, so a leading blank in a number is accepted.
        QCOMPARE(f.state.padSensitivity, 7);
        // "$10" is read as hexadecimal, giving 16.
        QCOMPARE(f.state.driveTimeOut, 16);
        // Everything after the first ":" is the value, so the path's own ":" stays, and 0xE9
        // decodes to "é".
        QCOMPARE(f.state.videoPath, QString::fromUtf8("C:\\clips\\caf\u00e9"));
        QVERIFY(!f.state.centerCamera);
        // The eight key lines are counted, including the unknown "Other"; the comment is not.
        QCOMPARE(f.state.settingEntryCount, 8);
        // Entries keep file order and the value as raw text.
        QCOMPARE(f.state.settingEntries[0].first, QString("speedToMute"));
        QCOMPARE(f.state.settingEntries[0].second, QString("5"));

        f.state.mastMute = true;
        QVERIFY(f.file.writeBackSetting());
        // The write-back uses a fixed key order with Logging first. It drops the comment and the
        // unknown key, writes driveTimeOut in decimal, writes padSensitivity without the blank,
        // and writes "é" back as 0xE9.
        QCOMPARE(f.dir.read("Settings.ini"),
                 QByteArray("Logging:5\r\nAlwaysontop:TRUE\r\nspeedToMute:5\r\npadSensitivity:7\r\n"
                            "pointNDrive:TRUE\r\nautoAnswer:FALSE\r\ncheckForUpdates:TRUE\r\ncenterCamera:FALSE\r\n"
                            "mastMute:TRUE\r\ndriveTimeOut:16\r\nvideoPath:C:\\clips\\caf\xe9\r\n"));
    }

    // The table keeps 20 entries; later ones still take effect.
    void moreThanTwentyEntries()
    {
        // 21 generic keys followed by a known one check the cap of 20 without losing later
        // settings.
        Fixture f;
        QByteArray content;
        for (int i = 1; i <= 21; ++i)
            content += "key" + QByteArray::number(i) + ":v\n";
        content += "autoAnswer:TRUE\n";
        f.dir.write("Settings.ini", content);
        QVERIFY(f.file.Importsettings());
        QCOMPARE(f.state.settingEntryCount, 20);
        // The twentieth line is the last one kept; "key21" is not stored.
        QCOMPARE(f.state.settingEntries[19].first, QString("key20"));
        QVERIFY(f.state.autoAnswer);
    }

    // No file in the temporary directory: the import fails and shows one error box.
    void missingFile()
    {
        Fixture f;
        QVERIFY(!f.file.Importsettings());
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes[0].caption, QString("Error"));
        QCOMPARE(f.boxes.boxes[0].text, QString("Settings.ini file not found"));
        QCOMPARE(f.boxes.boxes[0].icon, MessageBoxes::Icon::Error);
    }

    void failedWriteKeepsPreviousFile()
    {
        Fixture f;
        const QByteArray before = "Logging:1\r\nautoAnswer:TRUE\r\nvideoPath:/home/op/videos\r\n";
        f.dir.write("Settings.ini", before, true);
        QVERIFY(f.file.Importsettings());
        f.state.videoPath = "/elsewhere";
        {
            // FileSizeLimit caps file size for the scope, so this write fails partway. The block
            // ends before the file is read, so the limit is gone by then.
            FileSizeLimit limit(16);
            QVERIFY(!f.file.writeBackSetting());
        }
        // The file on disk still holds its earlier content byte for byte.
        QCOMPARE(f.dir.read("Settings.ini"), before);
        QCOMPARE(f.boxes.texts(), QStringList("Error writing to setting file"));
        // The failed write does not roll back the value held in memory.
        QCOMPARE(f.state.videoPath, QString("/elsewhere"));
    }

    // The third constructor argument sets the file path. Here it leads through a regular file, so
    // no write can succeed.
    void unwritablePath()
    {
        TempWorkDir dir;
        dir.write("notAFolder", "x");
        ControllerState state;
        MessageBoxRecorder boxes;
        SettingsFile file(state, boxes, "notAFolder/Settings.ini");
        QVERIFY(!file.writeBackSetting());
        QCOMPARE(boxes.texts(), QStringList("Error writing to setting file"));
    }
};

QTEST_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
