/*
 * Tests RobotList's reading, rewriting and editing of velmorabot.ini against a file in a temporary
 * working directory. Fixture builds the shared state, a message box recorder, the list and login
 * widgets and the add dialog, and wires RobotList to them with an exit callback that only records
 * its code. A typical test loads a file through load, drives RobotList through its click and key
 * handlers, then checks the file through fileLines, the ControllerState fields, the list widget
 * and the recorded boxes. Add-dialog tests queue the dialog's actions on a zero-delay timer before
 * calling addBotNameClick.
 */
#include "FileSizeLimit.h"
#include "files/RobotList.h"
#include "files/addBot.h"
#include "core/ControllerState.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {
// Builds a robot line of seven comma-separated fields, the last two being the default camera and
// mast memories; bot("A", "ua", "pa") gives "A,appA,skyA,ua,pa,30:30:30:30:30:30,0:0:0".
QByteArray bot(const QByteArray& name, const QByteArray& user = {}, const QByteArray& password = {})
{
    return name + ",app" + name + ",sky" + name + "," + user + "," + password + ",30:30:30:30:30:30,0:0:0";
}

// Members are constructed in declaration order, so the state, recorder and widgets exist before
// dialog and robots take references to them.
struct Fixture
{
    TempWorkDir dir;
    ControllerState state;
    MessageBoxRecorder boxes;
    QListWidget list;
    QLineEdit user;
    QLineEdit password;
    QCheckBox remember;
    QList<int> exits;
    TOKHelpBottomDlg dialog{boxes};
    // Recording exit codes keeps a failing load from ending the test process, and lets tests check
    // that no exit was asked for.
    RobotList robots{state, boxes, RobotList::Widgets{&list, &user, &password, &remember},
                     [this](int code) { exits << code; }};

    Fixture()
    {
        // Start from the prompt texts, which the credential and prompt-clearing tests expect to be
        // kept or cleared.
        user.setText("Username");
        password.setText("********");
        robots.setAddDialog(&dialog);
    }
    bool load(const QByteArray& content)
    {
        dir.write("velmorabot.ini", content);
        // Returns loadVelmorabot's own result, which is false when the file is missing.
        return robots.loadVelmorabot();
    }
    // The file's lines; every line must end in CR LF.
    QList<QByteArray> fileLines() const
    {
        QByteArray content = dir.read("velmorabot.ini");
        // A single marker element makes any comparison fail and shows the raw content; "a\r\nb\n"
        // has one CR LF against two LFs and is rejected.
        if (!content.endsWith("\r\n") || content.count("\r\n") != content.count('\n'))
            return {"not CR LF: " + content};
        // Dropping the final CR LF keeps split from adding an empty last element.
        content.chop(2);
        return content.replace("\r\n", "\n").split('\n');
    }
    // Runs the add dialog; the action fills it in and closes it while it is shown.
    void addRobot(const std::function<void()>& action)
    {
        // The zero-delay timer fires only once an event loop runs, so the action reaches the
        // dialog while addBotNameClick has it open.
        QTimer::singleShot(0, &dialog, action);
        robots.addBotNameClick();
    }
};
} // namespace

class TestRobotList : public QObject
{
    Q_OBJECT

private slots:
    // One box per read. Empty lines are not counted in the "Bad Entry" numbers; the "#" line is.
    void badEntries()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:1\n\n" + bot("A") + "\nno comma here\n\n" + bot("B") + "\nx\n"));
        QCOMPARE(f.boxes.texts(), QStringList({"Bad Entry in botlist file at lines 3, 5 (2 bad lines)"}));
        QCOMPARE(f.boxes.boxes.first().icon, MessageBoxes::Icon::None);
        QCOMPARE(f.state.botCount, 2);
        QCOMPARE(f.list.count(), 2);
    }

    void lastSelected_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("selected");
        QTest::newRow("second") << QByteArray("2") << 2;
        // Any value outside 1 to the robot count, or one that is not a number, falls back to the
        // first robot.
        QTest::newRow("past the end") << QByteArray("5") << 1;
        QTest::newRow("zero") << QByteArray("0") << 1;
        QTest::newRow("negative") << QByteArray("-3") << 1;
        QTest::newRow("not a number") << QByteArray("two") << 1;
        QTest::newRow("empty") << QByteArray() << 1;
    }
    void lastSelected()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, selected);
        Fixture f;
        QVERIFY(f.load("#LastSelected:" + value + "\n" + bot("A") + "\n" + bot("B") + "\n" + bot("C") + "\n"));
        QCOMPARE(f.state.lastSelected, selected);
        // The list row is zero-based while lastSelected counts from one.
        QCOMPARE(f.list.currentRow(), selected - 1);
        QVERIFY(f.list.item(selected - 1)->isSelected());
        // With -1 the rewrite removes no robot; a later test passes 0 to remove the first.
        f.robots.reloadBotFile(-1);
        // The file gets the corrected number, so "5" is saved back as "#LastSelected:1".
        QCOMPARE(f.fileLines().first(), "#LastSelected:" + QByteArray::number(selected));
    }

    void emptyFile()
    {
        Fixture f;
        QVERIFY(f.load(""));
        QCOMPARE(f.state.botCount, 0);
        QCOMPARE(f.list.count(), 0);
        QVERIFY(f.boxes.boxes.isEmpty());
    }

    void rememberedCredentials_data()
    {
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<bool>("filled");
        QTest::newRow("two characters") << QByteArray("ab") << true;
        QTest::newRow("one character") << QByteArray("a") << false;
        QTest::newRow("none") << QByteArray() << false;
    }
    void rememberedCredentials()
    {
        QFETCH(QByteArray, userName);
        QFETCH(bool, filled);
        Fixture f;
        // Only the selected robot B is read for credentials; A's user name plays no part.
        QVERIFY(f.load("#LastSelected:2\n" + bot("A", "other", "x") + "\n" + bot("B", userName, "secret") + "\n"));
        // A remembered user name fills the fields only from two characters up; shorter ones leave
        // both prompts in place and Remember Me off.
        QCOMPARE(f.user.text(), filled ? QString(userName) : QString("Username"));
        QCOMPARE(f.password.text(), filled ? QString("secret") : QString("********"));
        QCOMPARE(f.remember.isChecked(), filled);
        QCOMPARE(f.state.rememberMe, filled);
    }

    // With "Remember Me" off only the selected robot loses its credentials in the file.
    void rememberMeOffClearsSelectedRobotOnly()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:2\n" + bot("A", "ua", "pa") + "\n" + bot("B", "ub", "pb") + "\n" +
                       bot("C", "uc", "pc") + "\n"));
        // Remember Me starts on because B's stored user name is long enough.
        QVERIFY(f.state.rememberMe);
        f.remember.setChecked(false);
        // The handler reads the cleared box into the state before the rewrite.
        f.robots.CheckBox1Click();
        f.robots.reloadBotFile(-1);
        // Only B's user and password fields are emptied; A and C keep theirs.
        QCOMPARE(f.fileLines(), QList<QByteArray>({"#LastSelected:2", bot("A", "ua", "pa"),
                                                   "B,appB,skyB,,,30:30:30:30:30:30,0:0:0", bot("C", "uc", "pc")}));
        QCOMPARE(f.state.botList[1].userName, QString());
    }

    void memoriesStoredForSelectedRobot()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:2\n" + bot("A") + "\n" + bot("B") + "\n"));
        // A memory is written only when its changed flag is set, so the first save takes the
        // camera positions and keeps the mast field as loaded.
        f.state.cameraMemory = {CameraPosition{1, 2}, CameraPosition{3, 4}, CameraPosition{5, 6}};
        f.state.mastMemory = {7, 8, 9};
        f.state.cameraMemoryChanged = 2;
        f.robots.reloadBotFile(-1);
        QCOMPARE(f.fileLines().at(2), QByteArray("B,appB,skyB,,,1:2:3:4:5:6,0:0:0"));
        f.state.mastMemoryChanged = 1;
        f.robots.reloadBotFile(-1);
        QCOMPARE(f.fileLines().at(2), QByteArray("B,appB,skyB,,,1:2:3:4:5:6,7:8:9"));
        // The unselected robot's line is rewritten unchanged.
        QCOMPARE(f.fileLines().at(1), bot("A"));
    }

    // Deleting a robot above the selection leaves the number, which then names the next robot.
    void deleteAboveSelection()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:2\n" + bot("A", "ua", "pa") + "\n" + bot("B") + "\n" + bot("C") + "\n"));
        f.list.setCurrentRow(0);
        f.robots.delBotClick();
        // The stored number stays 2 after the first robot goes, so it now names C.
        QCOMPARE(f.fileLines(), QList<QByteArray>({"#LastSelected:2", bot("B"), bot("C")}));
        QCOMPARE(f.state.botCount, 2);
        QCOMPARE(f.state.lastSelected, 2);
        QCOMPARE(f.list.count(), 2);
        QCOMPARE(f.list.currentItem()->text(), QString("C"));
    }

    void deleteWithoutSelectionDoesNothing()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:1\n" + bot("A") + "\n"));
        f.list.clearSelection();
        // Overwriting the file after the load makes any write by delBotClick visible.
        f.dir.write("velmorabot.ini", "untouched");
        f.robots.delBotClick();
        QCOMPARE(f.dir.read("velmorabot.ini"), QByteArray("untouched"));
    }

    void addWithUntouchedPrompts()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:1\n" + bot("A") + "\n"));
        QStringList shown;
        f.addRobot([&] {
            shown << f.dialog.windowTitle() << f.dialog.botName()->text() << f.dialog.botSkypeName()->text();
            QTest::keyClicks(f.dialog.botName(), "x"); // typing without a click keeps the prompt
            f.dialog.okButton()->click();
        });
        // The dialog opens with prompt texts in both fields.
        QCOMPARE(shown, QStringList({"Add VelmoraBot", "Description of Bot's Location", "Bot's XMPP address"}));
        // Text typed without a click is appended to the prompt, and the address field's prompt is
        // stored as both the second and third fields.
        QCOMPARE(
            f.fileLines().at(2),
            QByteArray("Description of Bot's Locationx,Bot's XMPP address,Bot's XMPP address,,,30:30:30:30:30:30,0:0:0"));
        QCOMPARE(f.state.botCount, 2);
        QCOMPARE(f.list.item(1)->text(), QString("Description of Bot's Locationx"));
    }

    void addAfterClickingFields()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:1\n"));
        f.addRobot([&] {
            QTest::mouseClick(f.dialog.botName(), Qt::LeftButton);
            QTest::keyClicks(f.dialog.botName(), "Lab");
            // Only a click on a field still holding its prompt clears it; typed text survives
            // later clicks.
            QTest::mouseClick(f.dialog.botName(), Qt::LeftButton); // a second click keeps the text
            QTest::mouseClick(f.dialog.botSkypeName(), Qt::LeftButton);
            QTest::keyClicks(f.dialog.botSkypeName(), "labbot");
            f.dialog.okButton()->click();
        });
        QCOMPARE(f.fileLines(), QList<QByteArray>({"#LastSelected:1", "Lab,labbot,labbot,,,30:30:30:30:30:30,0:0:0"}));
        // The new robot becomes the current row.
        QCOMPARE(f.list.currentRow(), 0);
    }

    void addCancelled()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:1\n" + bot("A") + "\n"));
        f.addRobot([&] { f.dialog.cancelButton()->click(); });
        QCOMPARE(f.state.botCount, 1);
        QCOMPARE(f.fileLines(), QList<QByteArray>({"#LastSelected:1", bot("A")}));
    }

    // What would break the robot's line in the file: the dialog says why and stays open.
    void addRefusesWhatBreaksTheFile_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("corrected"); // the location given next, accepted
        // Both comma cases expect the same warning text.
        const QString badCharacters = QLatin1String(OperatorWords::robotAddressBadCharacters);
        QTest::newRow("comma in the location") << "Lab, floor 2"
                                               << "labbot" << badCharacters << "Lab floor 2";
        QTest::newRow("comma in the address") << "Lab"
                                              << "lab,bot" << badCharacters << "Lab";
        // Read back as the last-selected line, the robot would vanish and the next save drop it.
        QTest::newRow("location starting with #") << "#LastSelected:3"
                                                  << "labbot" << TOKHelpBottomDlg::locationStartsWithHash << "Lab #3";
    }
    void addRefusesWhatBreaksTheFile()
    {
        QFETCH(QString, location);
        QFETCH(QString, address);
        QFETCH(QString, corrected);
        Fixture f;
        QVERIFY(f.load("#LastSelected:1\n"));
        bool stayedOpen = false;
        f.addRobot([&] {
            f.dialog.botName()->setText(location);
            f.dialog.botSkypeName()->setText(address);
            f.dialog.okButton()->click();
            // Checked right after the first OK, before the corrected values are entered.
            stayedOpen = f.dialog.isVisible();
            f.dialog.botName()->setText(corrected);
            f.dialog.botSkypeName()->setText("labbot");
            f.dialog.okButton()->click();
        });
        QVERIFY(stayedOpen);
        // Exactly one warning: the corrected entry is accepted without a further box.
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes[0].caption, QString("Add VelmoraBot"));
        QTEST(f.boxes.boxes[0].text, "box");
        QCOMPARE(f.boxes.boxes[0].icon, MessageBoxes::Icon::Warning);
        QCOMPARE(f.fileLines(), QList<QByteArray>({"#LastSelected:1",
                                                   corrected.toUtf8() + ",labbot,labbot,,,30:30:30:30:30:30,0:0:0"}));
        // Read back, the robot is still there.
        QVERIFY(f.robots.loadVelmorabot());
        QCOMPARE(f.state.botCount, 1);
        QCOMPARE(f.state.botList[0].description, corrected);
    }

    void twelfthRobotRefused()
    {
        Fixture f;
        QByteArray content = "#LastSelected:1\n";
        // Eleven robots fill the list.
        for (int i = 1; i <= 11; ++i)
            content += bot("R" + QByteArray::number(i)) + "\n";
        QVERIFY(f.load(content));
        const QByteArray before = f.dir.read("velmorabot.ini");
        // With the list full, the click shows one box mentioning "full" and writes nothing.
        f.robots.addBotNameClick(); // must not open the dialog
        QCOMPARE(f.boxes.boxes.size(), 1);
        QVERIFY(f.boxes.boxes[0].text.contains("full"));
        QCOMPARE(f.state.botCount, 11);
        QCOMPARE(f.dir.read("velmorabot.ini"), before);
    }

    // Robot lines the list cannot show stay in the file unchanged, through every rewrite; a
    // deletion moves the first of them up into the list.
    void moreThanElevenRobotsKept()
    {
        Fixture f;
        QByteArray content = "#LastSelected:1\n";
        for (int i = 1; i <= 11; ++i)
            content += bot("R" + QByteArray::number(i)) + "\n";
        // Extra trailing fields beyond the usual seven are kept byte for byte.
        const QByteArray r12 = "R12,a,b,ann,pw,1:2:3:4:5:6,7:8:9,more,fields";
        const QByteArray r13 = bot("R13", "bo", "secret");
        QVERIFY(f.load(content + r12 + "\n" + r13 + "\n"));
        QCOMPARE(f.state.botCount, 11);
        QCOMPARE(f.list.count(), 11);
        QCOMPARE(f.list.item(10)->text(), QString("R11"));
        // One box at load reports the robot lines past the eleventh.
        QCOMPARE(f.boxes.boxes.size(), 1);
        QVERIFY(f.boxes.boxes[0].text.contains("11"));

        // With Remember Me off only the selected robot R1, which has no stored login, loses
        // credentials; R13 keeps its own.
        f.state.rememberMe = false; // the selected robot's login is dropped, the others' kept
        f.robots.reloadBotFile(-1);
        f.robots.reloadBotFile(-1);
        // Two rewrites in a row leave both overflow lines unchanged at the end of the file.
        QVERIFY(f.dir.read("velmorabot.ini").endsWith("\r\n" + r12 + "\r\n" + r13 + "\r\n"));

        // Removing the first robot frees a slot, so R12 becomes the eleventh list entry and only
        // R13 stays past the list.
        f.robots.reloadBotFile(0);
        QCOMPARE(f.list.count(), 11);
        QCOMPARE(f.list.item(10)->text(), QString("R12"));
        QVERIFY(f.dir.read("velmorabot.ini").endsWith("\r\n" + r13 + "\r\n"));
        QCOMPARE(f.boxes.boxes.size(), 1); // said once, at the first read
    }

    void missingFile()
    {
        Fixture f;
        // Without a file the load fails with one box and leaves ending the program to its caller.
        QVERIFY(!f.robots.loadVelmorabot());
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes[0].caption, QString("Error"));
        QCOMPARE(f.boxes.boxes[0].text,
                 QString("velmorabot.ini file not found\r\nCheck to see Settings.ini exists and try again"));
        QCOMPARE(f.boxes.boxes[0].icon, MessageBoxes::Icon::None);
        QVERIFY(f.exits.isEmpty()); // at start the caller ends the program
    }

    // When the file cannot be written nor read back, the program ends there.
    void unwritableAndUnreadableEndsProgram()
    {
        // Built without Fixture so the file path can point under a regular file, where neither
        // writing nor reading can succeed.
        TempWorkDir dir;
        dir.write("notAFolder", "x");
        ControllerState state;
        MessageBoxRecorder boxes;
        QListWidget list;
        QLineEdit user, password;
        QCheckBox remember;
        QList<int> exits;
        RobotList robots(
            state, boxes, {&list, &user, &password, &remember}, [&](int code) { exits << code; },
            "notAFolder/velmorabot.ini");
        // The failed write gives an error box, the failed read-back a not-found box, then the exit
        // callback gets code 1.
        robots.reloadBotFile(-1);
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[0].icon, MessageBoxes::Icon::Error);
        QVERIFY(boxes.boxes[1].text.startsWith("velmorabot.ini file not found"));
        QCOMPARE(exits, QList<int>{1});
    }

    void failedWriteKeepsPreviousFile()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:1\n" + bot("A") + "\n" + bot("B") + "\n"));
        const QByteArray before = f.dir.read("velmorabot.ini");
        f.list.setCurrentRow(0);
        {
            // The limit lasts only for the delete, so reading the file back afterwards is not
            // limited.
            FileSizeLimit limit(20);
            f.robots.delBotClick();
        }
        // The previous content must survive a write that fails part way.
        QCOMPARE(f.dir.read("velmorabot.ini"), before);
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes[0].caption, QString("Error"));
        QVERIFY(f.boxes.boxes[0].text.contains("could not be saved"));
        // After the failed save the count and list still show both robots.
        QCOMPARE(f.state.botCount, 2); // the list shows what the file still holds
        QCOMPARE(f.list.count(), 2);
        QVERIFY(f.exits.isEmpty());
    }

    void showBotInfo()
    {
        Fixture f;
        QVERIFY(f.load("#LastSelected:2\n" + bot("A") + "\n" + bot("B") + "\n"));
        f.robots.showBotInfo();
        // The box shows the selected robot's description and its third field as the XMPP address.
        QCOMPARE(f.boxes.texts(), QStringList("Description      : B\r\nXMPP address  : skyB"));
        QCOMPARE(f.boxes.boxes[0].caption, MessageBoxes::applicationTitle);
    }

    void enterSignsIn_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("signIns");
        // Return and keypad Enter each ask for sign-in once; other keys do not.
        QTest::newRow("Return") << int(Qt::Key_Return) << 1;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 1;
        QTest::newRow("other key") << int(Qt::Key_A) << 0;
    }
    void enterSignsIn()
    {
        QFETCH(int, key);
        QFETCH(int, signIns);
        Fixture f;
        QSignalSpy spy(&f.robots, &RobotList::signInRequested);
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        f.robots.botSelectionKeyDown(&event);
        QCOMPARE(spy.count(), signIns);
    }

    void promptClearing_data()
    {
        QTest::addColumn<bool>("passwordField");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::newRow("user prompt") << false << "Username"
                                     << "";
        QTest::newRow("user name typed") << false << "bob"
                                         << "bob";
        QTest::newRow("password prompt") << true << "********"
                                         << "";
        // The password field is cleared only by its own prompt, so "Username" there is kept.
        QTest::newRow("password typed") << true << "Username"
                                        << "Username";
    }
    void promptClearing()
    {
        QFETCH(bool, passwordField);
        QFETCH(QString, text);
        QFETCH(QString, after);
        Fixture f;
        QLineEdit& field = passwordField ? f.password : f.user;
        field.setText(text);
        // The conditional only picks which click handler runs for the chosen field.
        passwordField ? f.robots.PassWordClick() : f.robots.UserNameClick();
        QCOMPARE(field.text(), after);
    }
};

QTEST_MAIN(TestRobotList)
#include "tst_robotlist.moc"
