/*
 * Tests the administrator path of the settings dialog. Settings2Click sends "A" and starts
 * userTimer, and userTimerTrigger polls state.userListReply, opening the dialog once the reply is
 * neither empty nor a bare "#". The reply is parsed into a sorted user list for editing, and OK
 * writes back one string: "#<speed>%", then "name:password:flag%" for each user. Each test sets
 * `script` to act inside the modal run, then checks the texts after "A", the status text, the
 * message boxes and state.maxSpeed. The controller-only opening, a failing link, the user cap and
 * the restart question are covered as well.
 */
#include "AdminFixture.h"

#include <QtTest>

namespace {

// Two entries in reply order, bob not an administrator (flag 0) and alice an administrator (flag
// 1); the dialog shows them sorted.
const QString twoUsers = QStringLiteral("#0bob:pw:0%alice:x:1");

// "#0" followed by count entries with two-digit numbered names, e.g. 2 gives "#0u01:p:0%u02:p:0%".
QString usersReply(int count)
{
    QString reply = QStringLiteral("#0");
    for (int i = 1; i <= count; ++i)
        reply += QStringLiteral("u%1:p:0%").arg(i, 2, 10, QLatin1Char('0'));
    return reply;
}

} // namespace

class TestAdminSetting : public QObject
{
    Q_OBJECT

private slots:
    void administratorOpeningWaitsForTheList()
    {
        AdminFixture f;
        f.state.isAdmin = true;
        f.state.userListReply = QStringLiteral("#0old:p:0");
        // A stale reply set beforehand must be cleared by the click so it cannot open the dialog.
        f.openers.Settings2Click();
        // The request is exactly one "A"; the transient "Waiting" status and the running timer
        // show that the opener now polls.
        QCOMPARE(f.sent(), QStringList{"A"});
        QVERIFY(f.state.userListReply.isEmpty());
        QVERIFY(f.userTimer.isActive());
        QVERIFY(f.dlg.admin());
        QCOMPARE(f.statuses.size(), 1);
        QCOMPARE(f.statuses.first().text, QStringLiteral("Waiting for user list."));
        QVERIFY(f.statuses.first().transient);

        // Neither an empty reply nor a lone "#" opens the dialog, and the timer keeps running.
        for (const char* reply : {"", "#"}) {
            f.state.userListReply = QString::fromLatin1(reply);
            f.openers.userTimerTrigger();
            QCOMPARE(f.openings, 0);
            QVERIFY(f.userTimer.isActive());
        }

        QString statusInside;
        f.script = [&] { statusInside = f.dlg.statusText(); };
        // "#x" is enough to open the dialog and stop polling, but it is no usable list, so the
        // status inside reports a loading error while all three tabs still show.
        f.state.userListReply = QStringLiteral("#x");
        f.openers.userTimerTrigger();
        QCOMPARE(f.openings, 1);
        QVERIFY(!f.userTimer.isActive());
        QCOMPARE(statusInside, QStringLiteral("Error Loading User list"));
        QCOMPARE(f.tabs(), (QStringList{"User Administration", "Robot Settings", "Controller Settings"}));
        // The status sequence runs waiting (transient), then opening (kept), then back to
        // connected once the dialog has closed.
        QCOMPARE(f.statuses.at(1).text, QStringLiteral("Opening Admin Setting"));
        QVERIFY(!f.statuses.at(1).transient);
        QCOMPARE(f.statuses.last().text, QStringLiteral("Connected"));
    }

    void failedRequestDoesNotWait()
    {
        AdminFixture f;
        f.link->appStreams.clear();
        f.state.isAdmin = true;
        // With no application stream the request throws ELinkError; since neither the timer nor
        // the admin mode is set, both must happen only after a successful send.
        QVERIFY_EXCEPTION_THROWN(f.openers.Settings2Click(), ELinkError);
        QVERIFY(!f.userTimer.isActive());
        QVERIFY(!f.dlg.admin());
    }

    // The main-menu opener shows only the controller tab even for an administrator, and so does
    // the drive-menu opener for a non-administrator; nothing is sent in either case.
    void controllerOnlyOpening_data()
    {
        QTest::addColumn<bool>("isAdmin");
        QTest::addColumn<bool>("fromDriveMenu");
        QTest::newRow("main menu") << true << false;
        QTest::newRow("drive menu, not administrator") << false << true;
    }
    void controllerOnlyOpening()
    {
        QFETCH(bool, isAdmin);
        QFETCH(bool, fromDriveMenu);
        AdminFixture f;
        f.state.isAdmin = isAdmin;
        // The admin mode is switched on beforehand so the test proves the opener turns it off.
        f.dlg.setAdmin(true);
        QStringList tabs;
        f.script = [&] { tabs = f.tabs(); };
        fromDriveMenu ? f.openers.Settings2Click() : f.openers.Settings1Click();
        QCOMPARE(f.openings, 1);
        QCOMPARE(tabs, QStringList{"Controller Settings"});
        QVERIFY(f.sent().isEmpty());
    }

    // Lines are sorted ignoring case, and only the flag "1" reads as Admin ("11" does not). A
    // final "%" adds no entry, a blank also separates entries, and "#0a" yields an empty list.
    void listShowsSortedUsers_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("sorted, admin flag") << twoUsers << QStringList{"alice(Admin)", "bob(Non-Admin)"};
        QTest::newRow("final %") << twoUsers + "%" << QStringList{"alice(Admin)", "bob(Non-Admin)"};
        QTest::newRow("case ignored in order")
            << "#0bob:p:0%Alice:p:1%carl:p:11" << QStringList{"Alice(Admin)", "bob(Non-Admin)", "carl(Non-Admin)"};
        QTest::newRow("blank splits an entry")
            << "#0bob:pa ss:0%alice:x:1" << QStringList{"alice(Admin)", "bob(Non-Admin)", "ss(Non-Admin)"};
        QTest::newRow("three characters") << "#0a" << QStringList{};
    }
    void listShowsSortedUsers()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, lines);
        AdminFixture f;
        QStringList shown;
        f.script = [&] { shown = f.lines(); };
        f.openAdmin(reply);
        QCOMPARE(shown, lines);
    }

    // Each row: the robot's list, who signed in, the operator's actions; then what went to the
    // robot after "A", the last status text, the boxes shown, and the speed limit afterwards.
    void editingAndWriteBack_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("boxCaptions");
        QTest::addColumn<int>("maxSpeed");

        const QString op = QStringLiteral("operator");
        // OK writes the entries in the dialog's sorted order, not in reply order, behind the new
        // speed.
        QTest::newRow("speed only, entries as received")
            << twoUsers << op << QStringList{"speed 75", "ok"} << QStringList{"#75%alice:x:1%bob:pw:0%"}
            << "Click Ok to commit it to VelmoraBot" << QStringList{} << 75;
        // A speed below the bar's range ends at 40, both in the written string and in
        // state.maxSpeed.
        QTest::newRow("speed snaps to 40")
            << twoUsers << op << QStringList{"speed 20", "ok"} << QStringList{"#40%alice:x:1%bob:pw:0%"}
            << "Click Ok to commit it to VelmoraBot" << QStringList{} << 40;
        // With nothing changed, OK writes nothing and the status keeps the dialog title.
        QTest::newRow("ok without changes")
            << twoUsers << op << QStringList{"ok"} << QStringList{} << "Admin Setting" << QStringList{} << 60;
        // Cancel drops the edits and the speed change alike, so maxSpeed stays 60 and nothing is
        // sent.
        QTest::newRow("cancel after edits")
            << twoUsers << op << QStringList{"select 1", "name zed", "edit", "speed 80", "cancel"} << QStringList{}
            << "Click Ok to commit it to VelmoraBot" << QStringList{} << 60;
        // Deleting the last user asks first, under the caption "Updates"; "yes" is queued just
        // before that delete, and the write-back then holds the speed alone.
        QTest::newRow("delete all, warned at the last")
            << twoUsers << op << QStringList{"select 0", "delete", "select 0", "yes", "delete", "ok"}
            << QStringList{"#60%"} << "User deleted. Press Ok to commit" << QStringList{"Updates"} << 60;
        // Answering No keeps the only user, so OK has nothing to write.
        QTest::newRow("last user kept on No") << "#0bob:pw:0" << op << QStringList{"select 0", "no", "delete", "ok"}
                                              << QStringList{} << "Admin Setting" << QStringList{"Updates"} << 60;
        // The admin box gives flag 1, and the new entry sorts into place.
        QTest::newRow("add sorts in") << twoUsers << op << QStringList{"name Carl", "pass c", "admin", "add", "ok"}
                                      << QStringList{"#60%alice:x:1%bob:pw:0%Carl:c:1%"}
                                      << "User added. Press OK to Commit" << QStringList{} << 60;
        // The duplicate test is case-sensitive, so "Alice" is accepted beside "alice".
        QTest::newRow("duplicate test is case-sensitive")
            << twoUsers << op << QStringList{"name Alice", "pass p", "add", "ok"}
            << QStringList{"#60%Alice:p:0%alice:x:1%bob:pw:0%"} << "User added. Press OK to Commit" << QStringList{}
            << 60;
        QTest::newRow("exact duplicate refused") << twoUsers << op << QStringList{"name alice", "pass p", "add", "ok"}
                                                 << QStringList{} << "Username already exists" << QStringList{} << 60;
        QTest::newRow("add needs name and password")
            << twoUsers << op << QStringList{"name carl", "add", "ok"} << QStringList{}
            << "Please enter username and password before adding a user" << QStringList{} << 60;
        // An edit replaces the entry where it stands; "zed" stays first without re-sorting.
        QTest::newRow("edit keeps its place")
            << twoUsers << op << QStringList{"select 0", "name zed", "edit", "ok"}
            << QStringList{"#60%zed:x:1%bob:pw:0%"} << "User edited. Press OK to commit" << QStringList{} << 60;
        // A second edit without pressing the line again is refused as a duplicate of the name just
        // written, and the password change is lost.
        QTest::newRow("rename then edit again refused")
            << twoUsers << op << QStringList{"select 1", "name bobby", "edit", "pass zz", "edit", "ok"}
            << QStringList{"#60%alice:x:1%bobby:pw:0%"} << "Username already exists" << QStringList{} << 60;
        // Pressing the selected line again takes up its new name, so the second edit goes through
        // with the new password.
        QTest::newRow("pressing the selected line again takes its new name")
            << twoUsers << op << QStringList{"select 1", "name bobby", "edit", "press 1", "pass zz", "edit", "ok"}
            << QStringList{"#60%alice:x:1%bobby:zz:0%"} << "User edited. Press OK to commit" << QStringList{} << 60;
        // Pressing the selected line refills the fields from the entry, overwriting the typed
        // values, so the edit writes alice back unchanged.
        QTest::newRow("pressing the selected line refills the fields")
            << twoUsers << op << QStringList{"press 0", "name zed", "pass zz", "press 0", "edit", "ok"}
            << QStringList{"#60%alice:x:1%bob:pw:0%"} << "User edited. Press OK to commit" << QStringList{} << 60;
        QTest::newRow("edit needs a selection") << twoUsers << op << QStringList{"name zed", "edit", "ok"}
                                                << QStringList{} << "Select a user to edit" << QStringList{} << 60;
        QTest::newRow("delete needs a selection") << twoUsers << op << QStringList{"delete", "ok"} << QStringList{}
                                                  << "Select a user to delete" << QStringList{} << 60;
        // The signed-in user cannot delete their own entry: an "Error" box appears, yet OK still
        // writes the unchanged list.
        QTest::newRow("cannot delete yourself")
            << twoUsers << "bob" << QStringList{"select 1", "delete", "ok"} << QStringList{"#60%alice:x:1%bob:pw:0%"}
            << "Admin Setting" << QStringList{"Error"} << 60;
        // With one user who is also the signed-in user, the last-user question comes before the
        // self-delete refusal.
        QTest::newRow("yourself as the only user") << "#0bob:pw:0"
                                                   << "bob" << QStringList{"select 0", "delete"} << QStringList{}
                                                   << "Admin Setting" << QStringList{"Updates", "Error"} << 60;
        // After an add the list is re-sorted and the fields show the new user: Edit and Delete
        // must not act on whatever now sits at the old position.
        QTest::newRow("add clears the selection")
            << twoUsers << op
            << QStringList{"select 0", "name abe", "pass a", "add", "name zed", "edit", "delete", "ok"}
            << QStringList{"#60%abe:a:1%alice:x:1%bob:pw:0%"} << "Select a user to delete" << QStringList{} << 60;
        // An unusable list blocks adding, and the speed change is not written either; maxSpeed
        // stays 60.
        QTest::newRow("no list, no editing")
            << "#0a" << op << QStringList{"name carl", "pass c", "add", "speed 80", "ok"} << QStringList{}
            << "Error Loading User list" << QStringList{} << 60;
        // With 11 users received, a twelfth is refused and nothing is written.
        QTest::newRow("twelfth user refused")
            << usersReply(11) << op << QStringList{"name zz", "pass p", "add", "ok"} << QStringList{}
            << "VelmoraBot holds at most 11 users: delete one before adding another" << QStringList{} << 60;
    }
    void editingAndWriteBack()
    {
        QFETCH(QString, reply);
        QFETCH(QString, signedIn);
        QFETCH(QStringList, actions);
        AdminFixture f;
        f.signedIn = signedIn;
        f.script = [&] { f.play(actions); };
        f.openAdmin(reply);
        // mid(1) skips the "A" request, leaving only the write-back.
        QTEST(QStringList(f.sent().mid(1)), "written");
        QTEST(f.dlg.statusText(), "status");
        QTEST(f.boxCaptions(), "boxCaptions");
        QTEST(f.state.maxSpeed, "maxSpeed");
    }

    // A delete's status message stays without a timer. A refused add starts Timer1, and firing it
    // by hand clears the status and stops the timer.
    void deletedMessageStays()
    {
        AdminFixture f;
        f.script = [&] {
            f.play({"select 0", "delete"});
            QCOMPARE(f.dlg.statusText(), QStringLiteral("User deleted. Press Ok to commit"));
            QVERIFY(!f.dlg.Timer1.isActive());
            f.play({"name x", "add"}); // refused: no password
            QVERIFY(f.dlg.Timer1.isActive());
            f.dlg.Timer1Timer();
            QVERIFY(f.dlg.statusText().isEmpty());
            QVERIFY(!f.dlg.Timer1.isActive());
        };
        f.openAdmin(twoUsers);
    }

    // 12 users arrive, only 11 are shown and Add is disabled, yet OK writes all 12 from the reply
    // (mid(2) drops "#0") behind the new speed.
    void longListKeptWhole()
    {
        AdminFixture f;
        const QString reply = usersReply(12);
        int lines = 0;
        bool addEnabled = true;
        f.script = [&] {
            lines = f.list()->count();
            addEnabled = f.w<QPushButton>("addUser")->isEnabled();
            f.play({"speed 80", "ok"});
        };
        f.openAdmin(reply);
        QCOMPARE(lines, 11);
        QVERIFY(!addEnabled);
        QCOMPARE(f.sent().mid(1), QStringList{"#80%" + reply.mid(2)});
    }

    void writeBackFailureIsLogged()
    {
        AdminFixture f;
        f.script = [&] { f.play({"speed 90", "ok"}); };
        f.state.isAdmin = true;
        // The request is sent before writes start failing, so only the write-back fails.
        f.openers.Settings2Click();
        f.link->failing.insert(QStringLiteral("write"));
        f.state.userListReply = twoUsers;
        f.openers.userTimerTrigger();
        // A failed write-back is logged, the new speed is still kept in state, and the status
        // shows the wait for acknowledgement.
        QVERIFY(f.logText().contains(QStringLiteral(" : Error sending settings string to Bot\r\n")));
        QCOMPARE(f.state.maxSpeed, 90);
        QCOMPARE(f.statuses.last().text, QStringLiteral("Waiting for remote acknowledgement..."));
    }

    void restartAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("written");
        // Yes sends "R"; No sends nothing. Either way the question box is recorded with its
        // caption and icon.
        QTest::newRow("yes") << int(MessageBoxes::Yes) << QStringList{"R"};
        QTest::newRow("no") << int(MessageBoxes::No) << QStringList{};
    }
    void restartAsksFirst()
    {
        QFETCH(int, answer);
        AdminFixture f;
        f.boxes.answers.enqueue(MessageBoxes::Button(answer));
        f.dlg.restartBotClick();
        QTEST(f.sent(), "written");
        QCOMPARE(f.boxes.boxes.first().caption, QStringLiteral("Restart VelmoraBot"));
        QCOMPARE(f.boxes.boxes.first().icon, MessageBoxes::Icon::Question);
    }
};

// The dialogs are widgets, so a full GUI application object is needed.
QTEST_MAIN(TestAdminSetting)
#include "tst_adminsetting.moc"
