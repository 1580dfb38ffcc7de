/*
 * Draws the simulated camera's frames from a small motion state. advance turns the wheel settings
 * of a pose into a change of heading and of distance travelled. render then paints either the
 * panorama, placed by heading, pan, tilt and mast, or the perspective floor, shifted by the
 * distance, and adds the laser dot, a text band and the capture stamp. Calling advance before
 * render is what lets a frame show the latest motion.
 */
#include "sim/SceneCamera.h"

#include "media/FrameStamp.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace {
// Degrees of the panorama across the frame.
constexpr double FieldOfView = 60.0;
// With leftWheel 99 and rightWheel -99, advance computes (99 - -99) / 198 = 1, so the heading
// turns by exactly this rate.
constexpr double TurnDegreesPerSecond = 60.0;  // at full opposite wheels
// With both wheels at 99, (99 + 99) / 198 = 1 in advance, giving exactly this many tiles each
// second.
constexpr double TilesPerSecond = 3.0;          // at full speed ahead

// Text needs the fonts of a GUI application; a program without one gets the picture unlabelled.
bool canWrite()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}
} // namespace

SceneCamera::SceneCamera(QSize size) : m_size(size.isValid() ? size : QSize(640, 480)) {}

void SceneCamera::advance(const Pose& pose, int ms)
{
    const double seconds = ms / 1000.0;
    // Left 99 and right 0 for 500 ms adds 99 / 198 * 60 * 0.5 = 15 degrees to the heading.
    m_heading += (pose.leftWheel - pose.rightWheel) / 198.0 * TurnDegreesPerSecond * seconds;
    // Adding 360 first turns a small negative result positive, so -15 becomes 345 and the heading
    // stays in 0..360.
    m_heading = std::fmod(m_heading + 360.0, 360.0);
    m_travelled += (pose.leftWheel + pose.rightWheel) / 198.0 * TilesPerSecond * seconds;
}

QImage SceneCamera::render(const Pose& pose, qint64 captureMs)
{
    QImage frame(m_size, QImage::Format_RGB32);
    if (pose.driveCamera)
        paintFloor(frame);
    else
        paintPanorama(frame, pose);

    QPainter painter(&frame);
    const int w = frame.width();
    const int h = frame.height();
    // The dot shows on the main camera only; its radius is w / 120 but at least 3 pixels, about
    // 5.3 at 640 wide.
    if (pose.laser && !pose.driveCamera) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 30, 30));
        painter.drawEllipse(QPointF(w / 2.0, h / 2.0), qMax(3.0, w / 120.0), qMax(3.0, w / 120.0));
    }
    const QString overlay = QStringLiteral("%1  pan %2  tilt %3  mast %4  %5")
                                .arg(pose.driveCamera ? QStringLiteral("drive camera") : QStringLiteral("main camera"))
                                .arg(pose.pan)
                                .arg(pose.tilt)
                                .arg(pose.mast)
                                .arg(QDateTime::fromMSecsSinceEpoch(captureMs).toString(QStringLiteral("hh:mm:ss.zzz")));
    // The band is two text lines high: at 480 rows the text is 16 pixels and the band 32; the text
    // never gets below 9 pixels.
    const int textHeight = qMax(9, h / 30);
    const QRect box(0, h - textHeight * 2, w, textHeight * 2);
    painter.fillRect(box, QColor(0, 0, 0, 150));
    if (canWrite()) {
        QFont font = painter.font();
        font.setPixelSize(textHeight);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, overlay);
    }
    painter.end();
    FrameStamp::paint(frame, static_cast<quint32>(captureMs));
    return frame;
}

void SceneCamera::paintPanorama(QImage& frame, const Pose& pose)
{
    const int w = frame.width();
    const int h = frame.height();
    // At 640 pixels wide this gives about 10.7 pixels per degree, the factor that places both
    // landmarks and ticks.
    const double pixelsPerDegree = w / FieldOfView;
    // Where the camera looks: the robot's heading plus the head's pan (90 = ahead).
    const double look = m_heading + (pose.pan - 90);
    // The horizon drops as the camera tilts up and as the mast rises (the eye is higher).
    const double horizon = h / 2.0 + (pose.tilt - 90) * h / 150.0 + pose.mast * h / 400.0;

    QPainter painter(&frame);
    QLinearGradient sky(0, horizon - h, 0, horizon);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(170, 200, 235));
    painter.fillRect(QRectF(0, 0, w, qMax(0.0, horizon)), sky);
    painter.fillRect(QRectF(0, horizon, w, h - horizon), QColor(95, 120, 80));

    // Landmarks every 30 degrees round the robot, each of its own colour and height, growing as
    // the robot drives towards them.
    const double scale = 1.0 + std::fmod(std::fabs(m_travelled), 8.0) / 16.0;
    // Twelve landmarks at 30-degree steps cover the full circle; scale runs from 1 to below 1.5
    // and starts over every 8 tiles.
    for (int i = 0; i < 12; ++i) {
        const double bearing = i * 30.0;
        // Wraps the offset into -180..180: bearing 0 seen while looking at 350 gives (0 - 350 +
        // 540) mod 360 - 180 = 10 degrees right of centre.
        double offset = std::fmod(bearing - look + 540.0, 360.0) - 180.0;
        const double x = w / 2.0 + offset * pixelsPerDegree;
        // Widths run from 12 to 21 degrees, with (i * 7) % 10 choosing the extra; the skip test
        // allows a full width on either side of x.
        const double width = (12 + (i * 7) % 10) * pixelsPerDegree * scale;
        if (x + width < 0 || x - width > w)
            continue;
        const double height = (h / 5.0 + (i * 37) % (h / 4)) * scale;
        const QColor colour = QColor::fromHsv((i * 47) % 360, 150, 200);
        painter.fillRect(QRectF(x - width / 2, horizon - height, width, height), colour);
        if (canWrite()) {
            painter.setPen(Qt::black);
            painter.drawText(QRectF(x - width / 2, horizon - height, width, 20), Qt::AlignCenter,
                             QString::number(int(bearing)) + QChar(0x00b0));
        }
    }
    // Bearing marks along the horizon.
    painter.setPen(QColor(30, 30, 30));
    for (int degree = 0; degree < 360; degree += 10) {
        const double offset = std::fmod(degree - look + 540.0, 360.0) - 180.0;
        const double x = w / 2.0 + offset * pixelsPerDegree;
        if (x >= 0 && x <= w)
            painter.drawLine(QPointF(x, horizon), QPointF(x, horizon + (degree % 30 ? 6 : 14)));
    }
}

void SceneCamera::paintFloor(QImage& frame)
{
    const int w = frame.width();
    const int h = frame.height();
    QPainter painter(&frame);
    painter.fillRect(frame.rect(), QColor(150, 140, 125));
    // Tile rows in perspective, moving down the picture as the robot drives ahead.
    const double phase = m_travelled - std::floor(m_travelled);
    painter.setPen(QPen(QColor(80, 70, 60), 2));
    for (int row = 0; row < 12; ++row) {
        // phase is the part of a tile travelled, 0 up to 1; at phase 0.3 and 480 rows, row 1 has
        // depth 1.7 and lies at 72 + 408 / 1.7 = 312.
        const double depth = row + 1 - phase; // tiles ahead
        // Rows nearer than 0.2 tiles are dropped, keeping the division away from zero; rows that
        // land below the frame are dropped next.
        if (depth <= 0.2)
            continue;
        const double y = h * 0.15 + h * 0.85 / depth;
        if (y > h)
            continue;
        painter.drawLine(QPointF(0, y), QPointF(w, y));
    }
    for (int col = -8; col <= 8; ++col) {
        const double bottom = w / 2.0 + col * w / 5.0;
        painter.drawLine(QPointF(w / 2.0 + col * w / 60.0, h * 0.15), QPointF(bottom, h));
    }
}
