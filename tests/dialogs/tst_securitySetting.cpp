/*
 * Tests the security-settings dialog: how it reads the robot's reply, how its boxes enable one
 * another, and what OK, Cancel and the save and e-mail buttons send. The reply is a run of pieces
 * between percent signs. Actions come as key:value, the name list and IM names as colon-separated
 * names, and schedule rows as on:Day:start:duration. SecurityDialog stores a reply in the shared
 * state and shows the dialog, which reads it again at each opening. Helpers then query boxes and
 * lists by object name, and sends are compared through the fixture's link.
 */
#include "SettingsFixture.h"
#include "dialogs/securitySetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

// The text OK sends when nothing is set: ten action flags as False, an empty call name and IM
// names, then all seven days off, Monday to Sunday, as 0:Day:0:0. It ends without a percent sign.
const QString nothingSet = QStringLiteral(
    "%scanning:False%listen:False%motionDetection:False%tracking:False%sendSkypeIM:False%startSkypeCall:False"
    "%take_Images:False%record_Sound:False%sendEmail:False%checkScheduler:False%skypeCallName:%SkypeIMName:"
    "%0:Monday:0:0%0:Tuesday:0:0%0:Wednesday:0:0%0:Thursday:0:0%0:Friday:0:0%0:Saturday:0:0%0:Sunday:0:0");

struct SecurityDialog : SettingsFixture
{
    // Declared after the base fixture's members, so state, boxes, sender and log exist before the
    // dialog is built from them.
    TOKRightDlg1 dlg{state, boxes, sender, log};

    using SettingsFixture::SettingsFixture;

    template <class T> T* w(const char* name) const { return control<T>(dlg, name); }
    QCheckBox* box(const char* name) const { return w<QCheckBox>(name); }
    bool on(const char* name) const { return box(name)->isChecked(); }
    bool enabled(const char* name) const { return w<QWidget>(name)->isEnabled(); }

    void open(const QString& reply)
    {
        // The reply is stored before show, and every later opening reads whatever is stored at
        // that moment.
        state.securitySettingsReply = reply;
        dlg.show();
    }
    QStringList lines(const char* list) const
    {
        QStringList result;
        for (int i = 0; i < w<QListWidget>(list)->count(); ++i)
            result << w<QListWidget>(list)->item(i)->text();
        return result;
    }
    QStringList selected(const char* list) const
    {
        QStringList result;
        // Returns only the items whose selection flag is set, in list order.
        for (int i = 0; i < w<QListWidget>(list)->count(); ++i)
            if (w<QListWidget>(list)->item(i)->isSelected())
                result << w<QListWidget>(list)->item(i)->text();
        return result;
    }
};

} // namespace

class TestSecuritySetting : public QObject
{
    Q_OBJECT

private slots:
    void readsActionPieces_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QStringList>("disabled");
        // With nothing read, the mail button and both name lists are disabled. The rows below add
        // to this base.
        const QStringList startDisabled{"sendEmailBtn", "ListBox1", "ListBox2"};
        QTest::newRow("listen off disables record")
            << "%scanning:True%listen:False%" << QStringList{"scanning"} << startDisabled + QStringList{"recordSound"};
        // Only a piece with a percent sign on each side is read. %a%b reads a but not b, and %a
        // alone reads nothing.
        QTest::newRow("last piece unread without final %")
            << "%scanning:True%listen:False" << QStringList{"scanning"} << startDisabled;
        QTest::newRow("fewer than three pieces") << "%scanning:True" << QStringList{} << startDisabled;
        // Only the exact value True checks a box. listen:TRUE counts as False and so disables
        // recordSound.
        QTest::newRow("lower-case true is off")
            << "%scanning:true%listen:TRUE%" << QStringList{} << startDisabled + QStringList{"recordSound"};
        // Keys are matched case-sensitively, so Scanning and take_Images are not recognised,
        // although OK writes take_Images.
        QTest::newRow("key case matters") << "%Scanning:True%take_Images:True%" << QStringList{} << startDisabled;
        // A piece starting with # and a piece as short as x are skipped without a box, and the
        // later valid piece is still read.
        QTest::newRow("comments and short pieces")
            << "%#listen:True%x%%tracking:True%" << QStringList{"tracking"} << startDisabled;
        // takePhoto enables sendEmail, and a checked sendEmail enables its button, which leaves
        // only the lists disabled.
        QTest::newRow("take images enables e-mail")
            << "%take_images:True%sendEmail:True%" << QStringList{"takePhoto", "sendEmail"}
            << QStringList{"ListBox1", "ListBox2"};
        QTest::newRow("take images off disables e-mail")
            << "%take_images:False%" << QStringList{} << startDisabled + QStringList{"sendEmail"};
        QTest::newRow("IM and call enable lists")
            << "%sendSkypeIM:True%startSkypeCall:True%record_sound:True%checkScheduler:True%"
            << QStringList{"recordSound", "sendIM", "skypeSession", "checkScheduler"} << QStringList{"sendEmailBtn"};
        // motionDetection:False with no other detector checked disables takePhoto.
        QTest::newRow("motion off with no detector disables photo")
            << "%motionDetection:False%" << QStringList{} << startDisabled + QStringList{"takePhoto"};
    }
    void readsActionPieces()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, checked);
        QFETCH(QStringList, disabled);
        SecurityDialog f;
        f.open(reply);
        const char* boxes[] = {"scanning",  "motionDetect", "listening", "tracking",     "recordSound",
                               "takePhoto", "sendEmail",    "sendIM",    "skypeSession", "checkScheduler"};
        QStringList actualChecked;
        for (const char* name : boxes)
            if (f.on(name))
                actualChecked << name;
        QCOMPARE(actualChecked, checked);
        const char* dependents[] = {"recordSound", "takePhoto", "sendEmail", "sendEmailBtn", "ListBox1", "ListBox2"};
        QStringList actualDisabled;
        for (const char* name : dependents)
            if (!f.enabled(name))
                actualDisabled << name;
        // Both lists are sorted, so the order of the dependents array need not match the data.
        std::sort(actualDisabled.begin(), actualDisabled.end());
        std::sort(disabled.begin(), disabled.end());
        QCOMPARE(actualDisabled, disabled);
        // No row may raise a warning box.
        QVERIFY(f.boxes.boxes.isEmpty());
    }

    void lowerCaseTrueUnchecksACheckedBox()
    {
        SecurityDialog f;
        f.open("%scanning:True%");
        f.dlg.CancelBtnClick();
        QVERIFY(f.on("scanning"));
        // Reopening with lower-case true clears the box the first reading checked, and the
        // dialog's flags follow.
        f.open("%scanning:true%");
        QVERIFY(!f.on("scanning"));
        QVERIFY(!f.dlg.flags().scanning);
    }

    void pieceWithoutColonWarnsAndReadingGoesOn()
    {
        SecurityDialog f;
        f.open("%bad%scanning:True%worse%");
        // One box per reading, however many pieces are bad.
        QCOMPARE(f.boxes.texts(), QStringList({"Bad Entry in settings file"}));
        QCOMPARE(f.boxes.boxes.first().caption, QString("Error"));
        QVERIFY(f.on("scanning"));
        // Neither bad piece counts as an entry; only scanning:True does.
        QCOMPARE(f.dlg.entryCount(), 1);
    }

    void imNamesAreSelectedOnlyAfterTheList_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("names");
        // Names are selected only if the list is already filled when the IM names are read, but
        // the names are stored either way. Matching ignores case, carol has no line to select, and
        // a trailing colon adds no empty name.
        QTest::newRow("list first") << "%skypeList:alice:bob%SkypeIMName:bob%" << QStringList{"bob"}
                                    << QStringList{"bob"};
        QTest::newRow("names first") << "%SkypeIMName:bob%skypeList:alice:bob%" << QStringList{} << QStringList{"bob"};
        QTest::newRow("case ignored") << "%skypeList:alice:bob%SkypeIMName:ALICE:Bob:carol%"
                                      << QStringList{"alice", "bob"} << QStringList{"ALICE", "Bob", "carol"};
        QTest::newRow("trailing colon adds no name")
            << "%skypeList:alice:bob:%SkypeIMName:bob:%" << QStringList{"bob"} << QStringList{"bob"};
    }
    void imNamesAreSelectedOnlyAfterTheList()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, names);
        SecurityDialog f;
        f.open(reply);
        QCOMPARE(f.lines("ListBox1"), QStringList({"alice", "bob"}));
        QCOMPARE(f.lines("ListBox2"), QStringList({"alice", "bob"}));
        QCOMPARE(f.selected("ListBox1"), selected);
        QCOMPARE(f.dlg.skypeIMNames(), names);
        // The call list is never selected from the IM names.
        QVERIFY(f.selected("ListBox2").isEmpty());
    }

    void eachOpeningRefillsTheLists()
    {
        SecurityDialog f;
        f.open("%skypeList:alice:bob%");
        f.dlg.CancelBtnClick();
        // The second reading replaces the first list instead of adding to it.
        f.open("%skypeList:carol%");
        QCOMPARE(f.lines("ListBox1"), QStringList({"carol"}));
        QCOMPARE(f.lines("ListBox2"), QStringList({"carol"}));
    }

    void schedulePieces_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("duration");
        QTest::addColumn<bool>("loggedBad");
        // -1:Sunday:8:2 turns the Sunday row on with start 08:00 and duration 02 h. A first field
        // of 0 leaves the row off.
        QTest::newRow("day on") << "%-1:Sunday:8:2%" << true << "08:00"
                                << "02 h" << false;
        QTest::newRow("day off") << "%0:Sunday:8:2%" << false << "00:00"
                                 << "00 h" << false;
        QTest::newRow("edges") << "%-1:Sunday:23:0%" << true << "23:00"
                               << "00 h" << false;
        // Day names are case-sensitive, and an unknown day is ignored without a log line, unlike
        // bad numbers.
        QTest::newRow("unknown day") << "%-1:sunday:8:2%" << false << "00:00"
                                     << "00 h" << false;
        QTest::newRow("start not a number") << "%-1:Sunday:eight:2%" << false << "00:00"
                                            << "00 h" << true;
        // Start must be a number from 0 to 23, duration a number of zero or more, and all four
        // fields present. Otherwise the piece is logged and ignored.
        QTest::newRow("start past 23") << "%-1:Sunday:24:2%" << false << "00:00"
                                       << "00 h" << true;
        QTest::newRow("negative duration") << "%-1:Sunday:8:-1%" << false << "00:00"
                                           << "00 h" << true;
        QTest::newRow("missing duration") << "%-1:Sunday:8%" << false << "00:00"
                                          << "00 h" << true;
        // A later bad piece for the same day leaves the earlier good values in place.
        QTest::newRow("bad piece keeps earlier good one") << "%-1:Sunday:8:2%-1:Sunday:30:1%" << true << "08:00"
                                                          << "02 h" << true;
    }
    void schedulePieces()
    {
        QFETCH(QString, reply);
        QFETCH(bool, checked);
        QFETCH(QString, start);
        QFETCH(QString, duration);
        QFETCH(bool, loggedBad);
        SecurityDialog f;
        f.open(reply);
        // CheckBox8 is the Sunday row's box; its day6, combo6 and dur6 controls are enabled
        // exactly when it is checked.
        QCOMPARE(f.on("CheckBox8"), checked);
        QCOMPARE(f.enabled("day6"), checked);
        QCOMPARE(f.enabled("combo6"), checked);
        QCOMPARE(f.enabled("dur6"), checked);
        QCOMPARE(f.w<QComboBox>("combo6")->currentText(), start);
        QCOMPARE(f.w<QComboBox>("dur6")->currentText(), duration);
        QCOMPARE(f.logText().contains("Bad schedule entry in settings, ignored: -1:Sunday"), loggedBad);
        // The Monday row's box is never touched by a Sunday piece.
        QVERIFY(!f.on("CheckBox1"));
    }

    void tooManyEntriesAreIgnoredAndLogged()
    {
        SecurityDialog f;
        QString reply;
        // maxEntries valid pieces fill the table, so both pieces after them are logged as too many
        // and not applied.
        for (int i = 0; i < TOKRightDlg1::maxEntries; ++i)
            reply += "%tracking:False";
        reply += "%scanning:True%-1:Monday:5:5%";
        f.open(reply);
        QCOMPARE(f.dlg.entryCount(), TOKRightDlg1::maxEntries);
        QVERIFY(!f.on("scanning"));
        QVERIFY(!f.on("CheckBox1"));
        QVERIFY(f.logText().contains("Too many entries in settings, ignored: scanning:True"));
        QVERIFY(f.logText().contains("Too many entries in settings, ignored: -1:Monday:5:5"));
    }

    void okWithNothingSetSendsTheFullText()
    {
        SecurityDialog f;
        // A lone % holds no pieces, so every control keeps its starting state.
        f.open("%");
        f.w<QPushButton>("OKBtn")->click();
        QCOMPARE(f.link->writtenTexts(), QStringList{nothingSet});
        // OK also stores the sent text as the current reply and closes the dialog.
        QCOMPARE(f.state.securitySettingsReply, nothingSet);
        QVERIFY(!f.dlg.isVisible());
    }

    void okSendsWhatWasReadBackWithCapitalKeys()
    {
        SecurityDialog f;
        // The output differs from the input in both order and key case. OK writes a fixed order,
        // with capitals in take_Images and record_Sound, and drops the name list. Each IM name is
        // followed by a colon, and all seven days are written Monday to Sunday, unset days off.
        f.open("%scanning:True%listen:True%motionDetection:True%tracking:True%sendSkypeIM:True"
               "%startSkypeCall:True%take_images:True%record_sound:True%sendEmail:True%checkScheduler:True"
               "%skypeCallName:carol%skypeList:alice:bob%SkypeIMName:bob:alice%-1:Wednesday:7:3%-1:Sunday:22:1%");
        f.dlg.OKBtnClick();
        QCOMPARE(f.link->writtenTexts(),
                 QStringList{"%scanning:True%listen:True%motionDetection:True%tracking:True%sendSkypeIM:True"
                             "%startSkypeCall:True%take_Images:True%record_Sound:True%sendEmail:True"
                             "%checkScheduler:True%skypeCallName:carol%SkypeIMName:bob:alice:"
                             "%0:Monday:0:0%0:Tuesday:0:0%-1:Wednesday:7:3%0:Thursday:0:0%0:Friday:0:0"
                             "%0:Saturday:0:0%-1:Sunday:22:1"});
    }

    void okSendsOnlyWithStreamAndCall_data()
    {
        QTest::addColumn<bool>("stream");
        QTest::addColumn<bool>("call");
        QTest::newRow("both") << true << true;
        QTest::newRow("no call") << true << false;
        QTest::newRow("no stream") << false << true;
    }
    void okSendsOnlyWithStreamAndCall()
    {
        QFETCH(bool, stream);
        QFETCH(bool, call);
        // The two arguments say whether a stream and a call are present. OK writes only when both
        // are, yet always closes without a box and stores the text.
        SecurityDialog f(stream, call);
        f.open("%scanning:True%");
        f.dlg.OKBtnClick();
        QCOMPARE(f.link->writes.size(), stream && call ? 1 : 0);
        QVERIFY(!f.dlg.isVisible());
        QVERIFY(f.boxes.boxes.isEmpty());
        QVERIFY(f.state.securitySettingsReply.startsWith("%scanning:True%listen:False"));
    }

    void failedSendKeepsTheDialogOpen()
    {
        SecurityDialog f;
        f.open("%");
        // The write throws, the exception leaves OKBtnClick and the dialog is still visible, so
        // hiding happens only after a send that returns.
        f.link->failing.insert("write");
        QVERIFY_EXCEPTION_THROWN(f.dlg.OKBtnClick(), ELinkError);
        QVERIFY(f.dlg.isVisible());
    }

    void saveScheduleAppendsWithoutSending()
    {
        SecurityDialog f;
        f.open("%");
        // The reply is replaced with a marker, so the test sees Button1 append the seven schedule
        // pieces after it.
        f.state.securitySettingsReply = "X";
        f.box("CheckBox2")->click();
        // Index 6 in the Tuesday row's start list gives start 6, written as -1:Tuesday:6:0 with
        // duration 0.
        f.w<QComboBox>("combo1")->setCurrentIndex(6);
        f.w<QPushButton>("Button1")->click();
        QCOMPARE(f.state.securitySettingsReply,
                 QString("X%0:Monday:0:0%-1:Tuesday:6:0%0:Wednesday:0:0%0:Thursday:0:0%0:Friday:0:0%0:Saturday:0:0"
                         "%0:Sunday:0:0"));
        QVERIFY(f.link->writes.isEmpty());
    }

    void closingUnchecksOnlyTheRows()
    {
        SecurityDialog f;
        f.open("%scanning:True%skypeCallName:bob%-1:Monday:9:1%");
        QVERIFY(f.on("CheckBox1"));
        // Cancel hides the dialog and unchecks and disables the schedule rows, but keeps the
        // action boxes and the call name.
        f.dlg.CancelBtnClick();
        QVERIFY(!f.dlg.isVisible());
        QVERIFY(!f.on("CheckBox1"));
        QVERIFY(!f.enabled("day0") && !f.enabled("combo0") && !f.enabled("dur0"));
        QVERIFY(f.on("scanning"));
        QCOMPARE(f.dlg.skypeCallName(), QString("bob"));
        // Reopening with a reply holding no pieces leaves scanning checked and the row off.
        f.open("%");
        QVERIFY(!f.on("CheckBox1"));
        QVERIFY(f.on("scanning"));
    }

    void dependentBoxes()
    {
        SecurityDialog f;
        f.open("%");
        // Take Photo follows the three detectors; disabling never unchecks.
        f.box("takePhoto")->click();
        f.box("sendEmail")->click();
        QVERIFY(f.enabled("sendEmailBtn"));
        // Unchecking takePhoto disables sendEmail but leaves it checked, its button enabled and
        // its flag set.
        f.box("takePhoto")->click();
        QVERIFY(!f.enabled("sendEmail"));
        QVERIFY(f.on("sendEmail"));
        QVERIFY(f.enabled("sendEmailBtn"));
        QVERIFY(f.dlg.flags().sendEmail);

        // takePhoto stays enabled while any of scanning, tracking and motionDetect is checked.
        // After scanning goes off tracking still holds it, and tracking going off disables it.
        f.box("scanning")->click();
        f.box("tracking")->click();
        f.box("scanning")->click();
        QVERIFY(f.enabled("takePhoto"));
        f.box("tracking")->click();
        QVERIFY(!f.enabled("takePhoto"));
        f.box("motionDetect")->click();
        QVERIFY(f.enabled("takePhoto"));

        f.box("listening")->click();
        QVERIFY(f.enabled("recordSound"));
        f.box("recordSound")->click();
        f.box("listening")->click();
        QVERIFY(!f.enabled("recordSound"));
        QVERIFY(f.dlg.flags().recordSound);

        // The IM box enables only ListBox1; the call box enables ListBox2.
        f.box("sendIM")->click();
        QVERIFY(f.enabled("ListBox1"));
        QVERIFY(!f.enabled("ListBox2"));
        f.box("skypeSession")->click();
        QVERIFY(f.enabled("ListBox2"));

        // CheckBox4 enables the day2 row and no other.
        f.box("CheckBox4")->click();
        QVERIFY(f.enabled("day2") && f.enabled("combo2") && f.enabled("dur2"));
        QVERIFY(!f.enabled("day3"));
    }

    void operatorPicksNamesInTheLists()
    {
        SecurityDialog f;
        f.open("%sendSkypeIM:True%startSkypeCall:True%skypeList:alice:bob:carol%SkypeIMName:carol%");
        // Selecting alice adds to the imported carol, and the names come back in list order.
        f.w<QListWidget>("ListBox1")->item(0)->setSelected(true);
        QCOMPARE(f.dlg.skypeIMNames(), QStringList({"alice", "carol"}));
        f.w<QListWidget>("ListBox2")->setCurrentRow(1);
        QCOMPARE(f.dlg.skypeCallName(), QString("bob"));
        // Choosing row 1 of the call list logs the selection, followed by an empty log entry.
        QVERIFY(f.logText().contains(" : Selected for Calling bob\r\n14:03:07.123 : \r\n"));
        f.dlg.OKBtnClick();
        // The picks are what OK sends, with each IM name followed by a colon.
        QVERIFY(f.link->writtenTexts().value(0).contains("%skypeCallName:bob%SkypeIMName:alice:carol:%0:Monday"));
    }

    void importIsLogged()
    {
        SecurityDialog f;
        f.open("%skypeList:alice%SkypeIMName:alice%");
        const QString log = f.logText();
        // A reading logs the whole reply, each piece, the key and each value, and every IM name
        // taken from it.
        for (const char* line : {" : %skypeList:alice%SkypeIMName:alice%\r\n", " : skypeList:alice\r\n",
                                 " : skypeList\r\n", " : alice\r\n", " : IM name from import settings alice\r\n"})
            QVERIFY2(log.contains(line), line);
    }

    void emailButtonAsksForTheEmailSettings()
    {
        SecurityDialog with;
        // With stream and call present, the e-mail button asks the robot for the e-mail settings.
        // With no stream nothing is written, even though a call is present.
        with.dlg.sendEmailBtnClick();
        QCOMPARE(with.link->writtenTexts(), QStringList{"EMAILSETTING"});
        SecurityDialog without(false, true);
        without.dlg.sendEmailBtnClick();
        QVERIFY(without.link->writes.isEmpty());
    }

    void captions()
    {
        SecurityDialog f;
        QCOMPARE(f.dlg.windowTitle(), QString("Dialog"));
        // Captions keep their leading and doubled blanks exactly.
        QCOMPARE(f.box("scanning")->text(), QString("   Scanning"));
        QCOMPARE(f.w<QLabel>("Label4")->text(), QString("Select  Actions "));
        f.open("%");
        QCOMPARE(f.w<QLabel>("Label2")->text(), QString("Select Users for\nIM notification"));
        // The duration lists run from 00 h to 23 h, so item 23 of dur3 reads 23 h after opening.
        QCOMPARE(f.w<QComboBox>("dur3")->itemText(23), QString("23 h"));
        QVERIFY(!f.dlg.isModal());
    }
};

QTEST_MAIN(TestSecuritySetting)
#include "tst_securitySetting.moc"
