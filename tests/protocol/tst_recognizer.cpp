/*
 * Feeds texts to classify and checks the InboundKind it picks. Most kinds are claimed by leading
 * characters, so family letters such as E, W, V, O and K win over longer texts that start with
 * them. A few kinds need the whole text, and the two snapshot errors ignore case in ASCII only.
 * isBusyDatagram is checked separately, and a benchmark times classify over a mixed set of texts.
 */
#include "protocol/Recognizer.h"

#include <QtTest>

// Registers InboundKind as a metatype so it can be a QTest column type.
Q_DECLARE_METATYPE(InboundKind)

class TestRecognizer : public QObject
{
    Q_OBJECT

private slots:
    void classify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<InboundKind>("kind");
        using K = InboundKind;

        // One of each family.
        QTest::newRow("ping") << "PING" << K::Ping;
        QTest::newRow("up error") << "UPERROR" << K::UpError;
        QTest::newRow("fc1") << "FC1" << K::Fc1;
        QTest::newRow("proximity") << "K10203040" << K::Proximity;
        QTest::newRow("player") << "V?STOP" << K::Player;
        QTest::newRow("auth") << "AUTH:1:80:TRUE:x1x2ff166:e0" << K::Auth;
        QTest::newRow("pass") << "PASS1" << K::Pass;
        QTest::newRow("battery") << "bc45" << K::Battery;
        QTest::newRow("mast") << "OP42" << K::Mast;
        QTest::newRow("call failed") << "CALLFAILED" << K::CallFailed;
        QTest::newRow("ack wifi") << "ACKWIFI" << K::AckWifi;
        QTest::newRow("user list") << "#1bob:pw:1%" << K::UserList;
        QTest::newRow("ack user") << "ACKUSER" << K::AckUser;
        QTest::newRow("controller mismatch") << "CONTROLLERMISMATCH" << K::ControllerMismatch;
        QTest::newRow("wifi") << "Whome:80%" << K::Wifi;
        QTest::newRow("point and drive") << "PD0" << K::PointNDrive;
        QTest::newRow("wifi list") << "E1:home,80" << K::WifiList;
        QTest::newRow("sending file") << "SENDINGFILE a.jpg;SIZE:12000" << K::SendingFile;
        QTest::newRow("high res error") << "HIGHRESERR" << K::HighResErr;
        QTest::newRow("high res camera error") << "HIGHRESCAMERR" << K::HighResCamErr;
        QTest::newRow("security") << "%scanning:True%" << K::Security;
        QTest::newRow("mail setting") << "MAILSETTING%ServerName=x" << K::MailSetting;
        QTest::newRow("unknown") << "hello" << K::Unknown;
        QTest::newRow("empty") << "" << K::Unknown;

        // Prefixes take any suffix; exact ones do not.
        QTest::newRow("ping with suffix") << "PINGxyz" << K::Ping;
        QTest::newRow("pass 1 with more text") << "PASS1xyz" << K::Pass;
        QTest::newRow("pass 0") << "PASS0" << K::Pass;
        // "PIN" falls short of "PING" and "PAS" of "PASS", so both drop to the plain 'P' family.
        QTest::newRow("short P is point and drive") << "PIN" << K::PointNDrive;
        QTest::newRow("PAS is point and drive") << "PAS" << K::PointNDrive;
        QTest::newRow("ack user with blank") << "ACKUSER " << K::Unknown;
        QTest::newRow("ack user lower case") << "ackuser" << K::Unknown;
        QTest::newRow("ack wifi longer") << "ACKWIFI2" << K::Unknown;
        QTest::newRow("mismatch lower case") << "controllermismatch" << K::Unknown;
        // The leading '#' claims the text before the exact ACKUSER match is tried.
        QTest::newRow("user list before ack user") << "#ACKUSER" << K::UserList;
        // A lone 'b' is not enough; battery needs at least one more character.
        QTest::newRow("bare b ignored") << "b" << K::Unknown;
        QTest::newRow("b with one more") << "be" << K::Battery;
        QTest::newRow("capital B not battery") << "Bd1,2,3" << K::Unknown;
        QTest::newRow("auth lower case") << "auth:1" << K::Unknown;
        QTest::newRow("AUT too short") << "AUT" << K::Unknown;
        QTest::newRow("FC1 with suffix") << "FC12" << K::Fc1;
        QTest::newRow("UPERROR with suffix") << "UPERROR!" << K::UpError;

        // Families win over what a text may have been meant as.
        QTest::newRow("E text opens wifi list") << "EMAILSETTING" << K::WifiList;
        QTest::newRow("E error text") << "Error" << K::WifiList;
        QTest::newRow("W before anything else") << "WList" << K::Wifi;
        QTest::newRow("V before AUTH-like text") << "VAUTH" << K::Player;
        QTest::newRow("O family") << "OK" << K::Mast;
        QTest::newRow("K family") << "KILL" << K::Proximity;

        // The two snapshot errors ignore ASCII case only and must be whole.
        QTest::newRow("high res error lower") << "highreserr" << K::HighResErr;
        QTest::newRow("high res error mixed") << "HighResErr" << K::HighResErr;
        QTest::newRow("high res camera error lower") << "highrescamerr" << K::HighResCamErr;
        QTest::newRow("high res error with suffix") << "HIGHRESERR " << K::Unknown;
        QTest::newRow("high res prefix only") << "HIGHRES" << K::Unknown;
        // The dotless i is not folded to 'i', so this text is unknown.
        QTest::newRow("dotless i not folded") << QString::fromUtf8("H\xc4\xb1GHRESERR") << K::Unknown;
        QTest::newRow("sending file lower") << "sendingfile x" << K::Unknown;
        QTest::newRow("mail setting lower") << "mailsetting%x" << K::Unknown;
        QTest::newRow("MAILSETTIN short") << "MAILSETTIN" << K::Unknown;
    }
    void classify()
    {
        QFETCH(QString, text);
        QFETCH(InboundKind, kind);
        QCOMPARE(::classify(text), kind);
    }

    void busyDatagram_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        // Any text starting with upper-case 'B' counts as busy; lower case and empty do not.
        QTest::newRow("busy") << "BUSY" << true;
        QTest::newRow("any B") << "B" << true;
        QTest::newRow("lower b") << "busy" << false;
        QTest::newRow("empty") << "" << false;
    }
    void busyDatagram()
    {
        QFETCH(QString, text);
        QFETCH(bool, busy);
        QCOMPARE(isBusyDatagram(text), busy);
    }

    void throughput()
    {
        const QStringList texts{"PING",          "L100R100",      "K10203040",    "Whome:80%", "bd1,2:30,45",
                                "HIGHRESCAMERR", "MAILSETTING%x", "unknown text", "#1a:b:1%"};
        int hits = 0;
        // QBENCHMARK may run the block many times. hits keeps counting across all runs, and the
        // check after it only needs some text to have been recognised.
        QBENCHMARK
        {
            for (int round = 0; round < 1000; ++round) {
                for (const QString& text : texts)
                    hits += ::classify(text) == InboundKind::Unknown ? 0 : 1;
            }
        }
        QVERIFY(hits > 0);
    }
};

// QTEST_APPLESS_MAIN suffices because no widgets are used.
QTEST_APPLESS_MAIN(TestRecognizer)
#include "tst_recognizer.moc"
