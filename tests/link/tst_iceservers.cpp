/*
 * Checks that LinkAccount::load reads link.ini's STUN and TURN keys: host and port, a default port
 * of 3478, bracketed and bare IPv6 addresses, and TURN credentials. It also checks that each bad
 * value fails the load with an error naming both the key and the file. Each case writes a fresh
 * link.ini holding only the required jid and password plus the row's extra lines.
 */
#include "link/LinkAccount.h"
#include "support/TempDir.h"

#include <QTest>

// link.ini's STUN and TURN keys, read with the rest of the account.
class tst_iceservers : public QObject
{
    Q_OBJECT

    static bool load(const QString& extra, LinkAccount* account, QString* error)
    {
        // TempWorkDir puts link.ini in a temporary working directory, so load finds it by its
        // relative name and each row starts from a new file.
        TempWorkDir dir;
        dir.write("link.ini", ("jid = op@example.org\npassword = p\n" + extra).toUtf8());
        return LinkAccount::load("link.ini", account, error);
    }

private slots:
    void serversAreRead_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("stun");
        QTest::addColumn<int>("stunPort");
        QTest::addColumn<QString>("turn");
        QTest::addColumn<int>("turnPort");
        // With no keys, or with empty values, the hosts stay empty and both ports keep 3478.
        QTest::newRow("none") << "" << "" << 3478 << "" << 3478;
        QTest::newRow("empty values are none") << "stun =\nturn =\n" << "" << 3478 << "" << 3478;
        QTest::newRow("name and port") << "stun = stun.example.org:19302\n" << "stun.example.org" << 19302 << ""
                                       << 3478;
        QTest::newRow("default port") << "stun = 192.0.2.7\n" << "192.0.2.7" << 3478 << "" << 3478;
        // Brackets separate an IPv6 address from its port. Without them, as in the next row, all
        // the colons belong to the address and the default port applies.
        QTest::newRow("IPv6 with port") << "stun = [2001:db8::1]:5349\n" << "2001:db8::1" << 5349 << "" << 3478;
        QTest::newRow("bare IPv6") << "stun = 2001:db8::1\n" << "2001:db8::1" << 3478 << "" << 3478;
        // The TURN password "a:b=c" must come back whole, with its colon and equals sign.
        QTest::newRow("turn with credentials")
            << "turn = relay.example.org:3479\nturn_user = op\nturn_password = a:b=c\n" << "" << 3478
            << "relay.example.org" << 3479;
    }

    void serversAreRead()
    {
        QFETCH(QString, extra);
        LinkAccount account;
        QString error;
        QVERIFY2(load(extra, &account, &error), qPrintable(error));
        QTEST(account.ice.stunHost, "stun");
        QTEST(int(account.ice.stunPort), "stunPort");
        QTEST(account.ice.turnHost, "turn");
        QTEST(int(account.ice.turnPort), "turnPort");
        // Credentials are checked only in the row that sets a TURN host.
        if (!account.ice.turnHost.isEmpty()) {
            QCOMPARE(account.ice.turnUser, QString("op"));
            QCOMPARE(account.ice.turnPassword, QString("a:b=c"));
        }
    }

    // Each error names the key at fault, so the operator knows which line to mend.
    void errorsNameTheKey_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("key");
        // The key column holds "stun =" or "turn =" with the equals sign, so a message that
        // mentions only turn_user or turn_password does not satisfy a check for "turn =".
        QTest::newRow("port out of range") << "stun = stun.example.org:70000\n" << "stun =";
        QTest::newRow("port zero") << "turn = relay.example.org:0\nturn_user=u\nturn_password=p\n" << "turn =";
        QTest::newRow("port not a number") << "stun = stun.example.org:abc\n" << "stun =";
        QTest::newRow("no host") << "stun = :3478\n" << "stun =";
        QTest::newRow("blank inside") << "turn = relay example.org\nturn_user=u\nturn_password=p\n" << "turn =";
        QTest::newRow("unclosed bracket") << "stun = [2001:db8::1:3478\n" << "stun =";
        QTest::newRow("not IPv6 in brackets") << "stun = [example.org]:3478\n" << "stun =";
        // TURN needs both a user and a password, and neither of them may appear without a TURN
        // host.
        QTest::newRow("turn without user") << "turn = relay.example.org\nturn_password = p\n" << "turn_user";
        QTest::newRow("turn without password") << "turn = relay.example.org\nturn_user = u\n" << "turn_password";
        QTest::newRow("user without turn") << "turn_user = u\nturn_password = p\n" << "turn_user";
        QTest::newRow("password without turn") << "turn_password = p\n" << "turn_password";
    }

    void errorsNameTheKey()
    {
        QFETCH(QString, extra);
        QFETCH(QString, key);
        LinkAccount account;
        QString error;
        QVERIFY(!load(extra, &account, &error));
        QVERIFY2(error.contains(key), qPrintable(error));
        QVERIFY2(error.contains("link.ini"), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(tst_iceservers)
#include "tst_iceservers.moc"
