/*
 * Compares the outbound command texts built by Messages with exact expected strings. wheels turns
 * left and right percentages and a speed limit into an "L###R###" drive command. fixedWidth clamps
 * pan, tilt and mast values and checks each such command is eight characters long. texts covers
 * sign-in, settings, player, security and e-mail write-backs and the fixed one-word requests. The
 * messages are built in the _data functions, so the test functions only compare.
 */
#include "protocol/Messages.h"

#include <QtTest>

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void wheels_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("maxSpeed");
        QTest::addColumn<QString>("command");
        // Percentages clamp to -99..99 and the limit to 0..100. Each side is truncated to p *
        // limit / 100. Forward or zero gives 100 plus that value, backward its magnitude: 55 at 80
        // gives 44, so "L144"; -25 at 100 gives "R025".
        QTest::newRow("idle") << 0 << 0 << 100 << "L100R100";
        QTest::newRow("full forward") << 99 << 99 << 100 << "L199R199";
        QTest::newRow("full backward") << -99 << -99 << 100 << "L099R099";
        QTest::newRow("limited forward") << 99 << 99 << 80 << "L179R179";
        QTest::newRow("turn") << 55 << 45 << 100 << "L155R145";
        QTest::newRow("turn limited") << 55 << 45 << 80 << "L144R136";
        QTest::newRow("spin right") << 25 << -25 << 100 << "L125R025";
        QTest::newRow("slow back") << -1 << -1 << 100 << "L001R001";
        // -1 at limit 80 truncates to 0, which encodes as "000", not "100".
        QTest::newRow("back truncated to zero") << -1 << -1 << 80 << "L000R000";
        QTest::newRow("truncates exactly") << 10 << 30 << 70 << "L107R121";
        QTest::newRow("percent above range") << 150 << -250 << 100 << "L199R099";
        // The limit clamps to 100, so 60 gives 160 rather than 190.
        QTest::newRow("limit above 100") << 99 << 60 << 150 << "L199R160";
        // A negative limit clamps to 0: forward becomes 100 and backward becomes 000.
        QTest::newRow("negative limit") << 50 << -50 << -20 << "L100R000";
        // INT_MAX and INT_MIN still land on the clamped 199 and 099.
        QTest::newRow("extreme values") << INT_MAX << INT_MIN << 100 << "L199R099";
    }
    void wheels()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, maxSpeed);
        QFETCH(QString, command);
        QCOMPARE(Messages::wheels(left, right, maxSpeed), command);
    }

    void fixedWidth_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        // Pan clamps to 0..180 and tilt to 0..120, each written as three digits plus "00". Mast
        // clamps to 0..99, written as two digits plus "00000".
        QTest::newRow("pan centre") << Messages::pan(90) << "MKP09000";
        QTest::newRow("pan zero") << Messages::pan(0) << "MKP00000";
        QTest::newRow("pan full right") << Messages::pan(180) << "MKP18000";
        QTest::newRow("pan clamped high") << Messages::pan(181) << "MKP18000";
        QTest::newRow("pan clamped low") << Messages::pan(-3) << "MKP00000";
        QTest::newRow("tilt level") << Messages::tilt(90) << "MKT09000";
        QTest::newRow("tilt one digit") << Messages::tilt(3) << "MKT00300";
        QTest::newRow("tilt top") << Messages::tilt(120) << "MKT12000";
        QTest::newRow("tilt clamped high") << Messages::tilt(180) << "MKT12000";
        QTest::newRow("tilt clamped low") << Messages::tilt(-1) << "MKT00000";
        QTest::newRow("mast") << Messages::mast(42) << "Q4200000";
        QTest::newRow("mast one digit") << Messages::mast(7) << "Q0700000";
        QTest::newRow("mast top") << Messages::mast(99) << "Q9900000";
        QTest::newRow("mast clamped high") << Messages::mast(100) << "Q9900000";
        QTest::newRow("mast clamped low") << Messages::mast(-5) << "Q0000000";
        // padStop is "L000R000", unlike wheels(0, 0, ...), which gives "L100R100".
        QTest::newRow("pad stop") << Messages::padStop() << "L000R000";
        QTest::newRow("laser off") << Messages::laserOff() << "XGW01000";
    }
    void fixedWidth()
    {
        QFETCH(QString, command);
        QFETCH(QString, expected);
        QCOMPARE(command, expected);
        // Every command in this table must be exactly eight characters.
        QCOMPARE(command.size(), 8);
    }

    void texts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        // Fields are joined with ':' after a leading 'U'; empty user name and password leave empty
        // fields.
        QTest::newRow("sign-in") << Messages::signIn("bob", "secret", "1.66", 30, 500) << "Ubob:secret:1.66:30:500";
        QTest::newRow("sign-in empty fields") << Messages::signIn("", "", "1.66", 0, 1000) << "U::1.66:0:1000";
        // "#<n>%" comes first, then each entry followed by '%'; the flag becomes 1 or 0.
        QTest::newRow("users") << Messages::userList(80, {Messages::userEntry("bob", "pw", true),
                                                          Messages::userEntry("amy", "x", false)})
                               << "#80%bob:pw:1%amy:x:0%";
        QTest::newRow("no users") << Messages::userList(60, {}) << "#60%";
        QTest::newRow("drive time-out") << Messages::driveTimeOutSetting(1000) << "V:driveTimeOut:1000";
        QTest::newRow("speed to mute") << Messages::speedToMuteSetting(30) << "V:speedToMute:30";
        QTest::newRow("mast mute on") << Messages::mastMuteSetting(true) << "V:mastMute:True";
        QTest::newRow("mast mute off") << Messages::mastMuteSetting(false) << "V:mastMute:False";
        QTest::newRow("wifi trimmed, tildes back to blanks")
            << Messages::wifiSelect("  my~home net ") << "Ymy home net";
        // Blanks in the listed folder become '|'.
        QTest::newRow("player list") << Messages::playerList("C:\\My Videos") << "B?LIST?C:\\My|Videos";
        // In a play request only the file name's blanks become '|'; the folder keeps its blank and
        // is joined with a backslash.
        QTest::newRow("player play") << Messages::playerPlay("C:\\My Videos", "a b.avi")
                                     << "B?PLAY?C:\\My Videos\\a|b.avi";
        QTest::newRow("player position") << Messages::playerPosition(125) << "B?POS?125";
        QTest::newRow("player volume") << Messages::playerVolume(70) << "B?VOL?70";
        // The new password's colon is sent unchanged.
        QTest::newRow("change password") << Messages::changePassword("bob", "old", "n:ew") << "P:bob:old:n:ew";
        QTest::newRow("ping") << Messages::ping() << "PING";
        QTest::newRow("force video") << Messages::forceVideo() << "F";
        QTest::newRow("restart") << Messages::restartRobot() << "R";
        QTest::newRow("drive view") << Messages::driveView() << "N";
        QTest::newRow("main view") << Messages::mainView() << "G";
        QTest::newRow("closing") << Messages::closing() << "Z";
        QTest::newRow("high res") << Messages::highRes() << "HIGHRES";
        QTest::newRow("ready") << Messages::readyToReceive() << "READYTORECEIVE";
        QTest::newRow("user list request") << Messages::userListRequest() << "A";
        QTest::newRow("wifi list request") << Messages::wifiListRequest() << "WList";
        QTest::newRow("security request") << Messages::securityRequest() << "SECREQ";
        QTest::newRow("e-mail request") << Messages::emailSettingRequest() << "EMAILSETTING";
        QTest::newRow("busy") << Messages::busy() << "BUSY";
        QTest::newRow("pause") << Messages::playerPause() << "B?PAUSE";
        QTest::newRow("resume") << Messages::playerResume() << "B?RESUME";
        QTest::newRow("stop") << Messages::playerStop() << "B?STOP";

        // Only three flags are set; the other seven must come out False.
        Messages::SecurityActions actions;
        actions.scanning = actions.takeImages = actions.checkScheduler = true;
        // Each IM name is followed by ':'; with no names nothing follows "SkypeIMName:".
        QTest::newRow("security write-back")
            << Messages::securitySettingsBack(actions, "guard", {"ann", "bob"})
            << "%scanning:True%listen:False%motionDetection:False%tracking:False%sendSkypeIM:False"
               "%startSkypeCall:False%take_Images:True%record_Sound:False%sendEmail:False%checkScheduler:True"
               "%skypeCallName:guard%SkypeIMName:ann:bob:";
        QTest::newRow("security write-back, no IM names")
            << Messages::securitySettingsBack({}, "", {})
            << "%scanning:False%listen:False%motionDetection:False%tracking:False%sendSkypeIM:False"
               "%startSkypeCall:False%take_Images:False%record_Sound:False%sendEmail:False%checkScheduler:False"
               "%skypeCallName:%SkypeIMName:";
        // An enabled day is written as -1 and a disabled one as 0.
        QTest::newRow("schedule day on") << Messages::securityScheduleDay(true, "Monday", 8, 3) << "%-1:Monday:8:3";
        QTest::newRow("schedule day off") << Messages::securityScheduleDay(false, "Sunday", 0, 0) << "%0:Sunday:0:0";

        Messages::EmailSettings mail;
        mail.serverName = "smtp.example.org";
        mail.portNumber = "587";
        mail.userName = "robot";
        mail.password = "pw";
        mail.recipient = "me@example.org";
        mail.body = "Intruder seen\nat home";
        mail.serverType = 1;
        mail.senderEmail = "robot@example.org";
        mail.sendFrequency = 2;
        // In the body, blanks become '|' and "\n" becomes "\r\n".
        QTest::newRow("e-mail write-back")
            << Messages::emailSettingBack(mail)
            << "EMAILSETTINGBACK%ServerName=smtp.example.org%PortNumber=587%Username=robot%Password=pw"
               "%Recep=me@example.org%msgBody=Intruder|seen\r\nat|home%serverType=1%sendEmail=robot@example.org"
               "%msgSendFreq=2";
    }
    void texts()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(message, expected);
    }

    // The "XGD" write must come before the "XGW" write.
    void laserOnIsTwoWritesInOrder() { QCOMPARE(Messages::laserOnSequence(), (QStringList{"XGD01100", "XGW01100"})); }
};

QTEST_APPLESS_MAIN(TestMessages)
#include "tst_messages.moc"
