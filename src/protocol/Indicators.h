#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class Clock;
class QLabel;
class QWidget;
struct ControllerState;

// The small drive-view indicators fed by the robot's reports: the link delay measured with the
// "PING" echo, the four proximity bars around the drive pad, the battery gauge and the Wi-Fi
// gauge. Each report method takes the whole message text as it arrived.
class Indicators : public QObject
{
    Q_OBJECT

public:
    // The main window's widgets this object drives; all required except where noted.
    struct Widgets
    {
        QLabel* connectionDelayLabel = nullptr;
        QWidget* shTop = nullptr;
        QWidget* shRight = nullptr;
        QWidget* shBottom = nullptr;
        QWidget* shLeft = nullptr;
        QWidget* Panel2 = nullptr;         // battery panel; its tool tip is the battery hint
        std::array<QLabel*, 7> batt{};     // batt0 .. batt6, stacked in Panel2
        QLabel* battCharging = nullptr;
        QWidget* wifipanel = nullptr;      // its tool tip names the network
        std::array<QLabel*, 5> wifi{};     // wifi0 .. wifi4, stacked in wifipanel
    };

    // Opens the Wi-Fi selector; run when the Wi-Fi panel or one of its images is clicked.
    using Action = std::function<void()>;

    static inline const QColor nearColour{255, 0, 0};
    static inline const QColor clearColour{255, 255, 255};

    Indicators(const Widgets& widgets, ControllerState& state, const Clock& clock, Action wifiPanelClick = {},
               QObject* parent = nullptr);

    // Makes the Wi-Fi panel and its images open the selector. Call once.
    void connectWidgets();

    // "PING": the echo of the probe.
    void pingReply(const QString& text);
    // "K" top right bottom left, two characters each.
    void proximityReport(const QString& text);
    // "bd" ... "," hours "," level | "bc" level | "be".
    void batteryReport(const QString& text);
    // "W" network ":" signal and one trailing character.
    void wifiReport(const QString& text);

    // Level to gauge image index.
    static int batteryImage(int level);
    static int wifiImage(int level);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTopColour(const QColor& colour);

    Widgets m_w;
    ControllerState& m_state;
    const Clock& m_clock;
    Action m_wifiPanelClick;
};
