/*
 * Drives the audio/video player dialog through its named controls and checks what it does in
 * response: the text commands it writes to the link, its status and caption texts, its log lines
 * and the folder it stores. Each test builds a Player, which writes a settings file naming the
 * video folder, imports it, opens the dialog and waits until its window is active. Reports from
 * the robot are fed in through playerReport, and the widgets are read back afterwards. Most tests
 * first run playFirst so that the dialog is playing. Blanks in names travel as bars in the list
 * request and in received lists, while the play command keeps the folder's blanks.
 */
#include "SettingsFixture.h"
#include "dialogs/avPlayer.h"
#include "files/SettingsFile.h"
#include "core/Helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {

struct Player : SettingsFixture
{
    // Built from the fixture's shared state and message-box recorder, and filled from the written
    // file by Importsettings in the constructor below.
    SettingsFile settings{state, boxes};
    std::unique_ptr<TOKRightDlg12> dlg;

    // Both flags go straight to SettingsFixture; the list-request tests pass false for one of them
    // to show that nothing is written unless both are true.
    explicit Player(bool stream = true, bool call = true) : SettingsFixture(stream, call)
    {
        // The folder holds a blank so the tests can see it turned into a bar in the list request
        // and kept in the play command.
        dir.write("Settings.ini", "Logging:0\nvideoPath:C:\\My Videos\n");
        settings.Importsettings();
        dlg = std::make_unique<TOKRightDlg12>(state, sender, settings, log);
        // The player opens from VideoPlayer1Click, and the wait lets any work the dialog does on
        // activation finish before a test acts. A window that never activates stops the whole run.
        dlg->VideoPlayer1Click();
        if (!QTest::qWaitForWindowActive(dlg.get()))
            qFatal("player not shown");
    }

    // Looks a control up by object name in the dialog; the helpers below are shorthands for the
    // controls used most.
    template <class T> T* w(const char* name) const { return control<T>(*dlg, name); }
    QListWidget* list() const { return w<QListWidget>("ListBox1"); }
    QPushButton* play() const { return w<QPushButton>("playButton"); }
    QSlider* volume() const { return w<QSlider>("TrackBar1"); }
    QSlider* timeBar() const { return w<QSlider>("timeBar2"); }
    QLabel* elapsed() const { return w<QLabel>("elapsedTime"); }
    // isEnabledTo with the parent reads the widget's own enabled flag and ignores a disabled
    // enclosing panel, so tests can tell which controls the dialog itself switched off.
    bool ownEnabled(const QWidget* widget) const { return widget->isEnabledTo(widget->parentWidget()); }

    void press(int row)
    {
        QListWidget* l = list();
        // A negative row picks a point 5 px from the left and 3 px above the bottom of the
        // viewport, clear of the items of a short or empty list; any other row uses the centre of
        // that row's item.
        const QPoint at = row < 0 ? QPoint(5, l->viewport()->height() - 3) : l->visualItemRect(l->item(row)).center();
        // Press and release go to the viewport, where the list takes mouse input, so selection
        // follows the same path as an operator's click.
        QTest::mousePress(l->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(l->viewport(), Qt::LeftButton, {}, at);
    }
    // The list of the usual folder, and its first line playing.
    void playFirst()
    {
        dlg->playerReport("V?LIST?a|b.avi?c.mp3");
        press(0);
        // Row 0 must be pressed first, because Play stays disabled until a press selects a row.
        play()->click();
    }
    // Clears the recorded link writes so the next comparison sees only what the following action
    // sent.
    void clearWrites() { link->writes.clear(); }
};

} // namespace

class TestAvPlayer : public QObject
{
    Q_OBJECT

private slots:
    void listAndPlayCarryBlanksAsBars()
    {
        Player f;
        QCOMPARE(f.w<QLineEdit>("fileListDir")->text(), QString("C:\\My Videos"));
        QVERIFY(!f.play()->isEnabled());
        f.w<QPushButton>("fileList")->click();
        // The blank in the folder goes out as a bar: "C:\My Videos" becomes "C:\My|Videos".
        QCOMPARE(f.link->writtenTexts(), QStringList{"B?LIST?C:\\My|Videos"});
        QCOMPARE(f.dlg->statusText(), QString("Waiting for Audio/Video List"));

        // The trailing '?' adds no empty entry, so two items remain, and the bar in "a|b.avi" is
        // shown as a blank.
        f.dlg->playerReport("V?LIST?a|b.avi?c.mp3?");
        QCOMPARE(f.list()->count(), 2);
        QCOMPARE(f.list()->item(0)->text(), QString("a b.avi"));
        QCOMPARE(f.dlg->statusText(), QString("A/V list"));

        f.press(0);
        QCOMPARE(f.dlg->selectedIndex(), 0);
        QVERIFY(f.play()->isEnabled() && f.volume()->isEnabled() && f.elapsed()->isEnabled());
        QCOMPARE(f.play()->text(), QString("Play"));

        f.clearWrites();
        f.play()->click();
        // The command joins the folder, blank kept, a backslash and the file name with its bar.
        // The status shows the name with a blank, and the log line repeats the command as sent.
        QCOMPARE(f.link->writtenTexts(), QStringList{"B?PLAY?C:\\My Videos\\a|b.avi"});
        QCOMPARE(f.dlg->statusText(), QString("Playing C:\\My Videos\\a b.avi"));
        QCOMPARE(f.play()->text(), QString("Pause"));
        QVERIFY(f.w<QPushButton>("stopButton")->isEnabled());
        QVERIFY(f.logText().endsWith(" : B?PLAY?C:\\My Videos\\a|b.avi\r\n"));
    }

    void listRequestNeedsStreamAndCall_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<bool>("call");
        QTest::newRow("no stream") << false << true;
        QTest::newRow("no call") << true << false;
    }
    void listRequestNeedsStreamAndCall()
    {
        QFETCH(bool, stream);
        QFETCH(bool, call);
        Player f(stream, call);
        f.w<QPushButton>("fileList")->click();
        // Without either the stream or the call nothing is written, yet the status still changes
        // to waiting.
        QVERIFY(f.link->writes.isEmpty());
        QCOMPARE(f.dlg->statusText(), QString("Waiting for Audio/Video List"));
    }

    void volumeBarSendsTensOfPercent()
    {
        Player f;
        // The volume bar runs in tens of percent, so 7 is sent as 70.
        f.volume()->setValue(7);
        QCOMPARE(f.link->writtenTexts(), QStringList{"B?VOL?70"});
    }

    void pauseSeekResume()
    {
        Player f;
        f.playFirst();
        f.clearWrites();
        f.play()->click();
        QCOMPARE(f.link->writtenTexts(), QStringList{"B?PAUSE"});
        QCOMPARE(f.play()->text(), QString("Resume"));
        // While paused the volume bar is off and the time bar is on for seeking; resuming swaps
        // them back.
        QVERIFY(!f.ownEnabled(f.volume()));
        QVERIFY(f.ownEnabled(f.timeBar()));

        f.timeBar()->setMaximum(300);
        // Moving the bar to 125 of 300 while paused makes the resume send POS first and remember
        // 125 as the seek position.
        f.timeBar()->setValue(125);
        f.clearWrites();
        f.play()->click();
        QCOMPARE(f.link->writtenTexts(), (QStringList{"B?POS?125", "B?RESUME"}));
        QCOMPARE(f.state.playerSeekPosition, 125);
        QCOMPARE(f.play()->text(), QString("Pause"));
        QVERIFY(f.ownEnabled(f.volume()));
        QVERIFY(!f.ownEnabled(f.timeBar()));
        QVERIFY(f.logText().contains(" : B?PAUSE\r\n"));
        QVERIFY(f.logText().contains(" : B?RESUME\r\n"));
        // POS is written to the link but not to the log, unlike PAUSE and RESUME.
        QVERIFY(!f.logText().contains("B?POS?"));
    }

    void stopReturnsToIdle()
    {
        Player f;
        f.playFirst();
        f.clearWrites();
        f.w<QPushButton>("stopButton")->click();
        // Stop is sent as a bare command and logged, and the dialog goes back to Play with the
        // volume bar and the stop button off.
        QCOMPARE(f.link->writtenTexts(), QStringList{"B?STOP"});
        QVERIFY(f.logText().endsWith(" : B?STOP\r\n"));
        QCOMPARE(f.play()->text(), QString("Play"));
        QVERIFY(!f.ownEnabled(f.volume()));
        QVERIFY(!f.w<QPushButton>("stopButton")->isEnabled());
    }

    void folderIsStoredOnlyAfterAClickInIt()
    {
        Player f;
        f.w<QLineEdit>("fileListDir")->setText("D:\\Clips");
        f.w<QPushButton>("fileList")->click();
        // Typing alone stores nothing: after a list request, both the state and the settings file
        // keep the old folder.
        QCOMPARE(f.state.videoPath, QString("C:\\My Videos"));
        QVERIFY(f.dir.read("Settings.ini").contains("videoPath:C:\\My Videos"));

        // A click stores the folder even when its text is unchanged.
        f.w<QLineEdit>("fileListDir")->setText("C:\\My Videos");
        // The click in the folder field makes the next list request store whatever text the field
        // then holds. The stored line ends in CR LF.
        QTest::mouseClick(f.w<QLineEdit>("fileListDir"), Qt::LeftButton);
        f.w<QLineEdit>("fileListDir")->setText("D:\\Clips");
        f.w<QPushButton>("fileList")->click();
        QCOMPARE(f.state.videoPath, QString("D:\\Clips"));
        QVERIFY(f.dir.read("Settings.ini").contains("videoPath:D:\\Clips\r\n"));
    }

    // As in the settings dialog: without its settings the program cannot go on.
    void failedReReadEndsTheProgram()
    {
        Player f;
        QList<int> exits;
        // The exit hook records the code instead of ending the test process.
        f.dlg->setProgramExit([&](int code) { exits << code; });
        QVERIFY(QFile::remove("Settings.ini"));
        // A directory under the settings name makes both the write and the following re-read fail.
        QVERIFY(QDir().mkdir("Settings.ini")); // neither written nor read
        QTest::mouseClick(f.w<QLineEdit>("fileListDir"), Qt::LeftButton);
        f.w<QPushButton>("fileList")->click();
        // The write failure is reported first and the missing file second, captioned Error. The
        // exit hook then gets 1, and no list request is made, so the status stays empty.
        QCOMPARE(f.boxes.texts(), (QStringList{"Error writing to setting file", "Settings.ini file not found"}));
        QCOMPARE(f.boxes.boxes[1].caption, QString("Error"));
        QCOMPARE(exits, QList<int>{1});
        QVERIFY(f.dlg->statusText().isEmpty());
    }

    void choosingThePlayingFileOffersPause()
    {
        Player f;
        f.playFirst();
        f.press(1);
        QCOMPARE(f.play()->text(), QString("Play"));
        // A folder differing only in letter case still matches the playing path, so row 0 offers
        // Pause again.
        f.w<QLineEdit>("fileListDir")->setText("c:\\MY VIDEOS");
        f.press(0);
        QCOMPARE(f.play()->text(), QString("Pause"));
    }

    void pressInAnEmptyListDoesNothing()
    {
        Player f;
        // With no list loaded the press hits no item: nothing is selected, and Play and Panel1
        // stay off.
        f.press(-1);
        QCOMPARE(f.dlg->selectedIndex(), -1);
        QVERIFY(!f.play()->isEnabled());
        QVERIFY(!f.w<QWidget>("Panel1")->isEnabled());
    }

    void positionReportMovesTheBarOnlyNearTheSeek_data()
    {
        QTest::addColumn<int>("seek");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("caption");

        // The bar follows a report only while playing and when the reported second is less than 5
        // away from the last seek. So 4 from 0 and 123 from 120 move it, while 5 from 0 and 3 from
        // 120 leave it at 0.
        QTest::newRow("playing, near start")
            << 0 << false << "V?POSITION?4:300" << 4 << "Elapsed Time 00:00:04/00:05:00";
        QTest::newRow("playing, 5 away") << 0 << false << "V?POSITION?5:300" << 0 << "Elapsed Time 00:00:05/00:05:00";
        QTest::newRow("after a seek") << 120 << false << "V?POSITION?123:300" << 123
                                      << "Elapsed Time 00:02:03/00:05:00";
        QTest::newRow("stale report after a seek")
            << 120 << false << "V?POSITION?3:300" << 0 << "Elapsed Time 00:00:03/00:05:00";
        // While paused the bar belongs to the operator, so even a close report leaves it where it
        // is.
        QTest::newRow("paused: operator's bar")
            << 0 << true << "V?POSITION?2:300" << 0 << "Elapsed Time 00:00:02/00:05:00";
    }
    void positionReportMovesTheBarOnlyNearTheSeek()
    {
        QFETCH(int, seek);
        QFETCH(bool, paused);
        QFETCH(QString, report);
        QFETCH(int, bar);
        QFETCH(QString, caption);

        Player f;
        f.playFirst();
        if (paused)
            f.play()->click();
        // Set directly, so each row starts from its own seek position rather than one produced by
        // a resume.
        f.state.playerSeekPosition = seek;
        // Turned off so the check below shows that a position report enables stop again.
        f.w<QPushButton>("stopButton")->setEnabled(false);
        f.dlg->playerReport(report);

        QCOMPARE(f.timeBar()->maximum(), 300);
        QCOMPARE(f.timeBar()->value(), bar);
        QCOMPARE(f.elapsed()->text(), caption);
        QVERIFY(f.w<QPushButton>("stopButton")->isEnabled());
        const int panelWidth = f.w<QWidget>("Panel1")->width();
        // The caption is re-centred in Panel1 after its text changes. Its x is half the spare
        // width rounded by roundEven; for a 100 px panel and a 40 px label that is 30.
        QCOMPARE(f.elapsed()->x(), roundEven((panelWidth - f.elapsed()->width()) / 2.0));
    }

    void endOfMediaReturnsToPlay()
    {
        Player f;
        f.playFirst();
        // A bare STOP report means the media ended: the caption says so and the controls return to
        // the idle Play state.
        f.dlg->playerReport("V?STOP");
        QCOMPARE(f.elapsed()->text(), QString("End of media reached"));
        QCOMPARE(f.play()->text(), QString("Play"));
        QVERIFY(!f.w<QPushButton>("stopButton")->isEnabled());
    }

    void comingBackFromAnotherWindowResetsToIdle()
    {
        Player f;
        f.playFirst();
        // Changed directly in state so the check below shows that reactivation reloads the folder
        // field from it.
        f.state.videoPath = "E:\\Other";
        QWidget other;
        other.show();
        // Activating another window and then the dialog again is what triggers the reset to idle.
        QApplication::setActiveWindow(&other);
        QApplication::setActiveWindow(f.dlg.get());
        QCOMPARE(f.play()->text(), QString("Play"));
        QVERIFY(!f.play()->isEnabled());
        QVERIFY(!f.w<QPushButton>("stopButton")->isEnabled());
        QCOMPARE(f.w<QLineEdit>("fileListDir")->text(), QString("E:\\Other"));
        QCOMPARE(f.elapsed()->text(), QString("00:00:00/00:00:00s"));
    }

    void volumeReport_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("bar");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("sent");

        // A report of 1 is full volume and sets the bar to 10, which the bar echoes as 100
        // percent. Out-of-range values end at 0 or 10, even one too large for a 32-bit integer.
        // Text that is not a whole number, or no value at all, leaves the bar at 1, turns it off
        // and sends nothing.
        QTest::newRow("one is full") << "V?VOL?1" << 10 << true << QStringList{"B?VOL?100"};
        QTest::newRow("zero") << "V?VOL?0" << 0 << true << QStringList{"B?VOL?0"};
        QTest::newRow("above range") << "V?VOL?250" << 10 << true << QStringList{"B?VOL?100"};
        QTest::newRow("huge") << "V?VOL?99999999999" << 10 << true << QStringList{"B?VOL?100"};
        QTest::newRow("below range") << "V?VOL?-5" << 0 << true << QStringList{"B?VOL?0"};
        QTest::newRow("not a number") << "V?VOL?loud" << 1 << false << QStringList();
        QTest::newRow("fraction") << "V?VOL?0.5" << 1 << false << QStringList();
        QTest::newRow("missing") << "V?VOL" << 1 << false << QStringList();
    }
    void volumeReport()
    {
        QFETCH(QString, report);
        QFETCH(int, bar);
        QFETCH(bool, enabled);
        QFETCH(QStringList, sent);

        Player f;
        f.dlg->playerReport(report);
        QCOMPARE(f.volume()->value(), bar);
        QCOMPARE(f.ownEnabled(f.volume()), enabled);
        // A valid report moves the bar, and moving it makes the bar send its own VOL command.
        QCOMPARE(f.link->writtenTexts(), sent);
    }
};

QTEST_MAIN(TestAvPlayer)
#include "tst_avplayer.moc"
