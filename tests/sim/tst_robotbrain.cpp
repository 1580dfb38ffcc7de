/*
 * Drives the simulated robot RobotBrain with the texts a controller would send and checks what it
 * answers, whom it calls and what its wheels, mast, player and log do. Tests feed textReceived and
 * the stream events directly and read the results from QSignalSpy on its signals (textOut,
 * datagramOut, placeCall, endCall, closeStream, reopenStream), from its getters, or from its
 * logged signal and log file. Time comes from one FakeClock member shared by every test of the
 * class, so clock advances add up across tests. Fault switches set with setFaults make the robot
 * misbehave in named ways, and some tests combine several in order.
 */
#include "sim/RobotBrain.h"
#include "support/FakeClock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The stream the controller's texts arrive on in most tests.
const QString Stream = QStringLiteral("s1");
const QString Peer = QStringLiteral("operator@localhost/desk");
} // namespace

class TestRobotBrain : public QObject
{
    Q_OBJECT

    FakeClock clock;

    // A brain with two users and one controller connected.
    std::unique_ptr<RobotBrain> connectedBrain()
    {
        // Users are given as name, password and an admin flag; guest's password contains ":" on
        // purpose.
        auto brain = std::make_unique<RobotBrain>(clock);
        brain->setUsers({{"demo", "demo", true}, {"guest", "pa:ss", false}});
        brain->setMaxSpeed(70);
        brain->setConfigCode("x1x2ffA01");
        // The capability flags are printed in hex as the last AUTH field, "E0" here; tests set
        // others to take the mast or laser away.
        brain->setCaps(0xE0);
        // Opening the stream makes Peer the session's controller; nobody is signed in yet.
        brain->streamOpened(Stream, Peer);
        return brain;
    }

    // The second signal argument is the text; the first is the stream it goes to.
    static QStringList texts(const QSignalSpy& spy)
    {
        QStringList out;
        for (const auto& args : spy)
            out << args.at(1).toString();
        return out;
    }

    // Signs in as the admin user with the given drive time-out field and checks that it worked.
    void signIn(RobotBrain& brain, const QString& timeout = "1000")
    {
        brain.textReceived(Stream, "Udemo:demo:1.66:50:" + timeout);
        QVERIFY(brain.signedIn());
    }

private slots:
    void signInReplies_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("calls");

        // A robot with a mast reports its position after the AUTH (see authReportsTheMast).
        QTest::newRow("admin") << ""
                               << "Udemo:demo:1.66:50:1000"
                               << "AUTH:1:70:TRUE:x1x2ffA01:E0" << true;
        // The password "pa:ss" still signs in although it splits into two fields: the later fields
        // are read after it.
        QTest::newRow("colon in password") << ""
                                           << "Uguest:pa:ss:1.66:0:500"
                                           << "AUTH:0:70:TRUE:x1x2ffA01:E0" << true;
        QTest::newRow("fault call failed") << "call-failed"
                                           << "Udemo:demo:1.66:50:1000"
                                           << "AUTH:1:70:TRUE:x1x2ffA01:E0" << false;
        QTest::newRow("wrong password") << ""
                                        << "Udemo:nope:1.66:50:1000"
                                        << "UPERROR" << false;
        QTest::newRow("unknown user") << ""
                                      << "Uother:demo:1.66:50:1000"
                                      << "UPERROR" << false;
        // User names are matched with case.
        QTest::newRow("name case matters") << ""
                                           << "UDemo:demo:1.66:50:1000"
                                           << "UPERROR" << false;
        QTest::newRow("too few fields") << ""
                                        << "Udemo:demo:1.66"
                                        << "UPERROR" << false;
        // A version that is too old or not a number gets CONTROLLERMISMATCH instead of the AUTH.
        QTest::newRow("old controller") << ""
                                        << "Udemo:demo:1.2:50:1000"
                                        << "CONTROLLERMISMATCH" << false;
        QTest::newRow("garbage version") << ""
                                         << "Udemo:demo:abc:50:1000"
                                         << "CONTROLLERMISMATCH" << false;
        QTest::newRow("fault mismatch") << "version-mismatch"
                                        << "Udemo:demo:1.66:50:1000"
                                        << "CONTROLLERMISMATCH" << false;
        QTest::newRow("fault password") << "wrong-password"
                                        << "Udemo:demo:1.66:50:1000"
                                        << "UPERROR" << false;
        // no-call answers as a normal sign-in but places no call; call-failed does the same.
        QTest::newRow("fault no call") << "no-call"
                                       << "Udemo:demo:1.66:50:1000"
                                       << "AUTH:1:70:TRUE:x1x2ffA01:E0" << false;
    }

    void signInReplies()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(QString, reply);
        QFETCH(bool, calls);

        auto brain = connectedBrain();
        if (!fault.isEmpty())
            brain->setFaults(*RobotBrain::faultFromName(fault));
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        QSignalSpy call(brain.get(), &RobotBrain::placeCall);

        brain->textReceived(Stream, message);

        // An AUTH can be followed by a mast report, so only other replies must be alone.
        QCOMPARE(texts(out).first(), reply);
        if (!reply.startsWith("AUTH"))
            QCOMPARE(out.count(), 1);
        // The reply goes back on the stream the sign-in came from.
        QCOMPARE(out.at(0).at(0).toString(), Stream);
        QCOMPARE(call.count(), calls ? 1 : 0);
        if (calls)
            QCOMPARE(call.at(0).at(0).toString(), Peer);
    }

    void authWithoutCapsOmitsTheItem()
    {
        auto brain = connectedBrain();
        // Without caps the AUTH has five fields and no trailing ":".
        brain->setCaps(std::nullopt);
        brain->setViews(false);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        brain->textReceived(Stream, "Udemo:demo:1.66:50:1000");
        QCOMPARE(texts(out), QStringList{"AUTH:1:70:FALSE:x1x2ffA01"});
    }

    void noAnswerFaultStaysSilent()
    {
        auto brain = connectedBrain();
        // With NoAnswer the robot sends nothing, places no call and stays signed out.
        brain->setFaults(RobotBrain::NoAnswer);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        QSignalSpy call(brain.get(), &RobotBrain::placeCall);
        brain->textReceived(Stream, "Udemo:demo:1.66:50:1000");
        QVERIFY(out.isEmpty());
        QVERIFY(call.isEmpty());
        QVERIFY(!brain->signedIn());
    }

    void pingIsEchoedAndSecondSignInPlacesNoSecondCall()
    {
        auto brain = connectedBrain();
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        QSignalSpy call(brain.get(), &RobotBrain::placeCall);
        // PING is echoed even before a sign-in.
        brain->textReceived(Stream, "PING");
        signIn(*brain);
        // Signing in again while signed in places no second call.
        signIn(*brain);
        brain->textReceived(Stream, "PING");
        QCOMPARE(texts(out).first(), QString("PING"));
        QCOMPARE(texts(out).last(), QString("PING"));
        QCOMPARE(call.count(), 1);
    }

    void wheelsStopAfterTheDriveTimeout()
    {
        auto brain = connectedBrain();
        signIn(*brain, "500");
        QCOMPARE(brain->driveTimeoutMs(), 500);

        // From these tests, 150 reads as 50 and 140 as 40; 099 reads below zero and is held at
        // -70, the maximum speed set in connectedBrain.
        brain->textReceived(Stream, "L150R099");
        QCOMPARE(brain->leftWheel(), 50);
        QCOMPARE(brain->rightWheel(), -70); // capped at the maximum speed

        clock.advanceMs(300);
        // Each wheel command restarts the time-out: 300 ms plus 499 ms since the first, but only
        // 499 ms since this one.
        brain->textReceived(Stream, "L140R140");
        clock.advanceMs(499);
        brain->checkDriveTimeout();
        QCOMPARE(brain->leftWheel(), 40); // commands keep coming: still driving

        // 500 ms after the last command the wheels stop: the time-out counts as reached when the
        // elapsed time equals it.
        clock.advanceMs(1);
        brain->checkDriveTimeout();
        QCOMPARE(brain->leftWheel(), 0);
        QCOMPARE(brain->rightWheel(), 0);
    }

    void lateWheelCommandsAreNotObeyed_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qint64>("lateMs");
        // The time-out is 500 ms and the wheels are at 40/40 before the late command.
        QTest::addColumn<int>("left"); // after the command, from 40/40 driving
        QTest::addColumn<bool>("discarded");
        QTest::newRow("unstamped") << "L160R160" << qint64(-1) << 60 << false;
        // Exactly as late as the time-out is still obeyed; 501 ms is discarded and the wheels end
        // at 0 instead of keeping 40.
        QTest::newRow("late, within the time-out") << "L160R160" << qint64(500) << 60 << false;
        QTest::newRow("just past the time-out") << "L160R160" << qint64(501) << 0 << true;
        QTest::newRow("a burst 20 s late") << "L199R199" << qint64(20000) << 0 << true;
        // A stop command is obeyed however late it is, and is not reported as discarded.
        QTest::newRow("late stop still stops") << "L100R100" << qint64(20000) << 0 << false;
    }

    void lateWheelCommandsAreNotObeyed()
    {
        QFETCH(QString, command);
        QFETCH(qint64, lateMs);
        QFETCH(int, left);
        QFETCH(bool, discarded);
        auto brain = connectedBrain();
        QStringList log;
        connect(brain.get(), &RobotBrain::logged, [&](const QString& line) { log << line; });
        signIn(*brain, "500");
        // The third argument is how late the command is in ms; -1 means not stamped.
        brain->textReceived(Stream, "L140R140", 0);
        brain->textReceived(Stream, command, lateMs);
        QCOMPARE(brain->leftWheel(), left);
        const QStringList discards = log.filter("discarded stale wheel command " + command);
        QCOMPARE(discards.size(), discarded ? 1 : 0);
        if (discarded)
            QVERIFY2(discards.first().contains(QString::number(lateMs) + " ms late"), qPrintable(discards.first()));
    }

    void driveTimeoutFieldIsSanitized_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("ms");
        // 0 and a non-number give 1000; 600000 is held at 3000; 800 is taken as it is.
        QTest::newRow("zero") << "0" << 1000;
        QTest::newRow("garbage") << "fast" << 1000;
        QTest::newRow("huge") << "600000" << 3000;
        QTest::newRow("plain") << "800" << 800;
    }

    void driveTimeoutFieldIsSanitized()
    {
        QFETCH(QString, field);
        QFETCH(int, ms);
        auto brain = connectedBrain();
        signIn(*brain, field);
        QCOMPARE(brain->driveTimeoutMs(), ms);
    }

    void nothingMovesBeforeSignInAndMalformedWheelsAreIgnored()
    {
        auto brain = connectedBrain();
        // Wheel commands before a sign-in leave the wheels at 0.
        brain->textReceived(Stream, "L150R150");
        QCOMPARE(brain->leftWheel(), 0);
        signIn(*brain);
        brain->textReceived(Stream, "L150R150");
        // A non-digit or a four-digit field makes the whole command ignored, so the wheels keep
        // 50.
        brain->textReceived(Stream, "L1x0R150");
        brain->textReceived(Stream, "L150R1500");
        QCOMPARE(brain->leftWheel(), 50);
    }

    void refusedSignInEndsTheEarlierOne()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        brain->textReceived(Stream, "L150R150");
        // A refused sign-in also ends the one before it: signed out, wheels stopped, later
        // commands ignored.
        brain->textReceived(Stream, "Udemo:wrong:1.66:50:1000");
        QVERIFY(!brain->signedIn());
        QCOMPARE(brain->leftWheel(), 0);
        brain->textReceived(Stream, "L150R150");
        QCOMPARE(brain->leftWheel(), 0);
    }

    void losingTheStreamStopsWheelsAndEndsTheCall()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        brain->textReceived(Stream, "L150R150");
        QSignalSpy ended(brain.get(), &RobotBrain::endCall);
        // Closing the stream stops the wheels, ends the call once and leaves no session.
        brain->streamClosed(Stream);
        QCOMPARE(brain->leftWheel(), 0);
        QCOMPARE(ended.count(), 1);
        QVERIFY(!brain->hasSession());
    }

    void secondControllerGetsBusy()
    {
        auto brain = connectedBrain();
        QSignalSpy datagrams(brain.get(), &RobotBrain::datagramOut);
        QSignalSpy closed(brain.get(), &RobotBrain::closeStream);

        // A second peer while a session exists is told BUSY by datagram and its stream is closed;
        // the session keeps Peer.
        brain->streamOpened("s2", "intruder@localhost/x");

        QCOMPARE(datagrams.count(), 1);
        QCOMPARE(datagrams.at(0).at(0).toString(), QString("s2"));
        QCOMPARE(datagrams.at(0).at(1).toString(), QString("BUSY"));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), QString("s2"));
        QCOMPARE(brain->sessionPeer(), Peer);

        // Texts on the turned-away stream are not obeyed.
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        // Texts on a turned-away stream get no answer.
        brain->textReceived("s2", "Udemo:demo:1.66:50:1000");
        QVERIFY(out.isEmpty());
    }

    void busyFaultTurnsEveryoneAway()
    {
        RobotBrain brain(clock);
        // Busy turns away even the first controller, so no session starts.
        brain.setFaults(RobotBrain::Busy);
        QSignalSpy datagrams(&brain, &RobotBrain::datagramOut);
        brain.streamOpened(Stream, Peer);
        QCOMPARE(datagrams.count(), 1);
        QVERIFY(!brain.hasSession());
    }

    void sameControllerReconnectingReplacesItsStaleStream()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        QSignalSpy closed(brain.get(), &RobotBrain::closeStream);
        QSignalSpy datagrams(brain.get(), &RobotBrain::datagramOut);
        // The peer differs from Peer only after the "/", and is handled as the same controller
        // coming back: its old stream is closed, no BUSY, and it must sign in again.
        brain->streamOpened("s2", "operator@localhost/laptop");
        QVERIFY(datagrams.isEmpty());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), Stream);
        QVERIFY(!brain->signedIn());
        QCOMPARE(brain->sessionPeer(), QString("operator@localhost/laptop"));
    }

    void reportsHaveTheCatalogueForms()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        // Reports come in a fixed order: proximity, battery, then the network and its strength.
        brain->setProximity({{40, 3, 94, 0}});
        brain->setBattery(80, false);
        brain->setWifi("Lab", 72);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        brain->sendReports();
        QCOMPARE(texts(out), (QStringList{"K45089905", "bd0,3.2,80", "WLab:72%"}));

        // Charging changes the battery report's form, shown here as "bc45".
        brain->setBattery(45, true);
        out.clear();
        brain->sendReports();
        QCOMPARE(texts(out).at(1), QString("bc45"));
    }

    void receivedTextsAreLoggedOneLineEach()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("robot.log");
        auto brain = connectedBrain();
        brain->setLogPath(path);
        brain->textReceived(Stream, "PING");
        // A line break inside a text is written escaped as "\r\n", so each received text stays one
        // log line.
        brain->textReceived(Stream, "two\r\nlines");

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // The fake clock does not move here, so both lines carry the same stamp.
        const QString stamp = clock.now().toString("hh:mm:ss.zzz");
        QVERIFY(lines.contains(stamp + " < PING"));
        QVERIFY(lines.contains(stamp + " < two\\r\\nlines"));
    }

    // The sign-in, a password change, the user list written back and the e-mail account carry
    // passwords: the log shows every field but those, in the file and in the signal alike, whether
    // the text is taken, refused or malformed.
    void passwordsAreMaskedInTheLog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("logged");
        // (demo's password is its name: the log names the user)
        QTest::newRow("accepted") << "Udemo:demo:1.66:50:1000"
                                  << ""
                                  << "Udemo:********:1.66:50:1000";
        QTest::newRow("colon in password") << "Uguest:pa:ss:1.66:0:500"
                                           << "pa:ss"
                                           << "Uguest:********:1.66:0:500";
        QTest::newRow("wrong password") << "Udemo:hunter2:1.66:50:1000"
                                        << "hunter2"
                                        << "Udemo:********:1.66:50:1000";
        // (the password as the log would write it, escaped)
        QTest::newRow("line break in password") << "Udemo:a\nb:1.66:50:1000"
                                                << "a\\nb"
                                                << "Udemo:********:1.66:50:1000";
        // Even a malformed sign-in hides the field where the password would be; "U" alone has
        // nothing to hide.
        QTest::newRow("too few fields") << "Udemo:hunter2:1.66"
                                        << "hunter2"
                                        << "Udemo:********";
        QTest::newRow("no field separator") << "Uhunter2"
                                            << "hunter2"
                                            << "U********";
        QTest::newRow("nothing but U") << "U"
                                       << ""
                                       << "U";
        // A password change hides both the old and the new password.
        QTest::newRow("password change") << "P:demo:hunter2:s3cret!"
                                         << "s3cret!"
                                         << "P:demo:********:********";
        // In a user list every password is hidden, including one containing ":".
        QTest::newRow("user list") << "#80%ann:hunter2:1%bob:pa:ss:0%"
                                   << "hunter2"
                                   << "#80%ann:********:1%bob:********:0%";
        QTest::newRow("e-mail account") << "EMAILSETTINGBACK%ServerName=mail%Username=me%Password=hunter2%Recep=x"
                                        << "hunter2"
                                        << "EMAILSETTINGBACK%ServerName=mail%Username=me%Password=********%Recep=x";
    }
    void passwordsAreMaskedInTheLog()
    {
        QFETCH(QString, text);
        QFETCH(QString, password);
        QFETCH(QString, logged);
        QTemporaryDir dir;
        const QString path = dir.filePath("robot.log");
        auto brain = connectedBrain();
        brain->setLogPath(path);
        QStringList lines;
        connect(brain.get(), &RobotBrain::logged, [&](const QString& line) { lines << line; });
        brain->textReceived(Stream, text);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        // The file gets the masked text after " < " followed by a newline.
        QVERIFY(written.contains(" < " + logged + "\n"));
        const QStringList receivedLines = lines.filter(" < ");
        // Exactly one received line is emitted through logged.
        QCOMPARE(receivedLines.size(), 1);
        QVERIFY2(receivedLines.first().endsWith(" < " + logged), qPrintable(receivedLines.first()));
        if (!password.isEmpty()) {
            QVERIFY2(!written.contains(password), qPrintable(written));
            QVERIFY2(lines.filter(password).isEmpty(), qPrintable(lines.join('\n')));
        }
        // What the robot did with it does not change: the right password still signs in.
        QCOMPARE(brain->signedIn(), text == "Udemo:demo:1.66:50:1000" || text == "Uguest:pa:ss:1.66:0:500");
    }

    void snapshotTransfer()
    {
        // The receiver's decoding: the alphabet's index per character, Base64's bit packing,
        // leftover bits dropped.
        const auto decode = [](const QString& chunk) {
            // Index in this string is the 6-bit value: "0" to "9" are 0 to 9, "A" to "Z" 10 to 35,
            // "a" to "z" 36 to 61, "+" 62, "/" 63.
            const QString alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";
            QByteArray out;
            quint32 acc = 0;
            int bits = 0;
            for (const QChar c : chunk) {
                const int v = alphabet.indexOf(c);
                // A character outside the alphabet ends the decoding.
                if (v < 0)
                    break;
                acc = acc * 64 + v;
                bits += 6;
                // A byte leaves as soon as 8 bits are gathered; leftover bits below 8 at the end
                // are dropped.
                if (bits >= 8) {
                    bits -= 8;
                    out += char((acc >> bits) & 0xff);
                    acc &= (1u << bits) - 1;
                }
            }
            return out;
        };
        // Bytes 00 10 83 are the bits 000000 000001 000010 000011, indices 0, 1, 2, 3, hence
        // "0123".
        QCOMPARE(RobotBrain::encodeChunk(QByteArray("\x00\x10\x83", 3)), QString("0123"));
        // FF gives 111111 (63, "/") and the last two bits padded with zeros, 110000 (48, "m");
        // decoding "/m" gathers 12 bits, emits FF and drops the 4 zero bits.
        QCOMPARE(RobotBrain::encodeChunk(QByteArray("\xff", 1)), QString("/m"));

        QByteArray file(12000, Qt::Uninitialized);
        for (int i = 0; i < file.size(); ++i)
            file[i] = char(i * 7 + i / 256);
        auto brain = connectedBrain();
        signIn(*brain);
        brain->setSnapshot("snap.png", file);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);

        // HIGHRES only announces the file, with its name and size; nothing is sent before the
        // controller says it is ready.
        brain->textReceived(Stream, "HIGHRES");
        QCOMPARE(texts(out), QStringList{"SENDINGFILE snap.png;SIZE:12000"});
        // Reports stay silent while a transfer is announced.
        brain->sendReports(); // paused: the controller would take them for file data
        QCOMPARE(out.count(), 1);

        brain->textReceived(Stream, "READYTORECEIVE");
        const QStringList sent = texts(out);
        // 12000 bytes go as chunks of 5120, 5120 and 1760 bytes, between the announcement and
        // FINISHEDSENDING.
        QCOMPARE(sent.size(), 5);
        QCOMPARE(sent.last(), QString("FINISHEDSENDING"));
        QByteArray received;
        for (int i = 1; i <= 3; ++i)
            received += decode(sent[i]);
        QCOMPARE(decode(sent[1]).size(), 5120);
        QCOMPARE(received, file);

        out.clear();
        // The announcement was used up, so a second ready message sends nothing.
        brain->textReceived(Stream, "READYTORECEIVE"); // nothing announced: nothing sent
        QVERIFY(out.isEmpty());
    }

    void snapshotFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("hasPicture");
        QTest::addColumn<QString>("reply");
        // Without a picture, or with snapshot-error, the reply is HIGHRESERR; camera-error has its
        // own reply.
        QTest::newRow("no picture") << "" << false << "HIGHRESERR";
        QTest::newRow("snapshot error") << "snapshot-error" << true << "HIGHRESERR";
        QTest::newRow("camera error") << "camera-error" << true << "HIGHRESCAMERR";
    }

    void snapshotFailures()
    {
        QFETCH(QString, fault);
        QFETCH(bool, hasPicture);
        QFETCH(QString, reply);
        auto brain = connectedBrain();
        signIn(*brain);
        if (!fault.isEmpty())
            brain->setFaults(*RobotBrain::faultFromName(fault));
        if (hasPicture)
            brain->setSnapshot("snap.png", "png");
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        brain->textReceived(Stream, "HIGHRES");
        QCOMPARE(texts(out), QStringList{reply});
    }

    void adminMessages()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        // "A" asks for the user list: "#", then "%name:password:admin flag" for each user.
        brain->textReceived(Stream, "A");
        // "#" sets the maximum speed and the users, acknowledged with ACKUSER: 55 and demo/bob
        // here.
        brain->textReceived(Stream, "#55%demo:demo:1%bob:pw:0%");
        // A list with no users is ignored whole, maximum speed included, so 55 stays.
        brain->textReceived(Stream, "#60%"); // would lock everyone out
        // PASS0 when the old password is wrong, PASS1 when the change is made.
        brain->textReceived(Stream, "P:demo:wrong:new");
        brain->textReceived(Stream, "P:demo:demo:new");
        QCOMPARE(texts(out), (QStringList{"#%demo:demo:1%guest:pa:ss:0", "ACKUSER", "PASS0", "PASS1"}));
        // The new password is the one the next sign-in needs.
        brain->textReceived(Stream, "Udemo:demo:1.66:50:1000");
        QVERIFY(!brain->signedIn());
        brain->textReceived(Stream, "Udemo:new:1.66:50:1000");
        QVERIFY(brain->signedIn());
        QCOMPARE(brain->maxSpeed(), 55);
        QCOMPARE(brain->users().size(), 2);
        QCOMPARE(brain->users().at(0).password, QString("new"));

        // Security and e-mail settings come back as the robot writes them.
        out.clear();
        // Settings written by the controller come back under the robot's own names, for example
        // "take_Images" as "take_images", after the contact list.
        brain->textReceived(Stream, "%scanning:True%take_Images:True%record_Sound:False%0:Monday:0:0");
        brain->textReceived(Stream, "SECREQ");
        // The e-mail settings are stored as sent and returned after MAILSETTING.
        brain->textReceived(Stream, "EMAILSETTINGBACK%ServerName=mail%PortNumber=25");
        brain->textReceived(Stream, "EMAILSETTING");
        QCOMPARE(texts(out), (QStringList{"%skypeList:operator@localhost:guard@localhost%scanning:True"
                                          "%take_images:True%record_sound:False%0:Monday:0:0%",
                                          "MAILSETTING%ServerName=mail%PortNumber=25"}));
    }

    void nonAdminCannotChangeRobotSettings()
    {
        auto brain = connectedBrain();
        // guest is not an admin, so the user list, user changes and settings are refused.
        brain->textReceived(Stream, "Uguest:pa:ss:1.66:0:500");
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        brain->textReceived(Stream, "A");
        brain->textReceived(Stream, "#100%guest:x:1");
        brain->textReceived(Stream, "%scanning:True");
        brain->textReceived(Stream, "SECREQ");
        // Only SECREQ is answered, and scanning is still False, as before the attempt.
        QCOMPARE(out.count(), 1);
        QVERIFY(texts(out).first().startsWith("%skypeList:operator@localhost:guard@localhost%scanning:False"));
        QCOMPARE(brain->users().size(), 2);
        QCOMPARE(brain->maxSpeed(), 70);
    }
    // What the robot answers, as its log shows it (reports go unlogged). Besides messages, a
    // sequence holds steps: "fault:NAME" adds a fault switch, "caps:HEX" sets the capability
    // flags, "tick" is one report interval, "sign-in" signs in again.
    void answers_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("callAfter");

        // The same mast position twice is reported once.
        QTest::newRow("mast moves") << QStringList{"Q4000000", "Q4000000"} << QStringList{"OP40"} << true;
        QTest::newRow("mast protection up")
            << QStringList{"fault:mast-protection", "Q5000000"} << QStringList{"ODF"} << true;
        // The mast-protection answer differs with the direction asked for.
        QTest::newRow("mast protection down")
            << QStringList{"Q5000000", "fault:mast-protection", "Q2000000"} << QStringList{"OP50", "ODB"} << true;
        // With caps C0 there is no mast, so no position is reported.
        QTest::newRow("no mast") << QStringList{"caps:C0", "Q5000000"} << QStringList{} << true;
        // Malformed or short motion texts get no answer.
        QTest::newRow("malformed motion") << QStringList{"Q5x00000", "Q50", "MK", "MKP", "XG"} << QStringList{} << true;
        QTest::newRow("camera and laser give no answer")
            << QStringList{"MKP09000", "MKT04500", "XGD01100", "XGW01100"} << QStringList{} << true;
        // "|" in names stands for a space, as the player shows with "front|door.wav".
        QTest::newRow("player list") << QStringList{"B?LIST?C:\\My|Videos"}
                                     << QStringList{"V?LIST?hallway|patrol.avi?front|door.wav?greeting.mp3"} << true;
        QTest::newRow("player volume") << QStringList{"B?VOL?70", "B?VOL?x", "B?VOL?0"} << QStringList{} << true;
        // A file the player does not have is answered with V?STOP.
        QTest::newRow("play unknown file")
            << QStringList{"B?PLAY?C:\\media\\nothing.avi"} << QStringList{"V?STOP"} << true;
        QTest::newRow("wifi list") << QStringList{"WList"}
                                   << QStringList{"E0:VelmoraLab,72:Velmora Guest,41:Workshop 5G,18:Home Net,80"}
                                   << true;
        QTest::newRow("security with contacts")
            << QStringList{"SECREQ"}
            << QStringList{"%skypeList:operator@localhost:guard@localhost%scanning:False%listen:False"
                           "%motionDetection:True%tracking:False%sendSkypeIM:False%startSkypeCall:False"
                           "%take_images:True%record_sound:False%sendEmail:False%checkScheduler:False"
                           "%skypeCallName:%SkypeIMName:%-1:Monday:8:10%-1:Tuesday:8:10%-1:Wednesday:8:10"
                           "%-1:Thursday:8:10%-1:Friday:8:10%0:Saturday:0:0%0:Sunday:0:0%"}
            << true;
        QTest::newRow("email")
            << QStringList{"EMAILSETTING"}
            << QStringList{"MAILSETTING%ServerName=smtp.example.org%PortNumber=587%Username=robot%Password="
                           "%Recep=operator@example.org%msgBody=Motion|detected%serverType=1"
                           "%sendEmail=robot@example.org%msgSendFreq=1"}
            << true;
        // Twelve report intervals with point-and-drive give four answers, PD0 to PD3.
        QTest::newRow("point and drive in turn") << QStringList{"fault:point-and-drive",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick",
                                                                "tick"}
                                                 << QStringList{"PD0", "PD1", "PD2", "PD3"} << true;
        // Four intervals of low battery do nothing yet; six end the call with FC1.
        QTest::newRow("low battery ends the call once")
            << QStringList{"fault:low-battery", "tick", "tick", "tick", "tick"} << QStringList{} << true;
        QTest::newRow("low battery ends the call")
            << QStringList{"fault:low-battery", "tick", "tick", "tick", "tick", "tick", "tick"} << QStringList{"FC1"}
            << false;
        // "Z" ends the call; the new sign-in is answered with AUTH and the mast report, then
        // CALLFAILED, and no call is placed.
        QTest::newRow("call failed") << QStringList{"fault:call-failed", "Z", "sign-in"}
                                     << QStringList{"AUTH:1:70:TRUE:x1x2ffA01:E0", "OP00", "CALLFAILED"} << false;
        // "N" and "Z" end the call; "F" keeps it.
        QTest::newRow("camera switch hangs up") << QStringList{"N"} << QStringList{} << false;
        QTest::newRow("closing controller hangs up") << QStringList{"Z"} << QStringList{} << false;
        QTest::newRow("force video keeps the call") << QStringList{"F"} << QStringList{} << true;
    }

    void answers()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, answers);
        QFETCH(bool, callAfter);

        auto brain = connectedBrain();
        signIn(*brain);
        QStringList logged;
        connect(brain.get(), &RobotBrain::logged, [&](const QString& line) {
            // Outgoing texts are logged after " > "; reports are not logged, so ticks add only
            // other answers.
            if (line.contains(" > "))
                logged << line.section(" > ", 1);
        });
        for (const QString& step : steps) {
            if (step.startsWith("fault:"))
                brain->setFaults(brain->faults() | *RobotBrain::faultFromName(step.mid(6)));
            else if (step.startsWith("caps:"))
                brain->setCaps(step.mid(5).toInt(nullptr, 16));
            else if (step == "tick")
                brain->sendReports();
            else if (step == "sign-in")
                brain->textReceived(Stream, "Udemo:demo:1.66:50:1000");
            else
                brain->textReceived(Stream, step);
        }
        QCOMPARE(logged, answers);
        QCOMPARE(brain->callPlaced(), callAfter);
    }

    void authReportsTheMastAndOptionallySecurity()
    {
        auto brain = connectedBrain();
        // After the AUTH the robot then sends its mast position and its security settings.
        brain->setSendSecurityAfterAuth(true);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        signIn(*brain);
        const QStringList sent = texts(out);
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent.at(1), QString("OP00"));
        QVERIFY(sent.at(2).startsWith("%skypeList:"));

        // Without a mast there is no position to report.
        auto plain = connectedBrain();
        // Caps 40 have no mast, so the AUTH stands alone.
        plain->setCaps(0x40);
        QSignalSpy plainOut(plain.get(), &RobotBrain::textOut);
        signIn(*plain);
        QCOMPARE(texts(plainOut), QStringList{"AUTH:1:70:TRUE:x1x2ffA01:40"});
    }

    // The controller re-arms its mast synchronisation when the call comes up, so the position is
    // reported again then; a call that is no longer placed, or a robot without mast, says nothing.
    void answeredCallReportsTheMastAgain()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        brain->textReceived(Stream, "Q3700000");
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        // The last position asked for is reported again, "OP37" after "Q3700000".
        brain->callAnswered();
        QCOMPARE(texts(out), QStringList{"OP37"});

        brain->textReceived(Stream, "Z"); // ends the call
        out.clear();
        brain->callAnswered();
        // After "Z" no call is placed, so answering one says nothing.
        QCOMPARE(texts(out), QStringList{});

        auto plain = connectedBrain();
        plain->setCaps(0x40);
        signIn(*plain);
        QSignalSpy plainOut(plain.get(), &RobotBrain::textOut);
        plain->callAnswered();
        QCOMPARE(texts(plainOut), QStringList{});

        // Before any sign-in there is no call to answer.
        auto fresh = connectedBrain();
        QSignalSpy freshOut(fresh.get(), &RobotBrain::textOut);
        fresh->callAnswered();
        QCOMPARE(texts(freshOut), QStringList{});
    }

    void headMastAndLaserState()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        for (const char* text : {"MKP09000", "MKT04500", "MKP18100", "MKT12100", "XGD01100", "XGW01100", "Q1200000"})
            brain->textReceived(Stream, text);
        // A pan of 181 is outside the range and ignored, keeping 90; the tilt keeps 45 in the same
        // way.
        QCOMPARE(brain->pan(), 90); // 181 is out of range
        QCOMPARE(brain->tilt(), 45);
        QVERIFY(brain->laserOn());
        QCOMPARE(brain->mast(), 12);
        brain->textReceived(Stream, "XGW01000");
        QVERIFY(!brain->laserOn());

        brain->setCaps(0x80); // no laser
        // With caps 80 the laser command is ignored.
        brain->textReceived(Stream, "XGW01100");
        QVERIFY(!brain->laserOn());
    }

    void callControl()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        QSignalSpy placed(brain.get(), &RobotBrain::placeCall);
        QSignalSpy ended(brain.get(), &RobotBrain::endCall);
        QSignalSpy video(brain.get(), &RobotBrain::restartCamera);

        // "F" with a call under way restarts the camera without a new call.
        brain->textReceived(Stream, "F");
        QCOMPARE(video.count(), 1);

        // A camera switch: the call ends and, a moment later, the robot calls again with the
        // other camera.
        brain->textReceived(Stream, "N");
        // "N" turns to the drive camera, "G" back; each ends the call and placeCallAgain calls the
        // same peer again.
        QVERIFY(brain->driveCamera());
        QCOMPARE(ended.count(), 1);
        brain->placeCallAgain();
        brain->textReceived(Stream, "G");
        QVERIFY(!brain->driveCamera());
        QCOMPARE(ended.count(), 2);
        brain->placeCallAgain();
        QCOMPARE(placed.count(), 2);
        QCOMPARE(placed.at(1).at(0).toString(), Peer);

        // Closing the controller ends the call and stops the wheels; "F" then calls again.
        brain->textReceived(Stream, "L150R150");
        brain->textReceived(Stream, "Z");
        QCOMPARE(ended.count(), 3);
        QCOMPARE(brain->leftWheel(), 0);
        // After "Z" there is no call, so "F" places one instead of restarting the camera.
        brain->textReceived(Stream, "F");
        QCOMPARE(placed.count(), 3);
        QCOMPARE(video.count(), 1);
    }

    void playerProgressAndEnd()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        const auto step = [&](const QString& text) {
            out.clear();
            if (text == "tick")
                brain->player().tick();
            else
                brain->textReceived(Stream, text);
            return texts(out);
        };

        // Playing answers at once with position and length in seconds; this file is 20 s long.
        QCOMPARE(step("B?PLAY?C:\\My Videos\\front|door.wav"), QStringList{"V?POSITION?0:20"});
        QCOMPARE(brain->player().current(), QString("front door.wav"));
        QCOMPARE(step("tick"), QStringList{"V?POSITION?1:20"});
        QCOMPARE(step("tick"), QStringList{"V?POSITION?2:20"});
        QCOMPARE(step("B?PAUSE"), QStringList{});
        // Ticks while paused send nothing and do not move the position.
        QCOMPARE(step("tick"), QStringList{}); // paused: time stands
        QCOMPARE(step("B?POS?18"), QStringList{});
        // A seek while paused is silent and reported on resume.
        QCOMPARE(step("B?RESUME"), QStringList{"V?POSITION?18:20"});
        QCOMPARE(step("tick"), QStringList{"V?POSITION?19:20"});
        // Reaching the end sends the final position and then V?STOP; later ticks say nothing.
        QCOMPARE(step("tick"), (QStringList{"V?POSITION?20:20", "V?STOP"}));
        QCOMPARE(step("tick"), QStringList{});
        QVERIFY(!brain->player().playing());

        // A seek beyond the end resumes at the end; Stop ends playback without a report.
        step("B?PLAY?x\\GREETING.MP3");
        QCOMPARE(step("B?PAUSE"), QStringList{});
        step("B?POS?99");
        // A seek past the end is held at the end, 99 becoming 40.
        QCOMPARE(step("B?RESUME"), QStringList{"V?POSITION?40:40"});
        step("B?PLAY?x\\greeting.mp3");
        QCOMPARE(step("B?STOP"), QStringList{});
        QCOMPARE(step("tick"), QStringList{});
        // Resume after Stop does nothing.
        QCOMPARE(step("B?RESUME"), QStringList{});

        // The controller leaving ends playback.
        step("B?PLAY?x\\greeting.mp3");
        // Losing the controller's stream stops the player.
        brain->streamClosed(Stream);
        QVERIFY(!brain->player().playing());
    }

    void wifiSwitchKeepsTheSession_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<bool>("joined");
        // A known network is joined and acknowledged on the new stream; an unknown one leaves the
        // network as it was, without an answer.
        QTest::newRow("known network") << "Velmora Guest" << true;
        QTest::newRow("unknown network") << "Nowhere" << false;
    }

    void wifiSwitchKeepsTheSession()
    {
        QFETCH(QString, network);
        QFETCH(bool, joined);
        auto brain = connectedBrain();
        signIn(*brain);
        brain->textReceived(Stream, "L150R150");
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        QSignalSpy closed(brain.get(), &RobotBrain::closeStream);
        QSignalSpy reopen(brain.get(), &RobotBrain::reopenStream);
        QSignalSpy ended(brain.get(), &RobotBrain::endCall);

        // "Y" followed by a network name starts a switch: the stream is closed and the wheels
        // stopped.
        brain->textReceived(Stream, "Y" + network);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.at(0).at(0).toString(), Stream);
        QCOMPARE(brain->leftWheel(), 0); // no driving blind while the link is down
        brain->streamClosed(Stream);     // the transport confirms the close
        // Reports are dropped while no stream exists.
        brain->sendReports();            // nowhere to go meanwhile
        QVERIFY(out.isEmpty());
        QVERIFY(brain->switchingWifi());

        // Ending the switch asks the transport to reopen a stream to the same peer.
        brain->finishWifiSwitch();
        QCOMPARE(reopen.count(), 1);
        QCOMPARE(reopen.at(0).at(0).toString(), Peer);
        brain->streamReopened("s2", Peer);

        QCOMPARE(texts(out), joined ? QStringList{"ACKWIFI"} : QStringList{});
        if (!out.isEmpty())
            QCOMPARE(out.at(0).at(0).toString(), QString("s2"));
        QCOMPARE(brain->network(), joined ? network : QString("VelmoraLab"));
        // The session, sign-in and call survive the switch, and wheel commands on the new stream
        // are obeyed.
        QVERIFY(brain->signedIn());
        QVERIFY(ended.isEmpty());
        QVERIFY(brain->callPlaced());
        brain->textReceived("s2", "L140R140");
        QCOMPARE(brain->leftWheel(), 40);
    }

    void wifiSwitchEndings()
    {
        // The controller connects first: its stream is taken and acknowledged.
        auto brain = connectedBrain();
        signIn(*brain);
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        QSignalSpy closed(brain.get(), &RobotBrain::closeStream);
        brain->textReceived(Stream, "YHome Net");
        // The controller's own stream arrives before the robot's reopen, and becomes the session's
        // stream.
        brain->streamOpened("s3", Peer);
        QCOMPARE(texts(out), QStringList{"ACKWIFI"});
        QCOMPARE(brain->stream(), QString("s3"));
        // Its own connect, accepted later, is not wanted any more.
        brain->streamReopened("s4", Peer);
        QCOMPARE(closed.count(), 2);
        QCOMPARE(closed.at(1).at(0).toString(), QString("s4"));
        QCOMPARE(brain->stream(), QString("s3"));

        // Another controller is still turned away during a switch.
        brain->textReceived("s3", "YVelmoraLab");
        QSignalSpy busy(brain.get(), &RobotBrain::datagramOut);
        // During a switch another controller is still told BUSY.
        brain->streamOpened("s5", "intruder@localhost/x");
        QCOMPARE(busy.count(), 1);

        // The controller cannot be reached again: the session ends and so does the call.
        QSignalSpy ended(brain.get(), &RobotBrain::endCall);
        brain->finishWifiSwitch();
        // If reopening fails, the session ends and the call is ended once.
        brain->reopenFailed();
        QVERIFY(!brain->hasSession());
        QCOMPARE(ended.count(), 1);
    }

    void snapshotShortFinalChunk()
    {
        auto brain = connectedBrain();
        signIn(*brain);
        // ShortChunk makes the last chunk one byte short.
        brain->setFaults(RobotBrain::ShortChunk);
        brain->setSnapshot("snap.png", QByteArray(6000, 'x'));
        QSignalSpy out(brain.get(), &RobotBrain::textOut);
        brain->textReceived(Stream, "HIGHRES");
        brain->textReceived(Stream, "READYTORECEIVE");
        const QStringList sent = texts(out);
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent.at(1), RobotBrain::encodeChunk(QByteArray(5120, 'x')));
        // 6000 bytes give 5120 and then 880 bytes; with the switch only 879 are sent.
        QCOMPARE(sent.at(2), RobotBrain::encodeChunk(QByteArray(879, 'x')));
    }
};

// No widgets are involved, so a core application is enough.
QTEST_GUILESS_MAIN(TestRobotBrain)
#include "tst_robotbrain.moc"
