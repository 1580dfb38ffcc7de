#include "link/LinkAccount.h"
#include "link/XmppLink.h"
#include "support/ProsodyServer.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmppClient.h>

// The link's trust in a private server: Prosody requires TLS with a self-signed certificate made
// here, on the namespace's address 10.77.0.1 (not loopback, so the link must use TLS). The system
// does not trust the certificate; link.ini's ca_file or pin_sha256 does. Runs in a network
// namespace of its own (it reads VELMORA_NETNS); without Prosody or openssl it is skipped, except
// under CI.
class tst_XmppProsodyTls : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    ProsodyServer prosody;
    QString address;
    QString certificate;      // the server's, self-signed, for "localhost"
    QString otherCertificate; // a certificate of nobody in particular
    QString pin;              // base64 SHA-256 of the server's public key, as openssl computes it

    static void skipOrFail(const QString& why)
    {
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }

    // Runs a shell pipeline; its standard output, or a null string when it failed.
    static QByteArray shell(const QString& command, QString* error)
    {
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *error = command + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAllStandardError());
            return QByteArray();
        }
        return p.readAllStandardOutput();
    }

    // A self-signed certificate for "localhost" and its key.
    bool makeCertificate(const QString& name, QString* error)
    {
        const QString cert = files.filePath(name + ".pem");
        const QString key = files.filePath(name + ".key");
        return !shell(QStringLiteral("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                                     "-keyout '%1' -out '%2' -days 2 -subj /CN=localhost "
                                     "-addext subjectAltName=DNS:localhost 2>&1 && echo made")
                          .arg(key, cert),
                      error)
                    .isNull();
    }

    void writeAccount(const QString& extra)
    {
        dir->write("link.ini", QStringLiteral("jid = controller@localhost\npassword = secret\nhost = %1\nport = %2\n%3")
                                   .arg(address)
                                   .arg(prosody.port())
                                   .arg(extra)
                                   .toUtf8());
    }

    std::unique_ptr<TempWorkDir> dir;

private slots:
    void initTestCase()
    {
        const QStringList netns = qEnvironmentVariable("VELMORA_NETNS").split(' ', Qt::SkipEmptyParts);
        if (netns.isEmpty())
            skipOrFail("not in a network namespace (VELMORA_NETNS is not set)");
        address = netns.first();
        QVERIFY(!LinkAccount::isLoopback(address));
        if (!ProsodyServer::installed())
            skipOrFail("prosody is not installed");
        if (QStandardPaths::findExecutable("openssl").isEmpty())
            skipOrFail("openssl is not installed");
        QVERIFY(files.isValid());

        QString error;
        QVERIFY2(makeCertificate("server", &error), qPrintable(error));
        QVERIFY2(makeCertificate("other", &error), qPrintable(error));
        certificate = files.filePath("server.pem");
        otherCertificate = files.filePath("other.pem");
        // The pin as an administrator computes it, with openssl rather than Qt.
        pin = QString::fromLatin1(shell(QStringLiteral("openssl x509 -in '%1' -pubkey -noout | openssl pkey -pubin "
                                                       "-outform der | openssl dgst -sha256 -binary | openssl base64")
                                            .arg(certificate),
                                        &error)
                                      .trimmed());
        QVERIFY2(!pin.isEmpty(), qPrintable(error));
        QCOMPARE(QByteArray::fromBase64(pin.toLatin1()).size(), 32);

        prosody.setAddress(QHostAddress(address));
        prosody.setTls(certificate, files.filePath("server.key"));
        QVERIFY2(prosody.start(&error), qPrintable(error));
        QVERIFY2(prosody.addAccount("controller", "secret", &error), qPrintable(error));
    }

    void init() { dir = std::make_unique<TempWorkDir>(); }
    void cleanup() { dir.reset(); }

    void trustComesFromCaFileOrPin_data()
    {
        QTest::addColumn<QString>("keys");    // link.ini's lines besides the account's
        QTest::addColumn<QString>("problem"); // a pattern of the failure; empty: it signs in
        const QString wrongPin = QString::fromLatin1(QByteArray(32, 'x').toBase64());
        QTest::newRow("neither key") << ""
                                     << "certificate is not trusted \\(.*self-signed.*\\); to trust it, set "
                                        "ca_file .* or pin_sha256 \\(its key, SHA-256 PIN\\) in link.ini \\(TLS "
                                        "required\\)$";
        QTest::newRow("ca_file") << "ca_file = CERT\n"
                                 << "";
        QTest::newRow("ca_file, relative") << "ca_file = server-copy.pem\n"
                                           << "";
        QTest::newRow("right pin") << "pin_sha256 = PIN\n"
                                   << "";
        QTest::newRow("right pin and ca_file") << "ca_file = CERT\npin_sha256 = PIN\n"
                                               << "";
        QTest::newRow("wrong pin") << "pin_sha256 = " + wrongPin + "\n"
                                   << "the server's key \\(SHA-256 PIN\\) does not match pin_sha256 " +
                                          QRegularExpression::escape(wrongPin) + " of link.ini \\(TLS required\\)$";
        QTest::newRow("wrong pin, valid chain")
            << "ca_file = CERT\npin_sha256 = " + wrongPin + "\n"
            << "the server's key \\(SHA-256 PIN\\) does not match pin_sha256 " + QRegularExpression::escape(wrongPin);
        QTest::newRow("ca_file of another authority") << "ca_file = OTHER\n"
                                                      << "not trusted \\(.*\\), not even with ca_file .*other.pem of "
                                                         "link.ini; check ca_file, or set pin_sha256";
    }

    void trustComesFromCaFileOrPin()
    {
        QFETCH(QString, keys);
        QFETCH(QString, problem);
        keys.replace("CERT", certificate).replace("OTHER", otherCertificate).replace("PIN", pin);
        problem.replace("PIN", QRegularExpression::escape(pin));
        QVERIFY(QFile::copy(certificate, dir->path() + "/server-copy.pem"));
        writeAccount(keys);

        XmppLink link;
        link.setAttachTimeout(10000);
        QSignalSpy status(&link, &RobotLink::attachmentStatusChanged);
        QString failure;
        try {
            link.attach(5);
        } catch (const ELinkError& e) {
            failure = QString::fromStdString(e.what());
        }
        if (problem.isEmpty()) {
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(status.size(), 1);
            QCOMPARE(status.first().first().toInt(), int(RobotLink::AttachSuccess));
            link.createApplication("app"); // signed in: the link works
            // Leave once the server is done with the sign-in: Prosody 0.12 can stop answering
            // when a session ends while its first presence is still being handled.
            QTest::qWait(300);
            QSignalSpy gone(&link.client(), &QXmppClient::disconnected);
            link.client().disconnectFromServer();
            QVERIFY(gone.wait(5000));
        } else {
            QVERIFY2(failure.startsWith(QStringLiteral("Cannot sign in to %1:%2: ").arg(address).arg(prosody.port())),
                     qPrintable(failure));
            QVERIFY2(failure.contains(QRegularExpression(problem)), qPrintable(failure + "\n" + problem));
            QVERIFY(status.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(tst_XmppProsodyTls)
#include "tst_XmppProsodyTls.moc"
