/*
 * Tests how SettingsReplies handles the robot's security and mail setting replies and the security
 * menu item. The fixture records message boxes, link writes and status texts, so nothing is shown
 * to a user or sent. Each test builds a fresh Replies fixture and feeds it a reply or a click. It
 * then checks the reply stored in state, the recorded boxes, and the visibility and fields of the
 * security or e-mail dialog. The flood cases use the box's whileOpen hook to send replies while
 * the first box is still open, and the cut-and-mask cases use very long inputs.
 */
#include "SettingsFixture.h"
#include "dialogs/SettingsReplies.h"
#include "dialogs/emailSetting.h"
#include "dialogs/securitySetting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

namespace {

// Adds to SettingsFixture the two settings dialogs and a SettingsReplies wired to them. Members
// are initialised in declaration order, so security, email and statusTexts must stay above
// replies, which takes references to them and a lambda that appends to statusTexts.
struct Replies : SettingsFixture
{
    TOKRightDlg1 security{state, boxes, sender, log};
    TOKRightDlg2 email{state, boxes, sender, log};
    // Each status text with its transient flag, in the order SettingsReplies reports them.
    QList<QPair<QString, bool>> statusTexts;
    SettingsReplies replies{
        state,    boxes, sender,
        security, email, [this](const QString& text, bool transient) { statusTexts.append({text, transient}); }};

    using SettingsFixture::SettingsFixture;
};

} // namespace

class TestSettingsReplies : public QObject
{
    Q_OBJECT

private slots:
    // A first reply is stored and announced in a box under the application title. It then opens
    // the security dialog without making it modal, with its checkbox set from the reply.
    void securityReplyOpensTheFilledDialog()
    {
        Replies f;
        f.replies.securitySettingsReply("%scanning:True%");
        QCOMPARE(f.state.securitySettingsReply, QString("%scanning:True%"));
        QCOMPARE(f.boxes.texts(), QStringList{"Opening Security Setting"});
        QCOMPARE(f.boxes.boxes.first().caption, MessageBoxes::applicationTitle);
        QVERIFY(f.security.isVisible());
        QVERIFY(!f.security.isModal());
        QVERIFY(f.security.findChild<QCheckBox*>("scanning")->isChecked());
    }

    // The second reply comes while the dialog is already open. State takes the new text, but the
    // checkbox keeps the value read from the first reply, so an open dialog is not refilled.
    void newerReplyWhileOpenIsStoredButNotRead()
    {
        Replies f;
        f.replies.securitySettingsReply("%scanning:True%");
        f.replies.securitySettingsReply("%scanning:False%");
        QCOMPARE(f.state.securitySettingsReply, QString("%scanning:False%"));
        QVERIFY(f.security.findChild<QCheckBox*>("scanning")->isChecked());
    }

    void mailReplyShowsTheWholeMessage()
    {
        Replies f;
        // serverType=1 is expected to select TlsEncryption. The box text is the fixed prefix
        // followed directly by the whole reply, with no separator.
        const QString reply = "MAILSETTING%ServerName=mail.example.com%serverType=1";
        f.replies.mailSettingReply(reply);
        QCOMPARE(f.state.emailSettingsReply, reply);
        QCOMPARE(f.boxes.texts(),
                 QStringList{"Opening emailSettingMAILSETTING%ServerName=mail.example.com%serverType=1"});
        QVERIFY(f.email.isVisible());
        QCOMPARE(f.email.findChild<QLineEdit*>("serverNameEdit")->text(), QString("mail.example.com"));
        QCOMPARE(f.email.serverType(), int(TOKRightDlg2::TlsEncryption));
    }

    // Replies that come while the announcing box is open (its modal loop takes them) open no
    // box of their own: one box for a flood, the newest reply stored, the dialog shown with it.
    void floodOfRepliesOpensOneBox_data()
    {
        QTest::addColumn<bool>("security");
        QTest::newRow("security") << true;
        QTest::newRow("e-mail") << false;
    }
    void floodOfRepliesOpensOneBox()
    {
        QFETCH(bool, security);
        Replies f;
        auto reply = [&](int i) {
            if (security)
                f.replies.securitySettingsReply(i == 0 ? "%scanning:True%" : "%scanning:False%");
            else
                f.replies.mailSettingReply(QStringLiteral("MAILSETTING%ServerName=host%1%").arg(i));
        };
        int flood = 10000;
        // whileOpen runs while the first box is up, so replies numbered 10000 down to 1 arrive
        // inside it. The last one delivered is i == 1, so the stored e-mail reply names host1 and
        // the security checkbox ends unchecked (every i > 0 sends False).
        f.boxes.whileOpen = [&] {
            while (flood > 0)
                reply(flood--);
        };
        // Only this first call opens a box. flood reaching 0 proves the hook ran to the end.
        reply(0);
        QCOMPARE(flood, 0);
        QCOMPARE(f.boxes.boxes.size(), 1);
        if (security) {
            QCOMPARE(f.state.securitySettingsReply, QString("%scanning:False%"));
            QVERIFY(f.security.isVisible());
            QVERIFY(!f.security.findChild<QCheckBox*>("scanning")->isChecked());
        } else {
            QCOMPARE(f.state.emailSettingsReply, QString("MAILSETTING%ServerName=host1%"));
            QVERIFY(f.email.isVisible());
            QCOMPARE(f.email.findChild<QLineEdit*>("serverNameEdit")->text(), QString("host1"));
        }
    }

    // The box shows a readable part of the robot's text, says where it was cut, and never the
    // mail account's password; the dialog still gets the whole reply.
    void mailBoxIsCutAndMasked_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("plain") << "MAILSETTING%ServerName=mail.example.com%Password=s3cr3t!%serverType=1";
        QTest::newRow("last piece") << "MAILSETTING%ServerName=mail.example.com%Password=s3cr3t!";
        QTest::newRow("key in lower case") << "MAILSETTING%password=s3cr3t!%serverType=1";
        QTest::newRow("quoted") << "MAILSETTING%\"PASSWORD\"=\"s3cr3t!\"%serverType=1";
        // 1 << 20 is 1048576 characters, far past the 1000-character length above which the test
        // expects the cut note. The 5000-line row is 30000 characters, so it is cut as well.
        QTest::newRow("1 MB, password first")
            << "MAILSETTING%Password=s3cr3t!%msgBody=" + QString(1 << 20, QLatin1Char('x'));
        QTest::newRow("1 MB, password past the cut")
            << "MAILSETTING%msgBody=" + QString(1 << 20, QLatin1Char('x')) + "%Password=s3cr3t!";
        QTest::newRow("many lines") << "MAILSETTING%Password=s3cr3t!%msgBody=" + QString("line\r\n").repeated(5000);
    }
    void mailBoxIsCutAndMasked()
    {
        QFETCH(QString, reply);
        Replies f;
        f.replies.mailSettingReply(reply);
        QCOMPARE(f.state.emailSettingsReply, reply);
        QCOMPARE(f.boxes.boxes.size(), 1);
        const QString shown = f.boxes.boxes.first().text;
        QVERIFY(shown.startsWith("Opening emailSettingMAILSETTING%"));
        QVERIFY2(!shown.contains("s3cr3t"), qPrintable(shown));
        // Whatever the input, the shown text stays under 500 characters and under 15 line breaks.
        QVERIFY(shown.size() < 500);
        QVERIFY(shown.count('\n') < 15);
        // A reply over 1000 characters must end with the cut note giving the full length. Shorter
        // replies must show eight asterisks where the password value was.
        if (reply.size() > 1000)
            QVERIFY2(shown.contains(QRegularExpression(" \\[\\.\\.\\. cut here: \\d+ characters in all\\]$")),
                     qPrintable(shown.right(60)));
        else
            QVERIFY(shown.contains("********"));
        // The password field is filled exactly when the reply contains Password= or password=. The
        // quoted upper-case row contains neither, so its field stays empty.
        QCOMPARE(f.email.findChild<QLineEdit*>("passwordEdit")->text().isEmpty(), !reply.contains("Password=") &&
                                                                                      !reply.contains("password="));
    }

    // Only an admin's click clears the stored reply, writes SECREQ and shows a transient waiting
    // status. A non-admin click leaves state, link and status untouched.
    void menuAsksAdminsOnly()
    {
        Replies admin;
        admin.state.isAdmin = true;
        admin.state.securitySettingsReply = "%old%";
        admin.replies.SecuitySettings1Click();
        QVERIFY(admin.state.securitySettingsReply.isEmpty());
        QCOMPARE(admin.link->writtenTexts(), QStringList{"SECREQ"});
        QCOMPARE(admin.statusTexts, (QList<QPair<QString, bool>>{{"Waiting for setting from velmorabot", true}}));

        Replies user;
        user.state.securitySettingsReply = "%old%";
        user.replies.SecuitySettings1Click();
        QCOMPARE(user.state.securitySettingsReply, QString("%old%"));
        QVERIFY(user.link->writes.isEmpty());
        QVERIFY(user.statusTexts.isEmpty());
    }

    void menuWithoutStreamFailsBeforeTheStatus()
    {
        // With these constructor arguments the click throws ELinkError. statusTexts staying empty
        // shows that the failure comes before the waiting status is reported.
        Replies f(false, false);
        f.state.isAdmin = true;
        QVERIFY_EXCEPTION_THROWN(f.replies.SecuitySettings1Click(), ELinkError);
        QVERIFY(f.statusTexts.isEmpty());
    }
};

QTEST_MAIN(TestSettingsReplies)
#include "tst_settingsReplies.moc"
