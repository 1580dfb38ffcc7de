/*
 * Checks that the user-list, e-mail and password-change dialogs refuse characters their robot
 * messages cannot carry. Each data row names a dialog, one field and a value. refusedCharacters
 * passes the row to users, email or password. Each of these fills every field with acceptable
 * text, overwrites the chosen one, presses OK, and collects what went to the robot and which boxes
 * appeared. A row with an empty box column must show no box and send exactly one message
 * containing the carried text. Any other row must show exactly that box and send nothing.
 */
#include "AdminFixture.h"
#include "dialogs/changePassword.h"
#include "dialogs/emailSetting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPixmap>
#include <QtTest>

// Fields that go into robot messages without escaping: a character the message cannot carry is
// refused with a box naming it, and nothing goes to the robot.
class TestFieldCharacters : public QObject
{
    Q_OBJECT

    static QString refused(const QString& field, const QString& what)
    {
        // Builds the exact box text. For field Password and what ":" it reads: The Password cannot
        // contain ":". A CRLF and the instruction to correct it follow.
        return QStringLiteral("The %1 cannot contain %2.\r\nCorrect it and try again.").arg(field, what);
    }

    // The remote settings dialog: adds carl/pw or edits bob, with one field replaced.
    static void users(const QString& action, const QString& field, const QString& value, QStringList& sent,
                      QStringList& boxTexts)
    {
        // A fresh fixture per call keeps rows independent. The script is assigned before openAdmin
        // is called with the user-list reply, so it is in place when the dialog runs.
        AdminFixture f;
        f.script = [&] {
            // Editing selects row 1 before typing, so the same name and password are applied to an
            // existing entry rather than a new one.
            if (action == QLatin1String("edit"))
                f.play({"select 1"});
            f.play({"name carl", "pass pw"});
            // The field column is the line edit's object name (userName or password), so the
            // chosen value overwrites the valid text typed just before.
            f.w<QLineEdit>(qPrintable(field))->setText(value);
            // The action is played as a step before ok, so one script serves both add and edit.
            f.play({action, "ok"});
        };
        f.openAdmin(QStringLiteral("#0alice:x:1%bob:pw:0%"));
        sent = f.sent().mid(1); // after the request "A"
        // Box texts are copied out while the fixture that recorded them still exists.
        for (const auto& b : f.boxes.boxes)
            boxTexts << b.text;
    }

    static void email(const QString& field, const QString& value, QStringList& sent, QStringList& boxTexts)
    {
        SettingsFixture f;
        TOKRightDlg2 dlg{f.state, f.boxes, f.sender, f.log};
        f.state.emailSettingsReply = QStringLiteral("MAILSETTING");
        dlg.show();
        // Every field first gets an acceptable value, so the only possible refusal comes from the
        // field under test.
        control<QLineEdit>(dlg, "serverNameEdit")->setText("smtp.example.com");
        control<QLineEdit>(dlg, "portNumberEdit")->setText("587");
        control<QRadioButton>(dlg, "ServerTypeTLS")->click();
        control<QLineEdit>(dlg, "userNameEdit")->setText("robot");
        control<QLineEdit>(dlg, "passwordEdit")->setText("secret");
        control<QLineEdit>(dlg, "recepEmailedit")->setText("owner@example.com");
        control<QLineEdit>(dlg, "senderEmailIDEdit")->setText("robot@example.com");
        control<QPlainTextEdit>(dlg, "msgBodyMemo")->setPlainText("Motion detected");
        // The message body is a plain-text edit, not a line edit, so it needs its own setter.
        // Every other field name is looked up as a line edit.
        if (field == QLatin1String("msgBodyMemo"))
            control<QPlainTextEdit>(dlg, "msgBodyMemo")->setPlainText(value);
        else
            control<QLineEdit>(dlg, qPrintable(field))->setText(value);
        // Pressing OK triggers the check. Whatever the link wrote is returned as sent.
        control<QPushButton>(dlg, "OKBtn")->click();
        sent = f.link->writtenTexts();
        for (const auto& b : f.boxes.boxes)
            boxTexts << b.text;
    }

    static void password(const QString& field, const QString& value, QStringList& sent, QStringList& boxTexts,
                         bool& stayedOpen)
    {
        SettingsFixture f;
        // The lambda supplies the user name alice, which appears in the sent text as
        // P:alice:current:new.
        TchangePasswordForm dlg{f.boxes, f.sender, f.log, [] { return QStringLiteral("alice"); }, QPixmap()};
        // The runner stands in for a blocking modal run. It fills the form, clicks OK and reads
        // visibility before hiding the form, so stayedOpen tells whether the click closed it.
        dlg.setModalRunner([&](TchangePasswordForm& form) {
            control<QLineEdit>(form, "oldPassword")->setText("old1");
            control<QLineEdit>(form, "newPassword")->setText("new2");
            control<QLineEdit>(form, "confirmPassword")->setText("new2");
            control<QLineEdit>(form, qPrintable(field))->setText(value);
            // A new password is copied into the confirmation as well, so a mismatch cannot raise a
            // different box than the one under test.
            if (field == QLatin1String("newPassword"))
                control<QLineEdit>(form, "confirmPassword")->setText(value);
            form.show();
            control<QPushButton>(form, "oKBtn")->click();
            stayedOpen = form.isVisible();
            form.hide();
        });
        // Starts the change, which hands the form to the runner set above.
        dlg.ChangePassword1Click();
        sent = f.link->writtenTexts();
        for (const auto& b : f.boxes.boxes)
            boxTexts << b.text;
    }

private slots:
    void refusedCharacters_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("box");     // empty: the value is accepted and sent
        QTest::addColumn<QString>("carried"); // then the message holds this

        // The quoted forms fill the second slot of refused, for example Username cannot contain
        // "%".
        const QString colon = QStringLiteral("\":\""), percent = QStringLiteral("\"%\""),
                      equals = QStringLiteral("\"=\""), blank = QStringLiteral("a blank");

        // The user list: name ":" password ":" flag between "%", read back as a list.
        QTest::newRow("add: colon in password") << "add"
                                                << "password"
                                                << "pa:ss" << refused("Password", colon) << QString();
        QTest::newRow("add: percent in name") << "add"
                                              << "userName"
                                              << "car%l" << refused("Username", percent) << QString();
        QTest::newRow("add: blank in name") << "add"
                                            << "userName"
                                            << "car l" << refused("Username", blank) << QString();
        QTest::newRow("add: leading quote") << "add"
                                            << "password"
                                            << "\"pw" << refused("Password", "a double quote (\")") << QString();
        QTest::newRow("add: line break") << "add"
                                         << "password"
                                         << "p\nw" << refused("Password", "a control character or line break")
                                         << QString();
        // Equals, question mark, bar and hash are allowed in the user list. The new user goes out
        // as name:password:flag with flag 0, between percent signs.
        QTest::newRow("add: other signs pass") << "add"
                                               << "password"
                                               << "p=w?|#" << QString() << "%carl:p=w?|#:0%";
        QTest::newRow("edit: colon in password") << "edit"
                                                 << "password"
                                                 << "pa:ss" << refused("Password", colon) << QString();

        // E-mail settings: "key=value" pieces joined with "%".
        QTest::newRow("mail: percent in server") << "mail"
                                                 << "serverNameEdit"
                                                 << "smtp%x.com" << refused("Server Name", percent) << QString();
        QTest::newRow("mail: equals in password") << "mail"
                                                  << "passwordEdit"
                                                  << "se=cret" << refused("Password", equals) << QString();
        QTest::newRow("mail: blank in address")
            << "mail"
            << "recepEmailedit"
            << "a b@example.com" << refused("recipient address", blank) << QString();
        QTest::newRow("mail: percent in body") << "mail"
                                               << "msgBodyMemo"
                                               << "50% off" << refused("Message Body", percent) << QString();
        // The body is the one field that accepts blanks and line breaks. The newline goes out as
        // CRLF and each blank as a bar, as Motion\r\nat|the|door? shows.
        QTest::newRow("mail: body keeps blanks and lines")
            << "mail"
            << "msgBodyMemo"
            << "Motion\nat the door?" << QString() << "%msgBody=Motion\r\nat|the|door?%";
        QTest::newRow("mail: colon and question mark pass") << "mail"
                                                            << "userNameEdit"
                                                            << "robot:x?" << QString() << "%Username=robot:x?%";

        // Password change: "P:" user ":" current ":" new; the new one also lands in the user list.
        QTest::newRow("password: colon in current") << "password"
                                                    << "oldPassword"
                                                    << "ol:d" << refused("Current Password", colon) << QString();
        QTest::newRow("password: colon in new") << "password"
                                                << "newPassword"
                                                << "ne:w" << refused("New Password", colon) << QString();
        QTest::newRow("password: percent in new") << "password"
                                                  << "newPassword"
                                                  << "ne%w" << refused("New Password", percent) << QString();
        QTest::newRow("password: blank in new") << "password"
                                                << "newPassword"
                                                << "ne w" << refused("New Password", blank) << QString();
        // Only the new password is checked. The current one goes as typed, so o%l d is accepted
        // and appears unchanged in P:alice:o%l d:new2.
        QTest::newRow("password: current goes as typed") << "password"
                                                         << "oldPassword"
                                                         << "o%l d" << QString() << "P:alice:o%l d:new2";
    }
    void refusedCharacters()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, box);
        QFETCH(QString, carried);

        // stayedOpen starts false, and only the password helper sets it.
        QStringList sent, boxTexts;
        bool stayedOpen = false;
        if (dialog == QLatin1String("mail"))
            email(field, value, sent, boxTexts);
        else if (dialog == QLatin1String("password"))
            password(field, value, sent, boxTexts, stayedOpen);
        else
            users(dialog, field, value, sent, boxTexts);

        // An accepted value must raise no box and send exactly one message holding the carried
        // piece. On failure the whole message is printed.
        if (box.isEmpty()) {
            QCOMPARE(boxTexts, QStringList());
            QCOMPARE(sent.size(), 1);
            QVERIFY2(sent.first().contains(carried), qPrintable(sent.first()));
        } else {
            // A refusal must show exactly the expected box and send nothing at all.
            QCOMPARE(boxTexts, QStringList{box});
            QCOMPARE(sent, QStringList());
            // The password dialog stays open for the correction.
            if (dialog == QLatin1String("password"))
                QVERIFY(stayedOpen);
        }
    }
};

QTEST_MAIN(TestFieldCharacters)
#include "tst_fieldcharacters.moc"
