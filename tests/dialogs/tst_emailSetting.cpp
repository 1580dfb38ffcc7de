/*
 * Checks the e-mail settings dialog: how it fills its fields from the robot's reply, the checks OK
 * makes before sending, and the single EMAILSETTINGBACK command it writes. The EmailDialog fixture
 * puts the reply into the shared state and shows the dialog, which reads the reply on opening.
 * fillValid then gives every field a value that passes the checks with TLS chosen, so each check
 * test can spoil one field. Replies are '%'-separated key=value entries after MAILSETTING, and bad
 * entries are logged and skipped.
 */
#include "SettingsFixture.h"
#include "dialogs/emailSetting.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

struct EmailDialog : SettingsFixture
{
    TOKRightDlg2 dlg{state, boxes, sender, log};

    using SettingsFixture::SettingsFixture;

    template <class T> T* w(const char* name) const { return control<T>(dlg, name); }
    QLineEdit* edit(const char* name) const { return w<QLineEdit>(name); }
    QString text(const char* name) const { return edit(name)->text(); }

    void open(const QString& reply)
    {
        // The dialog reads the reply from state when it is shown, so the reply must be set before
        // show.
        state.emailSettingsReply = reply;
        dlg.show();
    }
    // Every field valid, TLS chosen.
    void fillValid()
    {
        edit("serverNameEdit")->setText("smtp.example.com");
        edit("portNumberEdit")->setText("587");
        w<QRadioButton>("ServerTypeTLS")->click();
        edit("userNameEdit")->setText("robot");
        edit("passwordEdit")->setText("secret");
        edit("recepEmailedit")->setText("owner@example.com");
        edit("senderEmailIDEdit")->setText("robot@example.com");
        w<QPlainTextEdit>("msgBodyMemo")->setPlainText("Motion detected");
        // The frequency "15" is the fourth choice and is sent as msgSendFreq=3.
        w<QComboBox>("msgsendFreq")->setCurrentText("15");
    }
};

} // namespace

class TestEmailSetting : public QObject
{
    Q_OBJECT

private slots:
    void okSendsTheFieldsInOrder()
    {
        EmailDialog f;
        f.open("MAILSETTING");
        f.fillValid();
        f.w<QPushButton>("OKBtn")->click();
        // Fields go out in a fixed order as %key=value. The blank in the body becomes a bar, TLS
        // is serverType=1, and the frequency is sent as its index in the list.
        QCOMPARE(f.link->writtenTexts(),
                 QStringList{"EMAILSETTINGBACK%ServerName=smtp.example.com%PortNumber=587%Username=robot"
                             "%Password=secret%Recep=owner@example.com%msgBody=Motion|detected%serverType=1"
                             "%sendEmail=robot@example.com%msgSendFreq=3"});
        QVERIFY(!f.dlg.isVisible());
        QVERIFY(f.boxes.boxes.isEmpty());
    }

    void noneSendsUserAndPasswordAnyway()
    {
        EmailDialog f;
        f.open("MAILSETTING%Username=robot%Password=secret");
        f.fillValid();
        // With None chosen the user name is not checked, so a two-letter name is still sent along
        // with the password taken from the reply.
        f.w<QRadioButton>("ServerTypeNone")->click();
        f.edit("userNameEdit")->setText("ab");
        f.w<QPlainTextEdit>("msgBodyMemo")->setPlainText("two lines\nhere");
        f.w<QComboBox>("msgsendFreq")->setCurrentIndex(-1);
        f.dlg.OKBtnClick();
        const QString sent = f.link->writtenTexts().value(0);
        QVERIFY2(sent.contains("%Username=ab%Password=secret%"), qPrintable(sent));
        // A line break in the body goes out as CR LF, while blanks still become bars.
        QVERIFY2(sent.contains("%msgBody=two|lines\r\nhere%serverType=0%"), qPrintable(sent));
        // With no frequency chosen, the index -1 is sent as it is.
        QVERIFY2(sent.endsWith("%msgSendFreq=-1"), qPrintable(sent));
    }

    void checks_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("message");
        // Each row spoils one field of a valid form. Server, user, password and addresses need at
        // least five characters although the message says "cannot be empty"; the port needs one
        // digit and the body one character, a blank included. User and password are checked only
        // with TLS, while the sender address is checked under None as well.
        QTest::newRow("server 4") << "serverNameEdit"
                                  << "smtp" << true << "Server Name cannot be empty";
        QTest::newRow("server 5") << "serverNameEdit"
                                  << "smtp1" << true << "";
        QTest::newRow("port empty") << "portNumberEdit"
                                    << "" << true << "Port number cannot be empty";
        QTest::newRow("port 1 digit") << "portNumberEdit"
                                      << "2" << true << "";
        QTest::newRow("TLS user 4") << "userNameEdit"
                                    << "robo" << true << "Username cannot be empty";
        QTest::newRow("None user empty") << "userNameEdit"
                                         << "" << false << "";
        QTest::newRow("TLS password 4") << "passwordEdit"
                                        << "abcd" << true << "Password cannot be empty";
        QTest::newRow("TLS password 5") << "passwordEdit"
                                        << "abcde" << true << "";
        QTest::newRow("None password empty") << "passwordEdit"
                                             << "" << false << "";
        QTest::newRow("recipient 4") << "recepEmailedit"
                                     << "a@bc" << true << "Address for recepient cannot be empty";
        QTest::newRow("recipient 5") << "recepEmailedit"
                                     << "a@b.c" << true << "";
        QTest::newRow("sender 4") << "senderEmailIDEdit"
                                  << "a@bc" << false << "Sender address cannot be empty";
        QTest::newRow("body empty") << "msgBodyMemo"
                                    << "" << true << "Message body cannot be empty";
        QTest::newRow("body one blank") << "msgBodyMemo"
                                        << " " << true << "";
    }
    void checks()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        QFETCH(bool, tls);
        QFETCH(QString, message);
        EmailDialog f;
        f.open("MAILSETTING");
        f.fillValid();
        if (!tls)
            f.w<QRadioButton>("ServerTypeNone")->click();
        if (control == "msgBodyMemo")
            f.w<QPlainTextEdit>("msgBodyMemo")->setPlainText(value);
        else
            f.edit(qPrintable(control))->setText(value);
        // A failed check shows one Error box, sends nothing and keeps the dialog open. A passing
        // form is sent once and the dialog closes.
        f.dlg.OKBtnClick();
        if (message.isEmpty()) {
            QVERIFY(f.boxes.boxes.isEmpty());
            QCOMPARE(f.link->writes.size(), 1);
            QVERIFY(!f.dlg.isVisible());
        } else {
            QCOMPARE(f.boxes.texts(), QStringList{message});
            QCOMPARE(f.boxes.boxes.first().caption, QString("Error"));
            QVERIFY(f.link->writes.isEmpty());
            QVERIFY(f.dlg.isVisible());
        }
    }

    void checksComeInOrder()
    {
        EmailDialog f;
        f.open("MAILSETTING");
        f.dlg.OKBtnClick();
        // The checks stop at the first failure, so an empty form shows only the server-name
        // message.
        QCOMPARE(f.boxes.texts(), QStringList{"Server Name cannot be empty"});
    }

    void fillsFromTheAnswer_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<bool>("loggedBad");
        // Keys match in any letter case and unknown keys are skipped silently. A value stops at a
        // blank or '=', and bars in the body are kept. serverType must be 0 or 1; for msgSendFreq,
        // 6 is accepted and 7 is not, with 2, 3 and 6 showing "10", "15" and "30". A bad value, or
        // a known key without '=', is logged and leaves the earlier value, so the defaults None
        // and "1" remain. msgSendFreq=-1 chooses no entry and is not logged.
        QTest::newRow("lower-case key") << "MAILSETTING%servername=mail"
                                        << "mail"
                                        << "" << false << "1" << false;
        QTest::newRow("body keeps bars") << "MAILSETTING%MSGBODY=Motion|detected%serverType=1%msgSendFreq=3"
                                         << ""
                                         << "Motion|detected" << true << "15" << false;
        QTest::newRow("value ends at blank or =") << "MAILSETTING%ServerName=mail host%msgBody=a=b"
                                                  << "mail"
                                                  << "a" << false << "1" << false;
        QTest::newRow("no serverType") << "MAILSETTING%ServerName=mail%msgSendFreq=6"
                                       << "mail"
                                       << "" << false << "30" << false;
        QTest::newRow("serverType not a number") << "MAILSETTING%serverType=TLS"
                                                 << ""
                                                 << "" << false << "1" << true;
        QTest::newRow("serverType out of range") << "MAILSETTING%serverType=2"
                                                 << ""
                                                 << "" << false << "1" << true;
        QTest::newRow("serverType negative") << "MAILSETTING%serverType=-1"
                                             << ""
                                             << "" << false << "1" << true;
        QTest::newRow("frequency out of range") << "MAILSETTING%msgSendFreq=7"
                                                << ""
                                                << "" << false << "1" << true;
        QTest::newRow("frequency not a number") << "MAILSETTING%msgSendFreq=5min"
                                                << ""
                                                << "" << false << "1" << true;
        QTest::newRow("frequency none chosen") << "MAILSETTING%msgSendFreq=-1"
                                               << ""
                                               << "" << false << "" << false;
        QTest::newRow("bad value keeps earlier good one")
            << "MAILSETTING%serverType=1%serverType=9%msgSendFreq=2%msgSendFreq=x"
            << ""
            << "" << true << "10" << true;
        QTest::newRow("known key without =") << "MAILSETTING%ServerName%Recep=a@b.c"
                                             << ""
                                             << "" << false << "1" << true;
        QTest::newRow("other keys ignored") << "MAILSETTING%Colour=red%ServerName=mail"
                                            << "mail"
                                            << "" << false << "1" << false;
    }
    void fillsFromTheAnswer()
    {
        QFETCH(QString, reply);
        QFETCH(QString, server);
        QFETCH(QString, body);
        QFETCH(bool, tls);
        QFETCH(QString, frequency);
        QFETCH(bool, loggedBad);
        EmailDialog f;
        f.open(reply);
        QCOMPARE(f.text("serverNameEdit"), server);
        QCOMPARE(f.w<QPlainTextEdit>("msgBodyMemo")->toPlainText(), body);
        QCOMPARE(f.w<QRadioButton>("ServerTypeTLS")->isChecked(), tls);
        QCOMPARE(f.w<QRadioButton>("ServerTypeNone")->isChecked(), !tls);
        // The user and password edits and their labels are enabled exactly when TLS is chosen.
        for (const char* name : {"userNameEdit", "passwordEdit", "userName", "password"})
            QCOMPARE(f.w<QWidget>(name)->isEnabled(), tls);
        QCOMPARE(f.w<QComboBox>("msgsendFreq")->currentText(), frequency);
        // log.txt exists only once something was logged, so its presence is checked before its
        // text is read.
        QCOMPARE(QFile::exists("log.txt") && f.logText().contains("Bad entry in e-mail settings, ignored: "),
                 loggedBad);
    }

    void everyOpeningStartsAfresh()
    {
        EmailDialog f;
        f.open("MAILSETTING%ServerName=mail%PortNumber=25%Username=robot%Password=pw%Recep=a@b.c%sendEmail=r@b.c"
               "%msgBody=hi%serverType=1%msgSendFreq=4");
        QCOMPARE(f.text("portNumberEdit"), QString("25"));
        QCOMPARE(f.text("userNameEdit"), QString("robot"));
        QCOMPARE(f.text("passwordEdit"), QString("pw"));
        QCOMPARE(f.text("recepEmailedit"), QString("a@b.c"));
        QCOMPARE(f.text("senderEmailIDEdit"), QString("r@b.c"));
        // Cancel closes the dialog without sending anything.
        f.w<QPushButton>("CancelBtn")->click();
        QVERIFY(!f.dlg.isVisible());
        QVERIFY(f.link->writes.isEmpty());
        f.open("MAILSETTING%Recep=x@y.z");
        // A second opening clears every field its reply does not name and goes back to None and
        // the first frequency.
        for (const char* name : {"serverNameEdit", "portNumberEdit", "userNameEdit", "passwordEdit"})
            QVERIFY(f.text(name).isEmpty());
        QCOMPARE(f.text("recepEmailedit"), QString("x@y.z"));
        QVERIFY(f.w<QRadioButton>("ServerTypeNone")->isChecked());
        QCOMPARE(f.w<QComboBox>("msgsendFreq")->currentIndex(), 0);
    }

    void serverTypeChoiceEnablesAccount()
    {
        EmailDialog f;
        f.open("MAILSETTING");
        // None is the default, so the account fields start disabled.
        QVERIFY(!f.edit("userNameEdit")->isEnabled());
        f.w<QRadioButton>("ServerTypeTLS")->click();
        QVERIFY(f.edit("userNameEdit")->isEnabled() && f.edit("passwordEdit")->isEnabled());
        f.w<QRadioButton>("ServerTypeNone")->click();
        QVERIFY(!f.edit("passwordEdit")->isEnabled() && !f.w<QLabel>("password")->isEnabled());
    }

    void sendWithoutStreamFailsAndStaysOpen()
    {
        // Without stream and call, OK raises ELinkError once the checks pass, and the dialog stays
        // open.
        EmailDialog f(false, false);
        f.open("MAILSETTING");
        f.fillValid();
        QVERIFY_EXCEPTION_THROWN(f.dlg.OKBtnClick(), ELinkError);
        QVERIFY(f.dlg.isVisible());
    }

    void portTakesDigitsOnly()
    {
        EmailDialog f;
        f.open("MAILSETTING");
        // Letters and blanks typed into the port field are refused, leaving only the digits.
        QTest::keyClicks(f.edit("portNumberEdit"), "5a8 7");
        QCOMPARE(f.text("portNumberEdit"), QString("587"));
    }
};

QTEST_MAIN(TestEmailSetting)
#include "tst_emailSetting.moc"
