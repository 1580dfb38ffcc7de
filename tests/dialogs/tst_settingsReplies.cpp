#include "SettingsFixture.h"
#include "dialogs/SettingsReplies.h"
#include "dialogs/emailSetting.h"
#include "dialogs/securitySetting.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

namespace {

struct Replies : SettingsFixture
{
    TOKRightDlg1 security{state, boxes, sender, log};
    TOKRightDlg2 email{state, boxes, sender, log};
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
        const QString reply = "MAILSETTING%ServerName=mail.example.com%serverType=1";
        f.replies.mailSettingReply(reply);
        QCOMPARE(f.state.emailSettingsReply, reply);
        QCOMPARE(f.boxes.texts(),
                 QStringList{"Opening emailSettingMAILSETTING%ServerName=mail.example.com%serverType=1"});
        QVERIFY(f.email.isVisible());
        QCOMPARE(f.email.findChild<QLineEdit*>("serverNameEdit")->text(), QString("mail.example.com"));
        QCOMPARE(f.email.serverType(), int(TOKRightDlg2::TlsEncryption));
    }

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
        Replies f(false, false);
        f.state.isAdmin = true;
        QVERIFY_EXCEPTION_THROWN(f.replies.SecuitySettings1Click(), ELinkError);
        QVERIFY(f.statusTexts.isEmpty());
    }
};

QTEST_MAIN(TestSettingsReplies)
#include "tst_settingsReplies.moc"
