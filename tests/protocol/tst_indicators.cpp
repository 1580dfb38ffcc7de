/*
 * Checks how Indicators turns inbound status texts into what the drive view shows: ping replies
 * set the delay caption, "K" reports move and recolour the proximity bars, "b" reports pick a
 * battery gauge image and tooltip, and "W" reports pick a Wi-Fi gauge and network name. Each test
 * builds a fresh Rig, which owns the fake clock, the ControllerState and the widgets. The Rig
 * hands them to Indicators and calls connectWidgets before any report or event is fed in.
 * Data-driven tests pair a _data table with a function that fetches columns by name, and QTEST
 * compares against the column of the same name.
 */
#include "protocol/Indicators.h"
#include "core/ControllerState.h"
#include "support/FakeClock.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

namespace {

// Reads the Window role of the palette, which is the colour a bar paints because Rig turns on
// autoFillBackground for every bar.
QColor fill(const QWidget* w)
{
    return w->palette().color(QPalette::Window);
}

// The indicator strip and the bars around the pad, laid out as the main window's form has them.
struct Rig
{
    // Lets tests move time forward by exact milliseconds with advanceMs, so delay captions are
    // deterministic.
    FakeClock clock;
    ControllerState state;
    QWidget window;
    // Starts with the same " 00.000s" caption that the "answers nothing" row expects, so that row
    // proves the label was left alone.
    QLabel* connectionDelayLabel = new QLabel(QStringLiteral(" 00.000s"), &window);
    QFrame* shTop = new QFrame(&window);
    QFrame* shRight = new QFrame(&window);
    QFrame* shBottom = new QFrame(&window);
    QFrame* shLeft = new QFrame(&window);
    QFrame* Panel2 = new QFrame(&window);
    QFrame* wifipanel = new QFrame(&window);
    // Seven battery gauge images, null until the constructor creates them as children of Panel2.
    std::array<QLabel*, 7> batt{};
    QLabel* battCharging = new QLabel(Panel2);
    std::array<QLabel*, 5> wifi{};
    // Counts calls of the callback given to Indicators; only wifiPanelOpensTheSelector reads it.
    int wifiClicks = 0;
    // Declared last, so it is destroyed first, before the window and the widgets it points at.
    std::unique_ptr<Indicators> indicators;

    explicit Rig(double scale = 1.0)
    {
        // Set before Indicators is built, so the "scaled lines" row sees the scale on its first
        // report.
        state.scaleFactor = scale;
        // Top and left bars start at 5,7; the bottom bar's lower edge is 166 + 2 = 168 and the
        // right bar's outer edge is 226 + 2 = 228, the edges the proximity rows anchor to.
        shTop->setGeometry(5, 7, 220, 2);
        shBottom->setGeometry(5, 166, 220, 2);
        shLeft->setGeometry(5, 7, 2, 160);
        shRight->setGeometry(226, 7, 2, 160);
        // An orange Window colour plus background fill gives topBarColour a known start colour
        // that differs from both near and clear colours.
        for (QFrame* bar : {shTop, shRight, shBottom, shLeft}) {
            QPalette palette = bar->palette();
            palette.setColor(QPalette::Window, QColor(230, 90, 40));
            bar->setPalette(palette);
            bar->setAutoFillBackground(true);
        }
        for (auto& image : batt)
            image = new QLabel(Panel2);
        for (auto& image : wifi)
            image = new QLabel(wifipanel);
        // Everything a report can reveal starts hidden, so each test can check that the report
        // showed it; the casts give the braced list a single element type.
        for (QWidget* w :
             {static_cast<QWidget*>(Panel2), static_cast<QWidget*>(wifipanel), static_cast<QWidget*>(battCharging)})
            w->hide();
        for (QLabel* image : batt)
            image->hide();
        for (QLabel* image : wifi)
            image->hide();
        // The callback only bumps wifiClicks; it captures this, so the Rig must stay where it was
        // built.
        indicators =
            std::make_unique<Indicators>(Indicators::Widgets{connectionDelayLabel, shTop, shRight, shBottom, shLeft,
                                                             Panel2, batt, battCharging, wifipanel, wifi},
                                         state, clock, [this] { ++wifiClicks; });
        // Called once Indicators exists and before any test feeds reports or sends events.
        indicators->connectWidgets();
    }

    // Index of the one gauge image shown, -1 for none, -2 for more than one.
    template <std::size_t N> static int shown(const std::array<QLabel*, N>& images)
    {
        // Starts at -1 and takes the first visible index; a second visible image turns it to -2,
        // which then sticks. For example, images 3 and 5 visible give 3, then -2.
        int index = -1;
        for (int i = 0; i < int(N); ++i)
            if (!images[i]->isHidden())
                index = index == -1 ? i : -2;
        return index;
    }
};
} // namespace

class TestIndicators : public QObject
{
    Q_OBJECT

private slots:
    void linkDelay_data();
    void linkDelay();
    void proximityBars_data();
    void proximityBars();
    void topBarColour();
    void battery_data();
    void battery();
    void wifi_data();
    void wifi();
    void wifiReportWhileSwitchingIsIgnored();
    void wifiPanelOpensTheSelector();
};

// 61500 ms shows as "01.500s" because only the seconds within the minute are kept.
void TestIndicators::linkDelay_data()
{
    QTest::addColumn<bool>("outstanding");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QString>("caption");

    QTest::newRow("312 ms") << true << 312 << "00.312s";
    QTest::newRow("seconds of the minute") << true << 61500 << "01.500s";
    QTest::newRow("answers nothing") << false << 312 << " 00.000s";
}

void TestIndicators::linkDelay()
{
    QFETCH(bool, outstanding);
    QFETCH(int, elapsed);
    QFETCH(QString, caption);
    Rig rig;
    // The ping is treated as sent now; pingAnswered = false marks it outstanding, and the clock
    // then runs forward by the row's elapsed time.
    rig.state.FStartTime = rig.clock.now();
    rig.state.pingAnswered = !outstanding;
    rig.clock.advanceMs(elapsed);

    rig.indicators->pingReply(QStringLiteral("PING"));
    QCOMPARE(rig.connectionDelayLabel->text(), caption);
    // Every row, answered or not, leaves pingAnswered set after the reply.
    QVERIFY(rig.state.pingAnswered);
}

void TestIndicators::proximityBars_data()
{
    // Scale goes to Rig so the fixed right and bottom lines can be scaled before the report.
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("readings"); // top, right, bottom, left
    QTest::addColumn<QRect>("top");
    QTest::addColumn<QRect>("right");
    QTest::addColumn<QRect>("bottom");
    QTest::addColumn<QRect>("left");

    // Each two-digit field reads as its value minus 5, capped at 60 (65 and 99 both give 60). A
    // bar is 0.75 px thick per unit below 60, so a reading of 0 gives 45. The right and bottom
    // bars grow inward from x 228 and y 168, e.g. 228 - 45 = 183.
    QTest::newRow("all clear") << 1.0 << "K65656565" << QList<int>{60, 60, 60, 60} << QRect(5, 7, 220, 0)
                               << QRect(228, 7, 0, 160) << QRect(5, 168, 220, 0) << QRect(5, 7, 0, 160);
    QTest::newRow("far readings are capped") << 1.0 << "K99999999" << QList<int>{60, 60, 60, 60} << QRect(5, 7, 220, 0)
                                             << QRect(228, 7, 0, 160) << QRect(5, 168, 220, 0) << QRect(5, 7, 0, 160);
    // Missing fields read as 0: those bars show their full thickness.
    QTest::newRow("short report") << 1.0 << "K0505" << QList<int>{0, 0, 0, 0} << QRect(5, 7, 220, 45)
                                  << QRect(183, 7, 45, 160) << QRect(5, 123, 220, 45) << QRect(5, 7, 45, 160);
    // 58 gives 1.5 -> 2, 54 gives 4.5 -> 4 (halves to even).
    QTest::newRow("rounding") << 1.0 << "K63595963" << QList<int>{58, 54, 54, 58} << QRect(5, 7, 220, 2)
                              << QRect(224, 7, 4, 160) << QRect(5, 164, 220, 4) << QRect(5, 7, 2, 160);
    // "03" reads -2: the bar disappears where it stands.
    QTest::newRow("negative") << 1.0 << "K03030303" << QList<int>{-2, -2, -2, -2} << QRect(5, 7, 220, 0)
                              << QRect(226, 7, 0, 160) << QRect(5, 166, 220, 0) << QRect(5, 7, 0, 160);
    // Fixed lines at Round(228 s) = 299 and Round(168 s) = Round(220.5) = 220.
    QTest::newRow("scaled lines") << 1.3125 << "K25252525" << QList<int>{20, 20, 20, 20} << QRect(5, 7, 220, 30)
                                  << QRect(269, 7, 30, 160) << QRect(5, 190, 220, 30) << QRect(5, 7, 30, 160);
}

// Checks the parsed distances first, then each bar's geometry against its column.
void TestIndicators::proximityBars()
{
    QFETCH(double, scale);
    QFETCH(QString, text);
    QFETCH(QList<int>, readings);
    Rig rig(scale);
    rig.indicators->proximityReport(text);
    QCOMPARE(QList<int>(rig.state.obstacleDistance.begin(), rig.state.obstacleDistance.end()), readings);
    QTEST(rig.shTop->geometry(), "top");
    QTEST(rig.shRight->geometry(), "right");
    QTEST(rig.shBottom->geometry(), "bottom");
    QTEST(rig.shLeft->geometry(), "left");
}

// Every step runs on one Rig, so each expected colour depends on the colour before it. Below 50
// (or negative) paints nearColour. Above 50 swaps nearColour for clearColour, but leaves any other
// colour. Exactly 50 changes nothing.
void TestIndicators::topBarColour()
{
    Rig rig;
    const QColor start = fill(rig.shTop);
    const QList<QPair<QString, QColor>> steps = {
        {"K56", start},                   // 51: not red, so nothing to turn white
        {"K54", Indicators::nearColour},  // 49
        {"K55", Indicators::nearColour},  // 50 keeps red
        {"K56", Indicators::clearColour}, // 51
        {"K55", Indicators::clearColour}, // 50 keeps white
        {"K03", Indicators::nearColour},  // -2 is near too
    };
    for (const auto& [text, colour] : steps) {
        rig.indicators->proximityReport(text);
        QCOMPARE(fill(rig.shTop), colour);
    }
    // The last step turned the top bar near, yet the bottom bar still has the Rig's start colour.
    QCOMPARE(fill(rig.shBottom), start); // only the top bar changes colour
}

void TestIndicators::battery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("image");
    QTest::addColumn<bool>("charging");
    QTest::addColumn<QString>("hint");

    // Discharging reports are "bd,<hours>,<level>"; the tooltip repeats the hours text and the
    // level as given.
    QTest::newRow("discharging") << "bd,2.5,80" << 5 << false << "2.5 hours (80%) remaining";
    // 85/84 and 10/9 bracket the boundaries between gauge images 6 and 5 and between 1 and 0.
    QTest::newRow("85") << "bd,3,85" << 6 << false << "3 hours (85%) remaining";
    QTest::newRow("84") << "bd,3,84" << 5 << false << "3 hours (84%) remaining";
    QTest::newRow("10") << "bd,0.5,10" << 1 << false << "0.5 hours (10%) remaining";
    QTest::newRow("9") << "bd,0.5,9" << 0 << false << "0.5 hours (9%) remaining";
    // A negative level shows image 0 and reads 0% in the tooltip, while the hours text stays as
    // sent.
    QTest::newRow("negative level") << "bd,0.1,-3" << 0 << false << "0.1 hours (0%) remaining";
    // "bc<level>" shows the charging label as well as a gauge image.
    QTest::newRow("charging") << "bc45" << 3 << true << "Charging at 45 %";
    QTest::newRow("charging, negative") << "bc-5" << 0 << true << "Charging at 0 %";
    QTest::newRow("full") << "be" << 6 << true << "Battery fully charged";
    // An unknown kind hides every gauge image and the charging label. The tooltip stays as the
    // "be" report that battery() sends first left it.
    QTest::newRow("unknown kind") << "bx55" << -1 << false << "Battery fully charged";
}

void TestIndicators::battery()
{
    QFETCH(QString, text);
    Rig rig;
    // "be" shows image 6 and the charging label first, so each row also proves the old gauge is
    // hidden; two visible images would make shown return -2.
    rig.indicators->batteryReport(QStringLiteral("be")); // a previous gauge to be replaced
    rig.indicators->batteryReport(text);
    // Panel2 is revealed in every row, the unknown kind included.
    QVERIFY(!rig.Panel2->isHidden());
    QTEST(Rig::shown(rig.batt), "image");
    QTEST(!rig.battCharging->isHidden(), "charging");
    QTEST(rig.Panel2->toolTip(), "hint");
}

void TestIndicators::wifi_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("network");

    // 80/79 and 20/19 bracket the boundaries between images 4 and 3 and between 1 and 0.
    QTest::newRow("80") << "Wlabnet:80%" << 4 << "labnet";
    QTest::newRow("79") << "Wlabnet:79%" << 3 << "labnet";
    // Surrounding whitespace is trimmed and the final '%' dropped. The tilde stays in the stored
    // name and the blank after the colon does not change the level.
    QTest::newRow("trimmed, last character dropped") << "Wlab~2: 45%\r\n" << 2 << "lab~2";
    QTest::newRow("20") << "Wx:20%" << 1 << "x";
    QTest::newRow("19") << "Wx:19%" << 0 << "x";
    // Without a colon the name is empty and the gauge falls to image 0.
    QTest::newRow("no colon") << "W75%" << 0 << "";
}

void TestIndicators::wifi()
{
    QFETCH(QString, text);
    QFETCH(QString, network);
    Rig rig;
    // 99% shows image 4 under the name "old", so a stale image or tooltip would show up in the
    // checks.
    rig.indicators->wifiReport(QStringLiteral("Wold:99%"));
    rig.indicators->wifiReport(text);
    QVERIFY(!rig.wifipanel->isHidden());
    QTEST(Rig::shown(rig.wifi), "image");
    // The tooltip and currentNetwork both carry the parsed name.
    QCOMPARE(rig.wifipanel->toolTip(), "Connected to " + network);
    QCOMPARE(rig.state.currentNetwork, network);
}

void TestIndicators::wifiReportWhileSwitchingIsIgnored()
{
    Rig rig;
    rig.indicators->wifiReport(QStringLiteral("Wold:99%"));
    rig.wifipanel->hide(); // the drive view was left and entered again
    // While wifiSwitching is set, the report must leave the panel, gauge, tooltip and stored
    // network exactly as the "old" report left them.
    rig.state.wifiSwitching = true;
    rig.indicators->wifiReport(QStringLiteral("Wnew:10%"));
    QVERIFY(rig.wifipanel->isHidden());
    QCOMPARE(Rig::shown(rig.wifi), 4);
    QCOMPARE(rig.state.currentNetwork, QStringLiteral("old"));
    QCOMPARE(rig.wifipanel->toolTip(), QStringLiteral("Connected to old"));
}

// A left-button release on one gauge image and on the panel itself should each reach the callback,
// giving two calls. The buttons argument is NoButton because nothing is held after a release.
void TestIndicators::wifiPanelOpensTheSelector()
{
    Rig rig;
    for (QWidget* target : {static_cast<QWidget*>(rig.wifi[2]), static_cast<QWidget*>(rig.wifipanel)}) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
    }
    QCOMPARE(rig.wifiClicks, 2);
}

// QTEST_MAIN creates a QApplication, which the widgets need. The moc include is required because
// the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestIndicators)
#include "tst_indicators.moc"
