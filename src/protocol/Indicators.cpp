/*
 * Updates the drive view's small indicators from the robot's report texts. Each report method
 * parses the whole message, lights one image of a stacked gauge by hiding all the others, and
 * writes what it read into the shared ControllerState: obstacle distances, the current network and
 * whether the ping was answered. The delay shown is the time from FStartTime to the clock's now,
 * and pingAnswered stops a second echo from overwriting it. connectWidgets must run before clicks
 * reach eventFilter, which turns a left-button release on the Wi-Fi panel or its images into the
 * wifiPanelClick action.
 */
#include "protocol/Indicators.h"

#include "protocol/ListSplit.h"
#include "core/Clock.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace {

// Subtracted from each two-character proximity field. Readings are capped at farReading, and
// colourThreshold decides the top bar's colour.
constexpr int readingOffset = 5;
constexpr int farReading = 60;
constexpr int colourThreshold = 50;

// The two characters of a proximity field at a 1-based position; empty past the end.
int reading(const QString& text, int position)
{
    const QString field = text.mid(position - 1, 2);
    // An absent field gives 0, not a negative reading, so its bar is drawn at full thickness (60 *
    // 0.75 = 45) and a missing front field turns the top bar red.
    return field.isEmpty() ? 0 : strtoint_man(field) - readingOffset;
}

// Blanks and control characters off both ends.
QString trimControls(const QString& text)
{
    int first = 0;
    int last = text.size();
    // Codes up to 32 are cut from both ends; the loop bounds keep first <= last, so empty or
    // all-blank text gives an empty string.
    while (first < last && text.at(first).unicode() <= ' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

void showOnly(const QList<QLabel*>& images, int index)
{
    // An index of -1, or any index outside the list, hides every image; null entries are skipped.
    for (int i = 0; i < images.size(); ++i)
        if (images[i])
            images[i]->setVisible(i == index);
}

} // namespace

Indicators::Indicators(const Widgets& widgets, ControllerState& state, const Clock& clock, Action wifiPanelClick,
                       QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_clock(clock), m_wifiPanelClick(std::move(wifiPanelClick))
{
}

void Indicators::connectWidgets()
{
    // wifipanel must be set; the images are optional.
    m_w.wifipanel->installEventFilter(this);
    for (QLabel* image : m_w.wifi)
        if (image)
            image->installEventFilter(this);
}

bool Indicators::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const bool onPanel =
            watched == m_w.wifipanel || std::find(m_w.wifi.begin(), m_w.wifi.end(), watched) != m_w.wifi.end();
        if (onPanel && m_wifiPanelClick) {
            m_wifiPanelClick();
            return true; // the panel under an image must not open it a second time
        }
    }
    return QObject::eventFilter(watched, event);
}

// Thresholds step by 15 from 10, so 84 gives 5, 10 gives 1, and 9 or a negative level gives 0.
int Indicators::batteryImage(int level)
{
    if (level >= 85)
        return 6;
    if (level >= 70)
        return 5;
    if (level >= 55)
        return 4;
    if (level >= 40)
        return 3;
    if (level >= 25)
        return 2;
    if (level >= 10)
        return 1;
    return 0;
}

// Steps of 20: 79 gives 3, 80 gives 4, below 20 gives 0.
int Indicators::wifiImage(int level)
{
    if (level >= 80)
        return 4;
    if (level >= 60)
        return 3;
    if (level >= 40)
        return 2;
    if (level >= 20)
        return 1;
    return 0;
}

void Indicators::pingReply(const QString&)
{
    if (m_state.pingAnswered)
        return; // answers no probe
    // A clock set back while the probe was out must not give a negative delay.
    const qint64 ms = std::max<qint64>(0, m_state.FStartTime.msecsTo(m_clock.now()));
    // Seconds are taken modulo 60 and %.2d pads to two digits, so 1500 ms shows "01.500s" and
    // 61234 ms shows "01.234s".
    m_w.connectionDelayLabel->setText(
        QString::asprintf("%.2d.%.3ds", static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)));
    m_state.pingAnswered = true;
}

void Indicators::setTopColour(const QColor& colour)
{
    QPalette palette = m_w.shTop->palette();
    palette.setColor(QPalette::Window, colour);
    m_w.shTop->setPalette(palette);
    m_w.shTop->setAutoFillBackground(true);
}

void Indicators::proximityReport(const QString& text)
{
    // Positions 2, 4, 6 and 8 skip the leading "K". A front reading of exactly colourThreshold
    // changes no colour, and white comes back only while the bar is still the near colour.
    std::array<int, 4> readings{reading(text, 2), reading(text, 4), reading(text, 6), reading(text, 8)};

    // Red while something is near the front; back to white only once it is clearly away.
    if (readings[0] < colourThreshold)
        setTopColour(nearColour);
    else if (readings[0] > colourThreshold && m_w.shTop->palette().color(QPalette::Window) == nearColour)
        setTopColour(clearColour);

    // Scales the fixed right line (228) and bottom line (168) against which the right and bottom
    // bars grow.
    const double s = m_state.scaleFactor;
    QWidget* const bars[] = {m_w.shTop, m_w.shRight, m_w.shBottom, m_w.shLeft};
    for (int i = 0; i < 4; ++i) {
        int thickness = 0;
        // A negative reading leaves thickness 0 and is stored in obstacleDistance as it is.
        // Otherwise 20 gives (60 - 20) * 0.75 = 30, and 90 is capped to 60, giving 0.
        if (readings[i] >= 0) {
            readings[i] = std::min(readings[i], farReading);
            thickness = roundEven((farReading - readings[i]) * 0.75);
        }
        m_state.obstacleDistance[i] = readings[i];
        QWidget* bar = bars[i];
        QRect g = bar->geometry();
        const bool grow = readings[i] >= 0; // a bar that disappears keeps its place
        switch (i) {
        case 0: // top
            g.setHeight(thickness);
            break;
        case 1: // right: grows leftwards from a fixed right line
            if (grow)
                g.moveLeft(roundEven(s * 228) - thickness);
            g.setWidth(thickness);
            break;
        case 2: // bottom: grows upwards from a fixed bottom line
            if (grow)
                g.moveTop(roundEven(s * 168) - thickness);
            g.setHeight(thickness);
            break;
        default: // left
            g.setWidth(thickness);
            break;
        }
        bar->setGeometry(g);
    }
}

void Indicators::batteryReport(const QString& text)
{
    m_w.Panel2->show();
    const QList<QLabel*> gauges(m_w.batt.begin(), m_w.batt.end());
    // Every report starts with all gauge images and the charging mark hidden, so an unknown kind
    // leaves the panel shown with nothing lit.
    showOnly(gauges, -1);
    m_w.battCharging->hide();

    const QChar kind = text.size() > 1 ? text.at(1) : QChar();
    if (kind == QLatin1Char('d')) {
        // After "bd", items 1 and 2 are the hours and the level; missing items give empty strings.
        // splitList also ends items at blanks.
        const QStringList items = splitList(text.mid(2), QLatin1Char(','));
        const QString hours = items.value(1);
        QString level = items.value(2);
        const int value = strtoint_man(level);
        showOnly(gauges, batteryImage(value));
        // batteryImage already gives image 0 for a negative level; only the tool tip text is
        // replaced.
        if (value < 0)
            level = QStringLiteral("0");
        m_w.Panel2->setToolTip(QStringLiteral("%1 hours (%2%) remaining").arg(hours, level));
    } else if (kind == QLatin1Char('c')) {
        // The charging level is clamped below at 0, so the image and the tool tip both show at
        // least 0.
        const int value = std::max(0, strtoint_man(text.mid(2)));
        showOnly(gauges, batteryImage(value));
        m_w.battCharging->show();
        m_w.Panel2->setToolTip(QStringLiteral("Charging at %1 %").arg(value));
    } else if (kind == QLatin1Char('e')) {
        showOnly(gauges, 6);
        m_w.battCharging->show();
        m_w.Panel2->setToolTip(QStringLiteral("Battery fully charged"));
    }
}

void Indicators::wifiReport(const QString& text)
{
    if (m_state.wifiSwitching)
        return; // the old network's last word would undo the change the operator asked for
    m_w.wifipanel->show();
    const QList<QLabel*> gauges(m_w.wifi.begin(), m_w.wifi.end());
    showOnly(gauges, -1);

    const int colon = text.indexOf(QLatin1Char(':'));
    // With no colon, or a colon right after "W", the network name is empty.
    const QString network = colon > 1 ? text.mid(1, colon - 1) : QString();
    m_w.wifipanel->setToolTip(QStringLiteral("Connected to ") + network);
    m_state.currentNetwork = network;

    QString signal = trimControls(text.mid(colon + 1));
    // Drops the one trailing character left after trimming, e.g. " 75%\r\n" becomes "75%" and then
    // "75"; a level of 75 lights image 3.
    signal.chop(1);
    showOnly(gauges, wifiImage(strtoint_man(signal)));
}
