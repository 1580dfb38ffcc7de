/*
 * Builds the main form TForm2 over a temporary folder with logging, auto-answer and one robot. It
 * checks the layout at several DPI values, which controls each of the two views shows, and how the
 * status line behaves. It also covers camera switching, restart, closing, the start-up state and
 * the menus. Fixture writes the files, records instance searches and exit codes through
 * TForm2Options and callbacks, and finds child widgets by objectName. Most tests call FormCreate
 * first because it reads the files and applies scaling; a few drive the form without it.
 */
#include "files/RobotList.h"
#include "files/SettingsFile.h"
#include "core/ControllerState.h"
#include "shell/MainMenus.h"
#include "shell/Unit2.h"
#include "support/FakeClock.h"
#include "support/FakeLink.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// Keeps what the link saw after the form released it.
struct LinkRecord
{
    // Filled by RecordingLink's destructor, so a test can still read what the link saw after the
    // form has deleted it.
    QStringList writes;
    QList<RobotLink::CallId> finished;
    bool released = false;
};

class RecordingLink : public FakeLink
{
public:
    explicit RecordingLink(LinkRecord& record) : m_record(record) {}
    // Copies the writes and finished calls out while the object is still whole, then marks that
    // the link was released.
    ~RecordingLink() override
    {
        m_record.writes = writtenTexts();
        m_record.finished = finishedCalls;
        m_record.released = true;
    }

private:
    LinkRecord& m_record;
};

struct Fixture
{
    // dpi goes to TForm2Options and otherInstance is what the running-instance search answers.
    // withFiles false leaves the folder empty for the start-up failure tests.
    explicit Fixture(double dpi = 96, bool otherInstance = false, bool withFiles = true)
    {
        if (withFiles) {
            dir.write(QStringLiteral("Settings.ini"), "Logging:TRUE\nautoAnswer:TRUE\n");
            dir.write(QStringLiteral("velmorabot.ini"),
                      "#LastSelected:1\nLab,labbot,labbot,,,30:30:30:30:30:30,0:0:0\n");
        }
        TForm2Options options;
        options.dpi = dpi;
        // Records every searched title so the test can check which caption was looked for.
        options.activateRunningInstance = [this, otherInstance](const QString& title) {
            searchedTitles << title;
            return otherInstance;
        };
        // Exit codes are recorded instead of ending the process.
        form = std::make_unique<TForm2>(
            state, boxes, clock, [this](int code) { exitCodes << code; }, [] { return std::unique_ptr<RobotLink>(); },
            options);
    }

    QWidget* w(const char* name) const
    {
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(name));
        // A misspelled name ends the run at once with its name, instead of failing later on a null
        // pointer.
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    // qobject_cast returns null if the control has another type.
    template <typename T> T* get(const char* name) const { return qobject_cast<T*>(w(name)); }
    // Split on CRLF, the log's line end; the last element is empty after the final line.
    QStringList log() const { return QString::fromLatin1(dir.read(QStringLiteral("log.txt"))).split("\r\n"); }
    FakeLink& addLink()
    {
        auto* link = new FakeLink;
        // reset gives state ownership of the link; the returned reference is valid until state
        // drops it.
        state.skypeLink.reset(link);
        return *link;
    }

    TempWorkDir dir;
    ControllerState state;
    MessageBoxRecorder boxes;
    FakeClock clock;
    QStringList searchedTitles;
    QList<int> exitCodes;
    std::unique_ptr<TForm2> form;
};

// Visible in the main view and hidden in the drive view; driveViewShown is the reverse.
const char* const mainViewShown[] = {"ListBox1",   "UserName", "PassWord",   "SignIn",
                                     "addBotName", "delBot",   "helpButton", "Image3"};
const char* const driveViewShown[] = {"connectionDelayLabel",
                                      "shTop",
                                      "shLeft",
                                      "shBottom",
                                      "shRight",
                                      "panBar",
                                      "tiltBar",
                                      "Center",
                                      "PanLeft",
                                      "PanRight",
                                      "TiltUp",
                                      "TiltDown",
                                      "Image2",
                                      "Image1",
                                      "PageControl1"};
// Switched off and on together by disableButtons and enableButtons; Disconnect is left out because
// hanging up must stay possible.
const char* const driveControls[] = {
    "PageControl1", "PanLeft", "PanRight",          "TiltUp",         "TiltDown", "Center", "panBar",  "tiltBar", "M1",
    "M2",           "M3",      "adminOptionButton", "mastControlBar", "mast1",    "mast2",  "Button4", "Image1"};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Every size is the 96-dpi value times the scale factor. The main view truncates and the drive
    // view rounds halves to even. At 120 dpi with 1.3125, 430 gives 564.375, truncated to 564, and
    // 230 gives 301.875, rounded to 302.
    void viewSizes_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QSize>("mainSize");
        QTest::addColumn<int>("mainPanelTop");
        QTest::addColumn<int>("logoLeft");
        QTest::addColumn<QSize>("driveSize");
        QTest::addColumn<int>("drivePanelTop");
        QTest::addColumn<int>("stripLeft");
        QTest::addColumn<QSize>("padSize");
        // At 96 dpi the factor is 1, so these are the base sizes the other rows scale.
        QTest::newRow("96 dpi") << 96.0 << QSize(250, 430) << 375 << 14 << QSize(599, 230) << 172 << 332
                                << QSize(220, 160);
        // Main view truncated, drive view rounded.
        QTest::newRow("120 dpi") << 120.0 << QSize(328, 564) << 492 << 18 << QSize(786, 302) << 226 << 436
                                 << QSize(289, 210);
        // 0.75: halves go to the even neighbour (172.5 -> 172, 10.5 -> 10), truncation drops them.
        QTest::newRow("72 dpi") << 72.0 << QSize(187, 322) << 281 << 10 << QSize(449, 172) << 129 << 249
                                << QSize(165, 120);
        // With 1.575, 250 gives 393.75, truncated to 393, and 599 gives 943.425, rounded to 943.
        QTest::newRow("144 dpi") << 144.0 << QSize(393, 677) << 590 << 22 << QSize(943, 362) << 271 << 523
                                 << QSize(346, 252);
    }
    void viewSizes()
    {
        QFETCH(double, dpi);
        QFETCH(QSize, mainSize);
        QFETCH(int, mainPanelTop);
        QFETCH(int, logoLeft);
        QFETCH(QSize, driveSize);
        QFETCH(int, drivePanelTop);
        QFETCH(int, stripLeft);
        QFETCH(QSize, padSize);
        Fixture f(dpi);
        QVERIFY(f.form->FormCreate());
        QCOMPARE(f.form->size(), mainSize);
        // Equal minimum and maximum sizes mean the user cannot resize the form.
        QCOMPARE(f.form->minimumSize(), f.form->maximumSize()); // not resizable
        QCOMPARE(f.w("Panel1")->y(), mainPanelTop);
        QCOMPARE(f.w("Image3")->x(), logoLeft);

        f.form->enableDriveView();
        QCOMPARE(f.form->size(), driveSize);
        QCOMPARE(f.w("Panel1")->y(), drivePanelTop);
        // In the drive view the bottom panel spans the form's whole width.
        QCOMPARE(f.w("Panel1")->width(), driveSize.width());
        QCOMPARE(f.w("Panel3")->x(), stripLeft);
        // The pad gets a scaled minimum size, and its actual size is never below it.
        QCOMPARE(f.w("Image1")->minimumSize(), padSize);
        QVERIFY(f.w("Image1")->width() >= padSize.width() && f.w("Image1")->height() >= padSize.height());

        f.form->disableDriveView();
        QCOMPARE(f.form->size(), mainSize);
    }

    void scaleFactor_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<double>("factor");
        // Above 96 dpi the factor is dpi/96 times 1.05: 120 gives 1.25 x 1.05 = 1.3125 and 144
        // gives 1.5 x 1.05 = 1.575. 72 gives plain 0.75.
        QTest::newRow("96") << 96.0 << 1.0;
        QTest::newRow("120") << 120.0 << 1.3125;
        QTest::newRow("144") << 144.0 << 1.575;
        QTest::newRow("72") << 72.0 << 0.75;
    }
    void scaleFactor()
    {
        QFETCH(double, dpi);
        QFETCH(double, factor);
        Fixture f(dpi);
        QVERIFY(f.form->FormCreate());
        QCOMPARE(f.state.scaleFactor, factor);
    }

    void viewsShowAndHideTheirControls()
    {
        Fixture f;
        QVERIFY(f.form->FormCreate());
        for (const char* name : mainViewShown)
            QVERIFY2(f.w(name)->isVisibleTo(f.form.get()), name);
        for (const char* name : driveViewShown)
            QVERIFY2(!f.w(name)->isVisibleTo(f.form.get()), name);
        // These extra controls stay hidden in the main view.
        for (const char* name : {"Image4", "Panel2", "wifipanel"})
            QVERIFY2(!f.w(name)->isVisibleTo(f.form.get()), name);
        QVERIFY(!f.get<QWidget>("Image1")->isEnabled());
        // Keys are only previewed by the form in the drive view.
        QVERIFY(!f.form->keyPreview());

        // Fine aiming left over from a call: positions first, so the maximum does not clamp.
        f.state.laserOn = true;
        // The slider starts at 150 on a 180 maximum. Entering the drive view must move it to 30
        // before lowering the maximum to 60; done the other way round, the clamp to 60 would be
        // seen as an extra change.
        f.get<QSlider>("panBar")->setMaximum(180);
        f.get<QSlider>("panBar")->setValue(150);
        QList<int> panChanges;
        connect(f.get<QSlider>("panBar"), &QSlider::valueChanged, [&](int v) { panChanges << v; });
        // Another tab is selected first, so the reset to the first tab is visible.
        f.get<QTabWidget>("PageControl1")->setCurrentIndex(1);
        f.form->enableDriveView();
        for (const char* name : driveViewShown)
            QVERIFY2(f.w(name)->isVisibleTo(f.form.get()), name);
        for (const char* name : mainViewShown)
            QVERIFY2(!f.w(name)->isVisibleTo(f.form.get()), name);
        QVERIFY(!f.get<QWidget>("UserName")->isEnabled() && !f.get<QWidget>("PassWord")->isEnabled() &&
                !f.get<QWidget>("Image3")->isEnabled());
        QCOMPARE(panChanges, QList<int>{30});
        QCOMPARE(f.get<QSlider>("panBar")->maximum(), 60);
        QCOMPARE(f.get<QSlider>("tiltBar")->maximum(), 60);
        QCOMPARE(f.get<QTabWidget>("PageControl1")->currentIndex(), 0);
        QCOMPARE(f.get<QLabel>("statusBarLabel")->text(), QStringLiteral("Ready"));
        // The drive timer runs only while the drive view is up.
        QVERIFY(f.form->timers().Timer1.isActive());
        QVERIFY(f.form->keyPreview());
        QVERIFY(f.state.sessionAuthorized && f.state.mastBarSync);

        // Leaving the drive view stops the drive timer and resets the session's motion state.
        f.state.pingAnswered = true;
        // Motion, sweep and ping state is set to non-default values so that the reset on leaving
        // is visible.
        f.state.leftWheel = 40;
        f.state.rightWheel = -40;
        f.state.padDragging = true;
        f.state.FStartTime = f.clock.now();
        f.state.sweepOn = true;
        f.state.sweepStep = 0;
        f.form->timers().sweepModeTimer.start();
        f.form->timers().Timer3.start();
        f.form->disableDriveView();
        QVERIFY(!f.form->timers().Timer1.isActive());
        QVERIFY(!f.form->timers().sweepModeTimer.isActive());
        QVERIFY(!f.form->timers().Timer3.isActive());
        QVERIFY(!f.form->keyPreview());
        QVERIFY(!f.state.sessionAuthorized && !f.state.pingAnswered && !f.state.padDragging);
        // Laser and sweep go off and the start time is cleared, and the sweep step goes back to 1.
        QVERIFY(!f.state.laserOn && !f.state.sweepOn && f.state.FStartTime.isNull());
        QCOMPARE(f.state.sweepStep, 1);
        QCOMPARE(f.state.leftWheel, 0);
        QCOMPARE(f.state.rightWheel, 0);
        QCOMPARE(f.get<QPushButton>("SignIn")->text(), QStringLiteral("Sign In"));
    }

    // Texts over 60 characters are cut to their first 60 plus "..". The whole text goes to the
    // tooltip inside <qt>, with < and > escaped so that any markup in it is shown as written.
    void statusLineShortensLongTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tip");
        const QString sixty(60, QLatin1Char('a'));
        // Exactly 60 characters is shown whole, with no tooltip.
        QTest::newRow("60 characters") << sixty << sixty << QString();
        QTest::newRow("61 characters") << sixty + "b" << sixty + ".." << "<qt>" + sixty + "b</qt>";
        QTest::newRow("markup in the cut text")
            << sixty + "<b>x" << sixty + ".." << "<qt>" + sixty + "&lt;b&gt;x</qt>";
    }
    void statusLineShortensLongTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(QString, tip);
        Fixture f;
        f.form->statusBarDisplay(text, false);
        QCOMPARE(f.get<QLabel>("statusBarLabel")->text(), shown);
        // The whole text is one hover away, until the line shows another.
        QCOMPARE(f.get<QLabel>("statusBarLabel")->toolTip(), tip);
        f.form->statusBarDisplay(QStringLiteral("short"), false);
        QCOMPARE(f.get<QLabel>("statusBarLabel")->toolTip(), QString());
    }

    // Status texts wrap inside the status panel of either view, at any scale: the longest the
    // status line shows, texts set directly, and a word too long for one line.
    void statusTextsAreReadableWhole_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<bool>("driveView");
        for (const double dpi : {96.0, 120.0, 144.0}) {
            QTest::addRow("main view, %g dpi", dpi) << dpi << false;
            QTest::addRow("drive view, %g dpi", dpi) << dpi << true;
        }
    }
    // For each DPI and view, the status label must lie inside the form and inside its panel. In
    // the drive view it must also end left of Panel3.
    void statusTextsAreReadableWhole()
    {
        QFETCH(double, dpi);
        QFETCH(bool, driveView);
        Fixture f(dpi);
        QVERIFY(f.form->FormCreate());
        if (driveView)
            f.form->enableDriveView();
        auto* label = f.get<QLabel>("statusBarLabel");
        QWidget* panel = f.w("Panel1");
        // The label's rectangle is mapped to form coordinates so it can be compared with the
        // form's own rect.
        const QRect inForm(label->mapTo(f.form.get(), QPoint()), label->size());
        QVERIFY2(f.form->rect().contains(inForm), qPrintable(QStringLiteral("%1 wide").arg(inForm.right())));
        QVERIFY(panel->rect().contains(label->geometry()));
        if (driveView)
            QVERIFY(label->geometry().right() < f.w("Panel3")->x());

        // The longest texts the line is expected to hold, including a 62-character run with no
        // space that cannot wrap at a word.
        const QStringList texts{
            QStringLiteral("VelmoraBot did not respond, check VelmoraBot"),
            QStringLiteral("Resume the call with VelmoraBot to enable the controller."),
            QString(60, QLatin1Char('W')) + QStringLiteral(".."),
            QStringLiteral("VelmoraBot now connected to Guest-Network-5GHz-Floor-3-East-Wing"),
        };
        for (const QString& text : texts) {
            f.form->statusBarDisplay(text, false);
            // The label must report a height for its width, which word wrap gives. The wrapped
            // height at its current width must fit its current height.
            QVERIFY(label->hasHeightForWidth());
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(text));
        }
    }

    // Robot and operator texts are shown as they are: "a<b>c" is not markup.
    void statusLineShowsPlainText()
    {
        Fixture f;
        f.form->statusBarDisplay(QStringLiteral("a<b>c</b>"), false);
        auto* label = f.get<QLabel>("statusBarLabel");
        QCOMPARE(label->text(), QStringLiteral("a<b>c</b>"));
        // Plain text format is what keeps robot and operator texts from being read as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    void statusLineClearing()
    {
        Fixture f;
        QTimer& timer = f.form->timers().statusBarTimer;
        QLabel* label = f.get<QLabel>("statusBarLabel");
        f.form->statusBarDisplay(QStringLiteral("kept"), false);
        // A kept text does not start the clearing timer.
        QVERIFY(!timer.isActive());

        f.form->statusBarDisplay(QStringLiteral("first"), true);
        QVERIFY(timer.isActive());
        // The remaining time is taken before the short wait so it can show that the second
        // transient text leaves the timer running rather than restarting it.
        const int remaining = timer.remainingTime();
        QTest::qWait(20);
        // A second transient text does not restart the running timer.
        f.form->statusBarDisplay(QStringLiteral("second"), true);
        QVERIFY(timer.remainingTime() < remaining);
        // A kept text shown meanwhile is cleared with it.
        f.form->statusBarDisplay(QStringLiteral("kept too"), false);
        QVERIFY(timer.isActive());
        // The timeout signal is invoked directly, as one tick of the timer, without waiting its
        // 5000 ms.
        QVERIFY(QMetaObject::invokeMethod(&timer, "timeout")); // the timer's own tick
        QCOMPARE(label->text(), QString());
        QVERIFY(!timer.isActive());
    }

    void driveControlsSwitchAsAGroup()
    {
        Fixture f;
        QVERIFY(f.form->FormCreate());
        f.form->enableDriveView();
        f.form->disableButtons();
        for (const char* name : driveControls)
            QVERIFY2(!f.w(name)->isEnabled(), name);
        QVERIFY(f.w("Disconnect")->isEnabled()); // hang-up stays possible
        f.form->enableButtons();
        for (const char* name : driveControls)
            QVERIFY2(f.w(name)->isEnabled(), name);
    }

    void cameraSwitchButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("command");
        QTest::newRow("Drive") << "driveButton"
                               << "N";
        QTest::newRow("Main") << "mainButton"
                              << "G";
    }
    void cameraSwitchButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, command);
        Fixture f;
        f.state.activeAppName = QStringLiteral("bot");
        FakeLink& link = f.addLink();
        link.addStream(QStringLiteral("bot"));
        auto* pushButton = f.form->findChild<QPushButton*>(button);
        // The button is shown before the click, and it needs no FormCreate.
        pushButton->show();
        QTest::mouseClick(pushButton, Qt::LeftButton);
        QCOMPARE(link.writtenTexts(), QStringList{command});
        QVERIFY(f.state.switchingCamera);

        // A failed write is logged and is not taken for a switch.
        f.state.switchingCamera = false;
        // With the write failing, the click must neither set switchingCamera nor do anything
        // besides log the failure.
        link.failing.insert(QStringLiteral("write"));
        QTest::mouseClick(pushButton, Qt::LeftButton);
        QVERIFY(!f.state.switchingCamera);
        // The fake clock starts at 14:03:07.123, so this is the first line of the log.
        QCOMPARE(f.log().first(), QStringLiteral("14:03:07.123 : Failure in switch"));
    }

    void restartResetsTheSession()
    {
        Fixture f;
        // lastSelected counts from 1, so 2 picks botList[1], whose labbot application is the one
        // expected to be deleted.
        f.state.lastSelected = 2;
        f.state.botList[1].appName = QStringLiteral("labbot");
        f.state.callActive = true;
        FakeLink& link = f.addLink();
        f.get<QPushButton>("SignIn")->setEnabled(false);
        f.get<QPushButton>("SignIn")->setText(QStringLiteral("Connecting.."));
        // A transient text plus one direct clearing tick leaves the timer in a state that restart
        // must stop.
        f.form->statusBarDisplay(QStringLiteral("Waiting for the XMPP server"), true);
        f.form->statusBarTimerTimer();

        f.form->restart();
        QVERIFY(f.get<QPushButton>("SignIn")->isEnabled());
        QCOMPARE(link.deletedApps, QStringList{QStringLiteral("labbot")});
        QCOMPARE(f.get<QPushButton>("SignIn")->text(), QStringLiteral("Sign In"));
        QCOMPARE(f.get<QLabel>("statusBarLabel")->text(), QStringLiteral("Ready for connection"));
        QVERIFY(!f.form->timers().statusBarTimer.isActive());
        QVERIFY(!f.state.callActive);
        // A restart that succeeds writes nothing to the log.
        QVERIFY(!QFile::exists(f.dir.path() + "/log.txt"));
    }

    void restartStopsAtAFailingStep_data()
    {
        QTest::addColumn<bool>("withLink");
        QTest::newRow("application cannot be deleted") << true;
        QTest::newRow("no link") << false;
    }
    // With a delete that fails, or with no link at all, restart re-enables Sign In and then stops.
    // The text, status and callActive stay as they were, and a single error line is logged.
    void restartStopsAtAFailingStep()
    {
        QFETCH(bool, withLink);
        Fixture f;
        f.state.callActive = true;
        if (withLink)
            f.addLink().failing.insert(QStringLiteral("delete"));
        f.get<QPushButton>("SignIn")->setEnabled(false);
        f.get<QPushButton>("SignIn")->setText(QStringLiteral("Connecting.."));
        f.form->restart();
        QVERIFY(f.get<QPushButton>("SignIn")->isEnabled()); // the step before the failure ran
        QCOMPARE(f.get<QPushButton>("SignIn")->text(), QStringLiteral("Connecting.."));
        QCOMPARE(f.get<QLabel>("statusBarLabel")->text(), QString());
        QVERIFY(f.state.callActive);
        QCOMPARE(f.log().first(), QStringLiteral("14:03:07.123 : Error in restart"));
    }

    void closingWithoutACallSaysNothing_data()
    {
        QTest::addColumn<bool>("withLink");
        QTest::newRow("no link") << false;
        QTest::newRow("link without call") << true;
    }
    void closingWithoutACallSaysNothing()
    {
        QFETCH(bool, withLink);
        Fixture f;
        if (withLink)
            f.addLink();
        f.form->show();
        // close returns true, so the close is accepted, and exactly one exit code of 0 is
        // recorded.
        QVERIFY(f.form->close());
        QVERIFY(f.boxes.boxes.isEmpty());
        QCOMPARE(f.exitCodes, QList<int>{0});
        // Without a call the link is left in state as it was.
        QCOMPARE(bool(f.state.skypeLink), withLink);
    }

    void closingEndsTheCall_data()
    {
        QTest::addColumn<bool>("writeFails");
        QTest::newRow("goodbye sent") << false;
        QTest::newRow("goodbye fails") << true;
    }
    void closingEndsTheCall()
    {
        QFETCH(bool, writeFails);
        Fixture f;
        f.state.activeAppName = QStringLiteral("bot");
        // Outlives the form's link, so the test can read what was sent and finished after the form
        // has deleted it.
        LinkRecord record;
        auto* link = new RecordingLink(record);
        f.state.skypeLink.reset(link);
        link->addStream(QStringLiteral("bot"));
        // A stranger's call is listed first, so the robot's call must be found by its id, not by
        // position.
        link->addCall(QStringLiteral("stranger@localhost"));
        const auto call = f.state.robotCall = link->addCall(QStringLiteral("bot@localhost"));
        if (writeFails)
            link->failing.insert(QStringLiteral("write"));
        f.form->show();
        QVERIFY(f.form->close());
        // The operator is told once that the call will be dropped.
        QCOMPARE(f.boxes.texts(), QStringList{QStringLiteral("You will now be disconnected from the call")});
        QVERIFY(record.released);
        QVERIFY(!f.state.skypeLink);
        // The Z goodbye is written only when writing works; a failed goodbye does not stop the
        // rest of the close.
        QCOMPARE(record.writes, writeFails ? QStringList() : QStringList{QStringLiteral("Z")});
        // Only the robot's call is finished, in both rows.
        QCOMPARE(record.finished, QList<RobotLink::CallId>{call});
        QCOMPARE(f.exitCodes, QList<int>{0});
    }

    void formCreateSetsTheInitialState()
    {
        Fixture f;
        ControllerState& s = f.state;
        // Every flag and value is set to the opposite of its start value, so FormCreate's reset
        // shows in each one.
        s.robotConnected = s.skypeAttached = s.switchingCamera = s.rememberMe = true;
        s.mastMute = s.centerCamera = s.hasWheelEncoder = s.hasMast = s.hasLaser = true;
        s.accessDenied = s.laserOn = s.wifiSwitching = s.callActive = s.sweepOn = true;
        s.maxSpeed = 40;
        s.sweepStep = 0;
        s.obstacleDistance = {1, 2, 3, 4};
        s.cameraMemory[2] = {3, 4};

        QVERIFY(f.form->FormCreate());
        // Exactly one instance search is made, for the caption the form then takes.
        QCOMPARE(f.searchedTitles, QStringList{QStringLiteral("VelmoraBot Controller")});
        QCOMPARE(f.form->windowTitle(), QStringLiteral("VelmoraBot Controller"));
        QVERIFY(!s.robotConnected && !s.skypeAttached && !s.switchingCamera && !s.rememberMe);
        QVERIFY(!s.mastMute && !s.centerCamera && !s.hasWheelEncoder && !s.hasMast && !s.hasLaser);
        QVERIFY(!s.accessDenied && !s.laserOn && !s.wifiSwitching && !s.callActive && !s.sweepOn);
        QCOMPARE(s.maxSpeed, 100);
        QCOMPARE(s.sweepStep, 1);
        QCOMPARE(s.obstacleDistance, (std::array<int, 4>{}));
        for (const CameraPosition& memory : s.cameraMemory)
            QVERIFY(memory.tilt == 15 && memory.pan == 15);

        const MainTimers& t = f.form->timers();
        // Each timer's expected interval in milliseconds; all are left stopped and repeating after
        // start-up.
        const QList<QPair<const QTimer*, int>> intervals = {
            {&t.Timer1, 250},       {&t.Timer3, 20000},   {&t.startTimer, 20000},
            {&t.userTimer, 500},    {&t.mTimer, 2500},    {&t.statusBarTimer, 5000},
            {&t.cameraTimer, 5000}, {&t.mastTimer, 3000}, {&t.sweepModeTimer, 750}};
        for (const auto& [timer, interval] : intervals) {
            QCOMPARE(timer->interval(), interval);
            QVERIFY2(!timer->isActive() && !timer->isSingleShot(), qPrintable(timer->objectName()));
        }
    }

    void updateCheckRunsOnlyWhenEnabled_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void updateCheckRunsOnlyWhenEnabled()
    {
        QFETCH(bool, enabled);
        Fixture f;
        f.state.checkForUpdates = enabled;
        int checks = 0;
        // Installed before FormCreate, which runs it at most once and only when updates are
        // enabled.
        f.form->setUpdateCheck([&] { ++checks; });
        QVERIFY(f.form->FormCreate());
        QCOMPARE(checks, enabled ? 1 : 0);
    }

    void secondControllerEndsAtOnce()
    {
        // Another instance is reported and no files are written, so start-up must stop at the
        // instance search.
        Fixture f(96, true, false);
        // Settings.ini is written after the fixture is built and still leaves the title unchanged,
        // which shows the search comes before any file is read.
        f.dir.write(QStringLiteral("Settings.ini"), "Logging:TRUE\n");
        QVERIFY(!f.form->FormCreate());
        // Nothing else of the start-up ran: no caption, no file read, no box.
        QCOMPARE(f.form->windowTitle(), QStringLiteral("VelmoraBot Control"));
        QVERIFY(f.boxes.boxes.isEmpty());
        QVERIFY(!f.form->isVisible());
    }

    void missingFileEndsStartUp_data()
    {
        QTest::addColumn<QString>("present");
        QTest::newRow("no Settings.ini") << "velmorabot.ini";
        QTest::newRow("no velmorabot.ini") << "Settings.ini";
    }
    void missingFileEndsStartUp()
    {
        QFETCH(QString, present);
        Fixture f(96, false, false);
        // One of the two files is written and the other is missing, which gives exactly one
        // message box and a hidden form.
        f.dir.write(present, present == "Settings.ini" ? "Logging:TRUE\n" : "#LastSelected:1\n");
        QVERIFY(!f.form->FormCreate());
        QCOMPARE(f.boxes.boxes.size(), 1);
        QVERIFY(!f.form->isVisible());
    }

    void menusHoldTheirItemsInOrder()
    {
        Fixture f;
        // Lists each action's objectName in order, marking the hidden ones, so one comparison
        // checks order and visibility together.
        auto names = [](QMenu* menu) {
            QStringList list;
            for (QAction* a : menu->actions())
                list << a->objectName() + (a->isVisible() ? "" : " (hidden)");
            return list;
        };
        MainMenus& m = f.form->menus();
        QCOMPARE(names(m.PopupMenu1), (QStringList{"Settings1", "About1", "About2"}));
        QCOMPARE(names(m.drivePopUp), (QStringList{"modes", "Settings2", "N1", "ChangePassword1", "Help1", "About3"}));
        // The last three mode items are present but hidden.
        QCOMPARE(names(m.modes), (QStringList{"sweepModeButton", "N2", "HighResolutionPicture1", "forceCamera (hidden)",
                                              "VideoPlayer1 (hidden)", "SecuitySettings1 (hidden)"}));
        QCOMPARE(m.modes->title(), QStringLiteral("Modes / Actions"));
        QCOMPARE(m.HighResolutionPicture1->text(), QStringLiteral("High Resolution Snapshot"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
