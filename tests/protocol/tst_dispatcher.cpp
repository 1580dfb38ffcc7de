/*
 * Runs text messages from the robot through the form's Dispatcher inside a SessionFixture. The
 * fixture supplies the form, its widgets by name, the shared state, a fake link, a message-box
 * recorder and a temporary settings directory. The link records writes and deleted applications
 * and can fail chosen calls. Each test feeds texts with receive, or calls dispatch directly, then
 * checks state flags, timers, status text, widgets, written commands, boxes and stored files. The
 * cases cover sign-in replies and their capability fields, mast sync, status and refusal texts,
 * reentrancy while a box is open, snapshot transfers that take over the text stream, password
 * change replies, stored setting replies, the remote dialogs' wiring and truncated messages.
 */
#include "dialogs/adminSetting.h"
#include "dialogs/changePassword.h"
#include "protocol/Dispatcher.h"
#include "protocol/SnapshotReceiver.h"
#include "shell/SessionFixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

#include <optional>
#include <utility>

class TestDispatcher : public QObject
{
    Q_OBJECT

private slots:
    // AUTH fields as the rows use them: admin flag, maximum speed, whether the view buttons show,
    // a version text, and an optional sixth field of accessories.
    void authCapabilities_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<int>("maxSpeed");
        QTest::addColumn<bool>("viewButtons");
        QTest::addColumn<bool>("encoder");
        QTest::addColumn<bool>("laser");
        QTest::addColumn<bool>("mast");
        // Five items: the accessory flags are cleared but the controls keep their state.
        QTest::addColumn<bool>("laserButtonEnabled");
        QTest::addColumn<bool>("mastTab");
        QTest::addColumn<QStringList>("writes");
        const QStringList none;
        const QStringList mute{QStringLiteral("V:mastMute:True")};
        // Without the sixth field the hasLaser, hasMast and hasWheelEncoder flags set before
        // receive are cleared, while the laser button and mast tab stay as they were and no mute
        // command is sent.
        QTest::newRow("five items") << "AUTH:1:80:TRUE:1234567891" << true << 80 << true << false << false << false
                                    << true << true << none;
        // Rows whose accessories include the mast write V:mastMute:True; admin field 0 gives a
        // non-admin, and 55 becomes maxSpeed.
        QTest::newRow("all accessories") << "AUTH:0:55:TRUE:1234567891:E0" << false << 55 << true << true << true
                                         << true << true << true << mute;
        QTest::newRow("no accessories") << "AUTH:1:100:TRUE:1234567891:00" << true << 100 << true << false << false
                                        << false << false << false << none;
        // Admin field 10 still counts as admin, the view flag is matched regardless of case, and x
        // as the version is stored unchanged.
        QTest::newRow("mast only, lower-case true")
            << "AUTH:10:70:true:x:20" << true << 70 << false << false << false << true << false << true << mute;
        QTest::newRow("laser only") << "AUTH:0:70:FALSE:x:40" << false << 70 << false << false << true << false << true
                                    << false << none;
    }
    void authCapabilities()
    {
        QFETCH(QString, text);
        SessionFixture f;
        f.session();
        f.form->show();
        f.w<QAbstractButton>("laserButton")->setEnabled(true);
        // Everything starts enabled and present, so each row shows what AUTH clears.
        f.state.hasLaser = f.state.hasMast = f.state.hasWheelEncoder = true;
        int remoteMast = -1;
        // remoteMast stays -1 unless the signal fires, which happens only when the sixth field is
        // present.
        QObject::connect(&f.form->dispatcher(), &Dispatcher::mastCapabilityReported,
                         [&](bool hasMast) { remoteMast = hasMast; });

        f.receive(text);

        QFETCH(bool, admin);
        QFETCH(int, maxSpeed);
        QFETCH(bool, viewButtons);
        QCOMPARE(f.state.isAdmin, admin);
        QCOMPARE(f.state.maxSpeed, maxSpeed);
        QCOMPARE(f.w("driveButton")->isVisibleTo(f.form.get()), viewButtons);
        QCOMPARE(f.w("mainButton")->isVisibleTo(f.form.get()), viewButtons);
        // Image2 is 84 high with the view buttons and 124 without.
        QCOMPARE(f.w("Image2")->height(), viewButtons ? 84 : 124);
        QTEST(f.state.hasWheelEncoder, "encoder");
        QTEST(f.state.hasLaser, "laser");
        QTEST(f.state.hasMast, "mast");
        QTEST(f.w<QAbstractButton>("laserButton")->isEnabled(), "laserButtonEnabled");
        QTEST(f.w<QTabWidget>("PageControl1")->isTabVisible(f.w<QTabWidget>("PageControl1")->indexOf(f.w("TabSheet2"))),
              "mastTab");
        QTEST(f.writes(), "writes");
        // More than four colons means a sixth field exists.
        QCOMPARE(remoteMast, text.count(':') > 4 ? int(f.state.hasMast) : -1);
        QVERIFY(f.state.sessionAuthorized);
        QVERIFY(f.state.mastBarSync);
        QVERIFY(f.state.pingAnswered);
        // Section 4 is the fifth field, stored as robotVersion.
        QCOMPARE(f.state.robotVersion, text.section(':', 4, 4));
        // Memories of the selected robot: tilt, pan pairs and the three mast heights.
        QCOMPARE(f.state.cameraMemory[0].tilt, 10);
        QCOMPARE(f.state.cameraMemory[2].pan, 15);
        QCOMPARE(f.state.mastMemory, (std::array<int, 3>{20, 30, 40}));
    }

    void authWaitsForTheCallOnce()
    {
        SessionFixture f;
        FakeLink& link = f.session();
        // Timer3 runs before AUTH so the test can see AUTH stop it.
        f.form->timers().Timer3.start();
        f.receive(QStringLiteral("AUTH:1:80:TRUE:1234567891:E0"));
        QVERIFY(!f.form->timers().Timer3.isActive());
        // With no robot call yet, AUTH only prepares: status Waking Up, startTimer running, not
        // connected.
        QCOMPARE(f.status(), QStringLiteral("Waking Up"));
        QVERIFY(f.form->timers().startTimer.isActive());
        QVERIFY(!f.state.robotConnected);

        // A second AUTH without a call: already authorised, no "Waking Up" again.
        f.form->statusBarDisplay(QStringLiteral("other"), false);
        // Setting another status first shows that the repeated AUTH leaves it alone.
        f.receive(QStringLiteral("AUTH:1:80:TRUE:1234567891:E0"));
        QCOMPARE(f.status(), QStringLiteral("other"));

        // With the robot's call up, AUTH enters the drive view at once.
        f.state.robotCall = link.addCall(SessionFixture::robot);
        // With robotCall set, AUTH stops startTimer and enters the drive view: connected, key
        // preview on and Timer1 running.
        f.receive(QStringLiteral("AUTH:1:80:TRUE:1234567891:E0"));
        QVERIFY(!f.form->timers().startTimer.isActive());
        QVERIFY(f.state.robotConnected);
        QVERIFY(f.form->keyPreview());
        QVERIFY(f.form->timers().Timer1.isActive());
    }

    void authFailedMuteWriteSkipsMastSync()
    {
        SessionFixture f;
        FakeLink& link = f.session();
        // Every write now fails, so the mute command of the mast-only AUTH throws.
        link.failing << QStringLiteral("write");
        f.state.mastBarSync = false;
        QVERIFY_EXCEPTION_THROWN(f.receive(QStringLiteral("AUTH:1:80:TRUE:x:20")), ELinkError);
        // hasMast is set before the mute write and mastBarSync after it, so the exception keeps
        // the first and skips the second.
        QVERIFY(f.state.hasMast);
        QVERIFY(!f.state.mastBarSync);
    }

    void mastReportSynchronisesOnce()
    {
        SessionFixture f;
        f.session();
        f.receive(QStringLiteral("AUTH:1:80:TRUE:x:20"));
        const int before = f.writes().size();
        // OP followed by digits is a mast position report; the first one after AUTH sets the
        // slider.
        f.receive(QStringLiteral("OP45"));
        QCOMPARE(f.w<QSlider>("mastControlBar")->value(), 45);
        QVERIFY(!f.state.mastBarSync);
        // The second report is ignored because the sync flag is already cleared.
        f.receive(QStringLiteral("OP70"));
        QCOMPARE(f.w<QSlider>("mastControlBar")->value(), 45);
        QCOMPARE(f.writes().size(), before); // no "Q" sent back
    }

    void statusTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("status");
        QTest::newRow("ODF") << "ODF"
                             << "Mast protection activated while going up.";
        QTest::newRow("ODB") << "ODB"
                             << "Mast protection activated while going down.";
        QTest::newRow("ACKUSER") << "ACKUSER"
                                 << "Remote Setting Updated.";
        QTest::newRow("ACKWIFI") << "ACKWIFI"
                                 << "VelmoraBot now connected to Lab Net";
        QTest::newRow("PD1") << "PD1"
                             << "Obstacle Detected";
        QTest::newRow("PD2") << "PD2"
                             << "Obstacle in the way !";
        QTest::newRow("PD3") << "PD3"
                             << "VelmoraBot tipping. Drive forward.";
        // Unknown texts leave the earlier status untouched.
        QTest::newRow("unknown") << "Zzz"
                                 << "before";
        // ACKWIFI must be the whole text; anything after it leaves the status and the switch as
        // they were.
        QTest::newRow("ACKWIFI with more") << "ACKWIFI2"
                                           << "before";
    }
    void statusTexts()
    {
        QFETCH(QString, text);
        SessionFixture f;
        f.session();
        // chosenNetwork supplies the name in the ACKWIFI text, and wifiSwitching lets the test see
        // which message clears it.
        f.state.chosenNetwork = QStringLiteral("Lab Net");
        f.state.wifiSwitching = true;
        f.form->statusBarDisplay(QStringLiteral("before"), false);
        f.receive(text);
        QTEST(f.status(), "status");
        // Only the exact ACKWIFI ends the switch.
        QCOMPARE(f.state.wifiSwitching, text != QLatin1String("ACKWIFI"));
        // None of these texts opens a box.
        QVERIFY(f.boxes.boxes.isEmpty());
    }

    void destinationReachedCentresThePan()
    {
        SessionFixture f;
        f.session();
        f.form->enableDriveView();
        f.w<QSlider>("panBar")->setValue(10);
        const int before = f.writes().size();
        // PD0 recentres the pan slider to 30, and the slider's own handler then sends one command
        // starting with MKP.
        f.receive(QStringLiteral("PD0"));
        QCOMPARE(f.w<QSlider>("panBar")->value(), 30);
        QCOMPARE(f.writes().size(), before + 1); // the pan command of the slider
        QVERIFY(f.writes().last().startsWith(QLatin1String("MKP")));
        QCOMPARE(f.status(), QStringLiteral("Destination Reached"));
    }

    void refusalsRestart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<int>("icon");
        QTest::addColumn<bool>("stopsTimer3");
        // Each refusal opens one box; UPERROR and CONTROLLERMISMATCH stop Timer3 while FC1 leaves
        // it running, and CONTROLLERMISMATCH shows no icon.
        QTest::newRow("UPERROR") << "UPERROR"
                                 << "Login Error"
                                 << "Username/Password Error" << int(MessageBoxes::Icon::Warning) << true;
        QTest::newRow("FC1") << "FC1:5"
                             << "Error"
                             << "Call ended because low battery was detected at VelmoraBot"
                             << int(MessageBoxes::Icon::Warning) << false;
        QTest::newRow("CONTROLLERMISMATCH")
            << "CONTROLLERMISMATCH"
            << "Error"
            << "Current VelmoraBot Controller version not compatible with Robot Application\r\nUpgrade to the latest "
               "version"
            << int(MessageBoxes::Icon::None) << true;
    }
    void refusalsRestart()
    {
        QFETCH(QString, text);
        SessionFixture f;
        FakeLink& link = f.session();
        // Sign In is put in its connecting look so the restart can be seen to undo it.
        f.w<QAbstractButton>("SignIn")->setEnabled(false);
        f.w<QAbstractButton>("SignIn")->setText(QStringLiteral("Connecting.."));
        f.form->timers().Timer3.start();
        f.receive(text);
        QCOMPARE(f.boxes.boxes.size(), 1);
        QTEST(f.boxes.boxes[0].caption, "caption");
        QTEST(f.boxes.boxes[0].text, "boxText");
        QTEST(int(f.boxes.boxes[0].icon), "icon");
        QTEST(!f.form->timers().Timer3.isActive(), "stopsTimer3");
        // The restart: the application is gone and Sign In is possible again.
        QCOMPARE(link.deletedApps, QStringList{SessionFixture::app});
        // The restart re-enables Sign In and restores its caption.
        QVERIFY(f.w<QAbstractButton>("SignIn")->isEnabled());
        QCOMPARE(f.w<QAbstractButton>("SignIn")->text(), QStringLiteral("Sign In"));
    }

    // A box's modal loop goes on taking the robot's texts. A flood of texts that each open a box
    // must not open them inside each other (10,000 nested boxes overflow the stack): one box,
    // one restart, and the box shows again once the first is closed.
    void floodNeverNestsBoxes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("restarts");
        QTest::newRow("UPERROR") << "UPERROR" << 1;
        QTest::newRow("FC1") << "FC1:5" << 1;
        QTest::newRow("CONTROLLERMISMATCH") << "CONTROLLERMISMATCH" << 1;
        // PASS0 opens a box but causes no restart.
        QTest::newRow("PASS0") << "PASS0" << 0;
    }
    void floodNeverNestsBoxes()
    {
        QFETCH(QString, text);
        QFETCH(int, restarts);
        SessionFixture f;
        FakeLink& link = f.session();
        int flood = 10000;
        // whileOpen runs while the first box is open and feeds 10,000 more copies of the text
        // through dispatch, as the box's modal loop would.
        f.boxes.whileOpen = [&] {
            while (flood > 0) {
                --flood;
                f.form->dispatcher().dispatch(text);
            }
        };
        f.receive(text);
        // All 10,000 were dispatched, yet only one box was opened and at most one restart made.
        QCOMPARE(flood, 0);
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(link.deletedApps.size(), restarts);

        f.boxes.whileOpen = nullptr;
        // With the first box closed the guard is released, so the same text opens a second box.
        f.form->dispatcher().dispatch(text);
        QCOMPARE(f.boxes.boxes.size(), 2);
    }

    // A snapshot that stops arriving: until the transfer is given up every text is file data,
    // afterwards the robot's texts are acted on again.
    void stalledSnapshotHandsTheTextsBack()
    {
        SessionFixture f;
        FakeLink& link = f.session();
        f.state.robotCall = link.addCall(SessionFixture::robot);
        f.form->timers().Timer1.start();
        // The announcement starts a transfer: transferActive is set and Timer1 is stopped.
        f.receive(QStringLiteral("SENDINGFILE snap.jpg;SIZE:12000"));
        QVERIFY(f.state.transferActive);
        QVERIFY(!f.form->timers().Timer1.isActive());
        f.receive(QStringLiteral("FC1:5"));
        // While the transfer is active, FC1 is taken as file data and shows no box.
        QVERIFY(f.boxes.boxes.isEmpty());

        // Calling the transfer timeout gives the snapshot up: texts are dispatched again, Timer1
        // restarts, and no partial picture is left in Pictures.
        f.form->snapshot().transferTimerTimer();
        QVERIFY(!f.state.transferActive);
        QVERIFY(f.form->timers().Timer1.isActive());
        QVERIFY(f.status().startsWith(QStringLiteral("Snapshot abandoned")));
        QVERIFY(!QDir(f.dir.path() + QStringLiteral("/Pictures")).entryList(QDir::Files).size());
        f.receive(QStringLiteral("FC1:5"));
        QCOMPARE(f.boxes.texts(), QStringList{"Call ended because low battery was detected at VelmoraBot"});
    }

    void callFailedStatusOutlivesTheRestartAndStays()
    {
        SessionFixture f;
        f.session();
        f.state.sessionAuthorized = true;
        f.form->timers().startTimer.start();
        // CALLFAILED withdraws the authorisation and stops the wait for the call.
        f.receive(QStringLiteral("CALLFAILED"));
        QVERIFY(!f.state.sessionAuthorized);
        QVERIFY(!f.form->timers().startTimer.isActive());
        QCOMPARE(f.status(), QStringLiteral("Call Failed"));
        QVERIFY(!f.form->timers().statusBarTimer.isActive()); // kept: it says why there is no call
    }

    void passwordReply()
    {
        // A settings file and a robot list whose selected entry holds a stored user name and
        // password.
        SessionFixture f("Logging:TRUE\n", "#LastSelected:1\nLab,labapp,labbot@localhost,ann,secret,,\n");
        f.session();
        // Checking Remember Me fills PassWord from the selected entry.
        f.w<QCheckBox>("CheckBox1")->setChecked(true);
        QCOMPARE(f.w<QLineEdit>("PassWord")->text(), QStringLiteral("secret"));
        // The file as it stands, so the test can show PASS0 leaves it byte for byte.
        const QByteArray file = f.dir.read(QStringLiteral("velmorabot.ini"));
        std::optional<QString> changed = QStringLiteral("refused");
        // The callback hands out the pending new password once: exchange clears it whatever the
        // answer, and it is returned only when the reply accepts.
        f.form->dispatcher().setChangedPassword([&](bool accepted) {
            const std::optional<QString> sent = std::exchange(changed, std::nullopt);
            return accepted ? sent : std::nullopt;
        });

        f.receive(QStringLiteral("PASS0"));
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes[0].caption, QStringLiteral("Password Error"));
        QCOMPARE(f.boxes.boxes[0].text, QStringLiteral("Current password incorrect.\r\nPassword not updated."));
        QCOMPARE(int(f.boxes.boxes[0].icon), int(MessageBoxes::Icon::Error));
        QCOMPARE(f.w<QLineEdit>("PassWord")->text(), QStringLiteral("secret"));
        QCOMPARE(f.dir.read(QStringLiteral("velmorabot.ini")), file);
        // The refused change is over: a stray confirmation afterwards stores nothing of it.
        QCOMPARE(changed, std::nullopt);
        // PASS0 already consumed the pending change, so this PASS1 keeps the old password.
        f.receive(QStringLiteral("PASS1"));
        QVERIFY(f.dir.read(QStringLiteral("velmorabot.ini")).contains(",ann,secret,"));

        // A remembered login keeps its user name and takes the new password.
        changed = QStringLiteral("fresh");
        // An accepted reply with a pending password stores it, updates both fields and keeps
        // rememberMe set.
        f.receive(QStringLiteral("PASS1"));
        QCOMPARE(f.status(), QStringLiteral("Password updated."));
        QVERIFY(f.dir.read(QStringLiteral("velmorabot.ini")).contains("Lab,labapp,labbot@localhost,ann,fresh,"));
        QCOMPARE(f.w<QLineEdit>("UserName")->text(), QStringLiteral("ann"));
        QCOMPARE(f.w<QLineEdit>("PassWord")->text(), QStringLiteral("fresh"));
        QVERIFY(f.state.rememberMe);

        // An answer to no change sent keeps the remembered password.
        f.receive(QStringLiteral("PASS1"));
        // Nothing is pending, so the callback returns nullopt and the file keeps the last
        // password.
        QVERIFY(f.dir.read(QStringLiteral("velmorabot.ini")).contains(",ann,fresh,"));

        // Without "Remember Me" the login is not kept at all.
        f.w<QCheckBox>("CheckBox1")->setChecked(false);
        changed = QStringLiteral("newer");
        // With Remember Me off, the user name and password are blanked in the file and in the
        // field, and rememberMe is cleared.
        f.receive(QStringLiteral("PASS1"));
        QVERIFY(f.dir.read(QStringLiteral("velmorabot.ini")).contains("Lab,labapp,labbot@localhost,,,"));
        QVERIFY(f.w<QLineEdit>("PassWord")->text().isEmpty());
        QVERIFY(!f.state.rememberMe);
    }

    void storedReplies()
    {
        SessionFixture f;
        f.session();
        f.form->statusBarDisplay(QStringLiteral("before"), false);
        // Wifi list replies are stored with each space turned into ~: Lab Net becomes Lab~Net and
        // Guest ~ Wifi becomes Guest~~~Wifi.
        f.receive(QStringLiteral("E:Lab Net:Guest ~ Wifi"));
        QCOMPARE(f.state.wifiListReply, QStringLiteral("E:Lab~Net:Guest~~~Wifi"));
        // The status is emptied and no status timer is started.
        QCOMPARE(f.status(), QString());
        QVERIFY(!f.form->timers().statusBarTimer.isActive());

        f.receive(QStringLiteral("#80%ann:pw:1%"));
        QCOMPARE(f.state.userListReply, QStringLiteral("#80%ann:pw:1%"));
        // Without the dialogs the settings replies are still kept for them.
        f.receive(QStringLiteral("%1:2"));
        // Settings replies are stored verbatim.
        QCOMPARE(f.state.securitySettingsReply, QStringLiteral("%1:2"));
        f.receive(QStringLiteral("MAILSETTING:a"));
        QCOMPARE(f.state.emailSettingsReply, QStringLiteral("MAILSETTING:a"));
    }

    // The remote dialogs hear the robot while they are wired and live; a dialog that is gone, or
    // unwired, is simply not told any more.
    void repliesReachTheRemoteDialogsWhileTheyLive()
    {
        SessionFixture f;
        f.session();
        // The dialogs are created on the heap and deleted by the test itself; the nullptr slots
        // stay unwired.
        auto* settings = new TOKRightDlg(f.state, f.boxes, f.form->sender(), f.form->settingsFile());
        auto* password = new TchangePasswordForm(f.boxes, f.form->sender(), f.form->log(), [] { return QString(); }, QPixmap());
        f.form->setRemoteDialogs({password, nullptr, settings, nullptr});
        settings->setMastControls(false);
        f.receive(QStringLiteral("AUTH:1:80:TRUE:x:20"));
        // An AUTH with the mast accessory makes the settings dialog show its mast controls.
        QVERIFY(settings->mastControlsShown());

        // Wired again: the unwiring before it leaves the new wiring in place.
        f.form->setRemoteDialogs({password, nullptr, settings, nullptr});
        // Accessories 00 hide the controls again through the renewed wiring.
        f.receive(QStringLiteral("AUTH:1:80:TRUE:x:00"));
        QVERIFY(!settings->mastControlsShown());

        delete settings;
        delete password;
        // After the delete, AUTH and PASS1 are still handled by the form.
        f.receive(QStringLiteral("AUTH:1:80:TRUE:x:20"));
        f.receive(QStringLiteral("PASS1"));
        QCOMPARE(f.status(), QStringLiteral("Password updated."));
        QVERIFY(f.state.hasMast);
        // Clearing the wiring leaves no dialog registered when the fixture is torn down.
        f.form->setRemoteDialogs({});
    }

    void transferAndReadFailures()
    {
        SessionFixture f;
        FakeLink& link = f.session();
        f.state.transferActive = true;
        f.receive(QStringLiteral("UPERROR"));
        // During a transfer even UPERROR is taken as data, so no box opens.
        QVERIFY(f.boxes.boxes.isEmpty());

        f.state.transferActive = false;
        // The text cannot be read, so nothing is dispatched and no box opens.
        link.failing << QStringLiteral("read");
        f.receive(QStringLiteral("UPERROR"));
        QVERIFY(f.boxes.boxes.isEmpty());
        // An event without a stream is dropped as well.
        f.form->dispatcher().SkypeApplicationReceiving(SessionFixture::app, {});
        // An application event with an empty stream list is also dropped.
        QVERIFY(f.boxes.boxes.isEmpty());
    }

    void shortMessagesNeverFail_data()
    {
        QTest::addColumn<QString>("text");
        // Truncated forms of the message prefixes plus the empty text; each row is named by its
        // text.
        for (const char* text : {"AUTH",       "AUTH:", "AUTH:1",      "AUTH:1:2:TRUE",
                                 "AUTH:::::",  "PASS",  "O",           "OP",
                                 "OP9",        "P",     "PD",          "E",
                                 "V",          "K",     "b1",          "W",
                                 "#",          "%",     "MAILSETTING", "SENDINGFILE",
                                 "highreserr", "PING",  "CALLFAILED",  ""})
            QTest::newRow(text) << QString::fromLatin1(text);
    }
    void shortMessagesNeverFail()
    {
        QFETCH(QString, text);
        SessionFixture f;
        f.session();
        // Any std::exception escaping receive fails the row with its message.
        try {
            f.receive(text);
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
    }
};

QTEST_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
