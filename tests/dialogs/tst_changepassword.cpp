/*
 * Checks the change-password dialog: what it sends over the link for each set of entries, the
 * mismatch box, the log on a link failure, and how robotAnswered hands out the pending new
 * password. The PasswordDialog fixture replaces the modal run with a runner that records the
 * entries shown at opening, types three entries and clicks OK or Cancel, so each open call is one
 * whole opening. The user-name callback returns "alice", which is why every command starts
 * "P:alice:". One test keeps the default modal run and answers it from a zero-delay timer.
 */
#include "SettingsFixture.h"
#include "dialogs/changePassword.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QPixmap>
#include <QtTest>

namespace {

struct PasswordDialog : SettingsFixture
{
    TchangePasswordForm dlg{boxes, sender, log, [] { return QStringLiteral("alice"); }, QPixmap()};
    QStringList editsAtOpening;
    bool shownModally = false;

    using SettingsFixture::SettingsFixture;

    QLineEdit* edit(const char* name) const { return dlg.findChild<QLineEdit*>(name); }

    // One opening: types the three entries and presses OK, or presses Cancel.
    void open(const QString& oldPw, const QString& newPw, const QString& confirmPw, bool ok = true)
    {
        // The runner gets the form instead of showing it and clicks a button, so
        // ChangePassword1Click returns after one opening.
        dlg.setModalRunner([=](TchangePasswordForm& form) {
            editsAtOpening =
                QStringList{edit("oldPassword")->text(), edit("newPassword")->text(), edit("confirmPassword")->text()};
            edit("oldPassword")->setText(oldPw);
            edit("newPassword")->setText(newPw);
            edit("confirmPassword")->setText(confirmPw);
            form.findChild<QPushButton*>(ok ? "oKBtn" : "cancelButton")->click();
        });
        dlg.ChangePassword1Click();
    }
    // A missing log.txt in the test folder shows that nothing was logged.
    bool logWritten() const { return QFile::exists(dir.path() + "/log.txt"); }
};

} // namespace

class TestChangePassword : public QObject
{
    Q_OBJECT

private slots:
    void okSendsOnlyMatchingEntries_data()
    {
        QTest::addColumn<QString>("oldPw");
        QTest::addColumn<QString>("newPw");
        QTest::addColumn<QString>("confirmPw");
        QTest::addColumn<QStringList>("sent");

        // The command is P:user:old:new. The new password and its confirmation must match exactly,
        // letter case included, while empty entries pass unchecked.
        QTest::newRow("matching") << "old1"
                                  << "New2"
                                  << "New2" << QStringList{"P:alice:old1:New2"};
        QTest::newRow("differ in letter case") << "old1"
                                               << "New2"
                                               << "new2" << QStringList();
        QTest::newRow("empty entries are accepted") << ""
                                                    << ""
                                                    << "" << QStringList{"P:alice::"};
    }
    void okSendsOnlyMatchingEntries()
    {
        QFETCH(QString, oldPw);
        QFETCH(QString, newPw);
        QFETCH(QString, confirmPw);
        QFETCH(QStringList, sent);

        PasswordDialog f;
        f.open(oldPw, newPw, confirmPw);
        QCOMPARE(f.link->writtenTexts(), sent);
        if (sent.isEmpty()) {
            // A mismatch shows exactly one Error box and sends nothing.
            QCOMPARE(f.boxes.boxes.size(), 1);
            QCOMPARE(f.boxes.boxes[0].caption, QString("Error"));
            QCOMPARE(f.boxes.boxes[0].text, QString("Password Mismatch."));
        } else {
            QVERIFY(f.boxes.boxes.isEmpty());
        }
        QVERIFY(!f.logWritten());
    }

    void eachOpeningStartsAfresh()
    {
        PasswordDialog f;
        f.open("old1", "New2", "New2");
        f.open("x", "y", "y", false);
        // The second opening sees empty entries although the first was filled. Its Cancel sends
        // nothing and leaves passWord empty.
        QCOMPARE(f.editsAtOpening, (QStringList{"", "", ""}));
        QCOMPARE(f.link->writtenTexts(), QStringList{"P:alice:old1:New2"});
        QVERIFY(f.dlg.passWord().isEmpty());
    }

    void linkFailureIsLoggedAndPassedOn()
    {
        PasswordDialog f;
        f.link->failing << "write";
        // The link error is logged and then passed on to the caller.
        QVERIFY_EXCEPTION_THROWN(f.open("old1", "New2", "New2"), ELinkError);
        QVERIFY(f.logText().endsWith(" : Password sending error\r\n"));
    }

    void noStreamSendsNothingQuietly()
    {
        PasswordDialog f(false);
        f.open("old1", "New2", "New2");
        QVERIFY(f.link->writes.isEmpty());
        QVERIFY(!f.logWritten());
        // With no stream nothing goes out, so there is no pending change for the robot's answer to
        // confirm.
        QCOMPARE(f.dlg.robotAnswered(true), std::nullopt);
    }

    // The robot's answer confirms the new password of the change that went out, once.
    void sentPasswordIsHandedOutOnce()
    {
        PasswordDialog f;
        f.open("old1", "", "");
        f.open("x", "y", "z"); // a mismatch sends nothing and keeps the pending change
        // The first answer returns the password that was sent, here empty, and clears it; a second
        // answer finds nothing.
        QCOMPARE(f.dlg.robotAnswered(true), std::optional<QString>(QString()));
        QCOMPARE(f.dlg.robotAnswered(true), std::nullopt);
    }

    // A refusal ends the change: no later confirmation, a stray one included, stores the refused
    // password; the next change sent is confirmed as usual.
    void refusedChangeIsForgotten()
    {
        PasswordDialog f;
        f.open("wrong", "New2", "New2");
        // A refusal returns nothing and drops the pending password, so a later confirmation
        // returns nothing too.
        QCOMPARE(f.dlg.robotAnswered(false), std::nullopt);
        QCOMPARE(f.dlg.robotAnswered(true), std::nullopt);
        f.open("old1", "New3", "New3");
        QCOMPARE(f.dlg.robotAnswered(true), std::optional<QString>(QStringLiteral("New3")));
        QCOMPARE(f.link->writtenTexts(), (QStringList{"P:alice:wrong:New2", "P:alice:old1:New3"}));
    }

    void runsModallyByDefault()
    {
        PasswordDialog f;
        // The timer fires inside the modal loop started by ChangePassword1Click. There it checks
        // that the dialog is shown modally and clicks OK to end it.
        QTimer::singleShot(0, &f.dlg, [&f] {
            f.shownModally = f.dlg.isModal() && f.dlg.isVisible();
            f.edit("oldPassword")->setText("old1");
            f.edit("newPassword")->setText("New2");
            f.edit("confirmPassword")->setText("New2");
            f.dlg.findChild<QPushButton*>("oKBtn")->click();
        });
        f.dlg.ChangePassword1Click();
        QVERIFY(f.shownModally);
        QCOMPARE(f.link->writtenTexts(), QStringList{"P:alice:old1:New2"});
    }
};

QTEST_MAIN(TestChangePassword)
#include "tst_changepassword.moc"
