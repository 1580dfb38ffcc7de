/*
 * Tests the controller tab of the settings dialog, opened through Settings1Click. ControllerTab
 * seeds Settings.ini, imports it into the state and shows the mast controls; set() moves sliders
 * or checks boxes by object name; openAndClose runs the changes inside the modal hook and clicks
 * OK or Cancel. The checks cover how stored values map onto bar positions, which settings are
 * rewritten to the file and which go to the robot as "V:name:value" while a call is up. They also
 * cover the status text each control gives, the always-on-top callback, the layout when the mast
 * controls hide and a failed send.
 */
#include "AdminFixture.h"

#include <QLayout>
#include <QtTest>

namespace {

// The comment line goes away on any rewrite, so an unchanged file shows that none happened.
const QByteArray settingsText = "# kept unless rewritten\n"
                                "Logging:TRUE\nAlwaysontop:FALSE\nspeedToMute:2\npadSensitivity:3\n"
                                "pointNDrive:FALSE\nautoAnswer:FALSE\ncheckForUpdates:FALSE\ncenterCamera:FALSE\n"
                                "mastMute:TRUE\ndriveTimeOut:700\nvideoPath:C:\\clips\n";

struct ControllerTab : AdminFixture
{
    ControllerTab()
    {
        // The file must be written before Importsettings reads it.
        dir.write(QStringLiteral("Settings.ini"), settingsText);
        settings.Importsettings();
        dlg.setMastControls(true);
    }

    // After a rewrite every line of the file ends in CRLF.
    QString file() const { return QString::fromLatin1(dir.read(QStringLiteral("Settings.ini"))); }

    // "name value": a bar to a position or a box to 0/1, as the operator would.
    void set(const QStringList& changes)
    {
        for (const QString& change : changes) {
            const QByteArray name = change.section(QLatin1Char(' '), 0, 0).toLatin1();
            const int value = change.section(QLatin1Char(' '), 1).toInt();
            // A name that matches no slider is taken as a checkbox, and box() ends the program if
            // that is missing too; the value sets the box checked when it is nonzero.
            if (auto* slider = dlg.findChild<QSlider*>(QLatin1String(name)))
                slider->setValue(value);
            else
                box(name.constData())->setChecked(value != 0);
        }
    }

    // Opens the controller-only dialog, makes the changes, closes with OK or Cancel.
    void openAndClose(const QStringList& changes, bool ok = true)
    {
        // Changes and ok are captured by value because the script runs later, inside
        // Settings1Click.
        script = [this, changes, ok] {
            set(changes);
            w<QPushButton>(ok ? "OKBtn" : "CancelBtn")->click();
        };
        openers.Settings1Click();
    }
};

} // namespace

class TestAdminSettingController : public QObject
{
    Q_OBJECT

private slots:
    void barsShowStoredValues_data()
    {
        QTest::addColumn<int>("driveTimeOut");
        QTest::addColumn<int>("padSensitivity");
        QTest::addColumn<int>("speedToMute");
        QTest::addColumn<int>("timeoutBar");
        QTest::addColumn<int>("padBar");
        QTest::addColumn<QString>("muteVal");
        // Timeout bar = driveTimeOut / 100, rounded half to even and held in 5..10: 750→8, 650→6,
        // 200→5, 1500→10. Pad bar = 7 - padSensitivity: 0→7, 7→0, 4→3. Mute bar equals
        // speedToMute, and its label shows ten times that value: 3→"30".
        QTest::newRow("750 rounds to even 8") << 750 << 0 << 3 << 8 << 7 << "30";
        QTest::newRow("650 rounds to even 6") << 650 << 7 << 0 << 6 << 0 << "0";
        QTest::newRow("held at the ends, low") << 200 << 4 << 10 << 5 << 3 << "100";
        QTest::newRow("held at the ends, high") << 1500 << 4 << 1 << 10 << 3 << "10";
    }
    void barsShowStoredValues()
    {
        QFETCH(int, driveTimeOut);
        QFETCH(int, padSensitivity);
        QFETCH(int, speedToMute);
        ControllerTab f;
        f.state.driveTimeOut = driveTimeOut;
        f.state.padSensitivity = padSensitivity;
        f.state.speedToMute = speedToMute;
        int timeout = -1, pad = -1, mute = -1;
        QString muteText, status;
        f.script = [&] {
            timeout = f.bar("timeoutBar")->value();
            pad = f.bar("TrackBar1")->value();
            mute = f.bar("muteBar")->value();
            muteText = f.w<QLabel>("muteVal")->text();
            status = f.dlg.statusText();
        };
        f.openers.Settings1Click();
        QTEST(timeout, "timeoutBar");
        QTEST(pad, "padBar");
        QCOMPARE(mute, speedToMute);
        QTEST(muteText, "muteVal");
        QVERIFY(status.isEmpty());
        // The file still holds the seeded text, comment line included (CRLF endings), so filling
        // the bars counts as no change.
        QCOMPARE(f.file(), QString::fromLatin1(settingsText).replace("\n", "\r\n")); // filling is no change
    }

    // Each row: changes made during the dialog, whether a call is up, what the file then holds
    // and which robot-side values were sent.
    void changesSavedAndSent_data()
    {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<bool>("calling");
        QTest::addColumn<QStringList>("fileLines");
        QTest::addColumn<QStringList>("written");
        // Bar positions scale back up: timeout 10→1000 and 5→500; mute 3 is stored as 3 but sent
        // as 30.
        QTest::newRow("timeout right end") << QStringList{"timeoutBar 10"} << true << QStringList{"driveTimeOut:1000"}
                                           << QStringList{"V:driveTimeOut:1000"};
        QTest::newRow("timeout left end") << QStringList{"timeoutBar 5"} << true << QStringList{"driveTimeOut:500"}
                                          << QStringList{"V:driveTimeOut:500"};
        QTest::newRow("mute bar 3") << QStringList{"muteBar 3"} << true << QStringList{"speedToMute:3"}
                                    << QStringList{"V:speedToMute:30"};
        // mastMute is stored as "FALSE" but sent as "False".
        QTest::newRow("mast mute off") << QStringList{"mastMuteCheckBox 0"} << true << QStringList{"mastMute:FALSE"}
                                       << QStringList{"V:mastMute:False"};
        // The sends follow a fixed order of timeout, mute, then mastMute, whatever order the
        // changes were made in.
        QTest::newRow("all three, fixed order")
            << QStringList{"mastMuteCheckBox 0", "muteBar 4", "timeoutBar 9"} << true
            << QStringList{"mastMute:FALSE", "speedToMute:4", "driveTimeOut:900"}
            << QStringList{"V:driveTimeOut:900", "V:speedToMute:40", "V:mastMute:False"};
        // Without a call the values are saved to the file but nothing is sent.
        QTest::newRow("no call: saved, not sent")
            << QStringList{"timeoutBar 10", "muteBar 3", "mastMuteCheckBox 0"} << false
            << QStringList{"driveTimeOut:1000", "speedToMute:3", "mastMute:FALSE"} << QStringList{};
        // The pad bar is stored inverted (position 0 → 7, position 7 → 0) and is never sent.
        QTest::newRow("pad bar left end")
            << QStringList{"TrackBar1 0"} << true << QStringList{"padSensitivity:7"} << QStringList{};
        QTest::newRow("pad bar right end")
            << QStringList{"TrackBar1 7"} << true << QStringList{"padSensitivity:0"} << QStringList{};
        QTest::newRow("local settings only")
            << QStringList{"CheckBox1 1", "CheckBox3 1", "CheckBox4 1", "autoCenter 1"} << true
            << QStringList{"Alwaysontop:TRUE", "autoAnswer:TRUE", "checkForUpdates:TRUE", "centerCamera:TRUE"}
            << QStringList{};
        // A value moved and then moved back is still marked, so it is rewritten and sent.
        QTest::newRow("changed and changed back is still sent")
            << QStringList{"muteBar 5", "muteBar 2"} << true << QStringList{"speedToMute:2"}
            << QStringList{"V:speedToMute:20"};
    }
    void changesSavedAndSent()
    {
        QFETCH(QStringList, changes);
        QFETCH(bool, calling);
        QFETCH(QStringList, fileLines);
        ControllerTab f;
        f.state.robotConnected = calling;
        f.openAndClose(changes);
        const QString file = f.file();
        // Any marked change rewrites the whole file, dropping the comment line, while untouched
        // keys such as videoPath are kept.
        QVERIFY(!file.contains(QStringLiteral("# kept")));
        for (const QString& line : fileLines)
            QVERIFY2(file.contains(line + "\r\n"), qPrintable(line));
        QVERIFY(file.contains(QStringLiteral("videoPath:C:\\clips\r\n")));
        QTEST(f.sent(), "written");

        // The marks belong to that opening: an untouched second one sends and writes nothing.
        f.link->writes.clear();
        // The file is re-seeded so the comment line can show whether the second opening rewrote
        // it.
        f.dir.write(QStringLiteral("Settings.ini"), settingsText);
        f.openAndClose({});
        QVERIFY(f.sent().isEmpty());
        QVERIFY(f.file().contains(QStringLiteral("# kept")));
    }

    void cancelKeepsAndSaves()
    {
        ControllerTab f;
        // Cancel does not undo: the state keeps the change, the file is rewritten and the robot
        // value is still sent.
        f.openAndClose({"CheckBox3 1", "timeoutBar 10"}, false);
        QVERIFY(f.state.autoAnswer);
        QVERIFY(f.file().contains(QStringLiteral("autoAnswer:TRUE\r\n")));
        QCOMPARE(f.sent(), QStringList{"V:driveTimeOut:1000"});
    }

    // Neither OK nor Cancel on an untouched dialog rewrites the file or sends anything.
    void untouchedDialogWritesNothing_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void untouchedDialogWritesNothing()
    {
        QFETCH(bool, ok);
        ControllerTab f;
        f.openAndClose({}, ok);
        QVERIFY(f.file().contains(QStringLiteral("# kept")));
        QVERIFY(f.sent().isEmpty());
    }

    void statusTexts_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("status");
        // Local boxes and robot-side controls give different texts, which differ in capitals too;
        // the pad bar gives none. Timer1 runs exactly when a text is shown.
        QTest::newRow("always on top") << "CheckBox1 1"
                                       << "Press OK to apply changes";
        QTest::newRow("auto answer") << "CheckBox3 1"
                                     << "Press Ok to apply changes";
        QTest::newRow("updates") << "CheckBox4 1"
                                 << "Press Ok to apply changes";
        QTest::newRow("auto center") << "autoCenter 1"
                                     << "Press OK to apply changes";
        QTest::newRow("mast mute") << "mastMuteCheckBox 0"
                                   << "Press Ok to commit the changes";
        QTest::newRow("mute bar") << "muteBar 6"
                                  << "Press Ok to commit the changes";
        QTest::newRow("timeout bar") << "timeoutBar 6"
                                     << "Press Ok to commit the changes";
        QTest::newRow("pad bar") << "TrackBar1 2"
                                 << "";
    }
    void statusTexts()
    {
        QFETCH(QString, change);
        ControllerTab f;
        QString status;
        bool timerRuns = false;
        f.script = [&] {
            f.set({change});
            status = f.dlg.statusText();
            timerRuns = f.dlg.Timer1.isActive();
        };
        f.openers.Settings1Click();
        QTEST(status, "status");
        QCOMPARE(timerRuns, !status.isEmpty());
    }

    // The callback fires only during a call, once per change, true then false; without a call it
    // never fires, though the state still changes.
    void alwaysOnTopReachesWindowOnlyInCall_data()
    {
        QTest::addColumn<bool>("calling");
        QTest::addColumn<QList<bool>>("applied");
        QTest::newRow("in call") << true << QList<bool>{true, false};
        QTest::newRow("no call") << false << QList<bool>{};
    }
    void alwaysOnTopReachesWindowOnlyInCall()
    {
        QFETCH(bool, calling);
        ControllerTab f;
        f.state.robotConnected = calling;
        QList<bool> applied;
        f.dlg.setMainStayOnTop([&](bool onTop) { applied << onTop; });
        bool afterFirst = false;
        f.script = [&] {
            f.set({"CheckBox1 1"});
            afterFirst = f.state.alwaysOnTop;
            f.set({"CheckBox1 0"});
        };
        f.openers.Settings1Click();
        QVERIFY(afterFirst);
        QTEST(applied, "applied");
    }

    void mastBoxMovesTheBars()
    {
        ControllerTab f;
        auto* panel = f.w<QWidget>("sliderPanel");
        // Controller-only mode; layouts are activated so the panel's position is up to date before
        // it is read.
        f.dlg.setAdmin(false);
        f.dlg.show();
        QLayout* tab = f.w<QWidget>("ControllerSetting")->layout();
        tab->activate();
        const int withBox = panel->y();
        QVERIFY(f.dlg.mastControlsShown());
        f.dlg.setMastControls(false);
        tab->activate();
        QVERIFY(!f.dlg.mastControlsShown());
        // Hiding the mast controls moves the slider panel up.
        QVERIFY(panel->y() < withBox);
        f.dlg.reject();
    }

    void failedSendKeepsDialogOpen()
    {
        ControllerTab f;
        f.link->failing.insert(QStringLiteral("write"));
        bool openAfterFailure = false;
        f.script = [&] {
            f.set({"timeoutBar 9"});
            // A failing send throws ELinkError out of accept() and leaves the dialog open;
            // accepting again after the failure clears then closes it.
            QVERIFY_EXCEPTION_THROWN(f.dlg.accept(), ELinkError);
            openAfterFailure = f.dlg.isVisible();
            f.link->failing.clear();
            f.dlg.accept();
        };
        f.openers.Settings1Click();
        QVERIFY(openAfterFailure);
        QCOMPARE(f.dlg.result(), int(QDialog::Accepted));
        // The failed write is not recorded, so only the second attempt's text appears.
        QCOMPARE(f.sent(), QStringList{"V:driveTimeOut:900"});
    }

    void panelClickClearsStatus()
    {
        ControllerTab f;
        f.script = [&] {
            f.set({"muteBar 4"});
            // A click on the mute bar's panel clears the status that the bar change set.
            QTest::mouseClick(f.w<QWidget>("muteBarPanel"), Qt::LeftButton, {}, QPoint(1, 1));
            QVERIFY(f.dlg.statusText().isEmpty());
        };
        f.openers.Settings1Click();
    }
};

// The dialogs are widgets, so a full GUI application object is needed.
QTEST_MAIN(TestAdminSettingController)
#include "tst_adminsettingController.moc"
