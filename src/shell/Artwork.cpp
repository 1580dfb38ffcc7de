/*
 * Paints each picture of the window in code on a transparent pixmap at twice its layout size,
 * using two shared brand colours. Every function goes through canvas, which sizes the pixmap,
 * begins the caller's painter on it and scales that painter, so the drawing code works in layout
 * units. Each function ends its painter before returning the pixmap. The gauge functions clamp
 * their input, so any integer is accepted.
 */
#include "shell/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Pictures are drawn at twice their layout size so the stretched labels stay crisp.
constexpr int oversample = 2;

const QColor brand(0, 102, 153);
const QColor brandLight(102, 170, 204);

// Returns a pixmap of oversample times the layout size, so 222×52 becomes 444×104, with the
// painter already begun on it. Callers draw in layout units and must call end before the pixmap is
// used.
QPixmap canvas(int width, int height, QPainter& painter)
{
    QPixmap pixmap(width * oversample, height * oversample);
    pixmap.fill(Qt::transparent);
    painter.begin(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scale is set after begin because begin resets the painter's settings.
    painter.scale(oversample, oversample);
    return pixmap;
}

} // namespace

namespace Artwork {

QPixmap logo()
{
    QPainter p;
    QPixmap pixmap = canvas(222, 52, p);
    // A small robot head beside the name.
    p.setPen(Qt::NoPen);
    p.setBrush(brand);
    p.drawRoundedRect(QRectF(4, 10, 34, 30), 7, 7);
    // The antenna stalk reaches up to y 4, where the ball is centred, so the ball covers the
    // stalk's end.
    p.drawRect(QRectF(19, 4, 4, 7));
    p.drawEllipse(QPointF(21, 4), 3.5, 3.5);
    p.setBrush(Qt::white);
    // The two eyes and the mouth are drawn in white over the head.
    p.drawEllipse(QPointF(14, 24), 4.5, 4.5);
    p.drawEllipse(QPointF(28, 24), 4.5, 4.5);
    p.drawRoundedRect(QRectF(13, 32, 16, 3), 1.5, 1.5);

    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(24);
    font.setBold(true);
    p.setFont(font);
    p.setPen(brand);
    // The text box runs from x 46 to 222, ending exactly at the canvas width.
    p.drawText(QRectF(46, 2, 176, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VelmoraBot"));
    font.setPixelSize(11);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(110, 110, 110));
    p.drawText(QRectF(47, 32, 176, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Telepresence Controller"));
    p.end();
    return pixmap;
}

QPixmap drivePad()
{
    QPainter p;
    QPixmap pixmap = canvas(220, 160, p);
    QLinearGradient background(0, 0, 0, 160);
    background.setColorAt(0, QColor(238, 244, 248));
    background.setColorAt(1, QColor(214, 226, 234));
    p.setPen(QPen(QColor(150, 170, 185), 1));
    p.setBrush(background);
    // The rectangle is inset by half the pen width, so the 1-wide outline, centred on the edge,
    // covers 0 to 220 and stays inside the 220×160 canvas.
    p.drawRoundedRect(QRectF(0.5, 0.5, 219, 159), 10, 10);

    const QPointF centre(110, 80);
    p.setPen(QPen(QColor(170, 190, 205), 1, Qt::DashLine));
    p.drawLine(QPointF(12, 80), QPointF(208, 80));
    p.drawLine(QPointF(110, 8), QPointF(110, 152));
    p.setBrush(Qt::NoBrush);
    // Both rings are centred on the pad; the outer one spans y 12 to 148, inside the border.
    p.drawEllipse(centre, 34, 34);
    p.drawEllipse(centre, 68, 68);

    // Direction arrows.
    p.setPen(Qt::NoPen);
    p.setBrush(brandLight);
    // Fills a triangle with the current brush; the pen was cleared above, so the arrow has no
    // outline.
    auto arrow = [&](QPointF tip, QPointF a, QPointF b) {
        QPainterPath path;
        path.moveTo(tip);
        path.lineTo(a);
        path.lineTo(b);
        path.closeSubpath();
        p.drawPath(path);
    };
    // The tips point up, down, left and right, each 6 units from the pad's edge.
    arrow({110, 6}, {102, 16}, {118, 16});
    arrow({110, 154}, {102, 144}, {118, 144});
    arrow({8, 80}, {18, 72}, {18, 88});
    arrow({212, 80}, {202, 72}, {202, 88});
    p.setBrush(brand);
    p.drawEllipse(centre, 5, 5);
    p.end();
    return pixmap;
}

QPixmap knob()
{
    QPainter p;
    QPixmap pixmap = canvas(20, 20, p);
    // The gradient's centre lies up and left of the knob's middle at (10,10), giving an off-centre
    // highlight.
    QRadialGradient fill(QPointF(8, 7), 10);
    fill.setColorAt(0, brandLight);
    fill.setColorAt(1, brand);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, 18, 18));
    p.end();
    return pixmap;
}

QPixmap robot()
{
    QPainter p;
    QPixmap pixmap = canvas(114, 124, p);
    p.setPen(Qt::NoPen);
    // Base with wheels, mast, screen head.
    p.setBrush(QColor(70, 80, 90));
    p.drawEllipse(QRectF(28, 108, 14, 14));
    p.drawEllipse(QRectF(72, 108, 14, 14));
    p.setBrush(brand);
    p.drawRoundedRect(QRectF(22, 88, 70, 24), 8, 8);
    p.setBrush(QColor(150, 160, 170));
    p.drawRect(QRectF(53, 44, 8, 46));
    p.setBrush(brand);
    p.drawRoundedRect(QRectF(26, 8, 62, 40), 6, 6);
    p.setBrush(QColor(225, 240, 250));
    p.drawRoundedRect(QRectF(31, 13, 52, 30), 4, 4);
    p.setBrush(brand);
    p.drawEllipse(QPointF(47, 27), 4, 4);
    p.drawEllipse(QPointF(67, 27), 4, 4);
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QPointF(57, 5), 3, 3);
    p.end();
    return pixmap;
}

QPixmap battery(int level)
{
    level = qBound(0, level, 6);
    QPainter p;
    QPixmap pixmap = canvas(40, 18, p);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(1, 2, 34, 14), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    p.drawRect(QRectF(35.5, 6, 3, 6));
    // Level 0 or 1 is drawn red, 2 amber, and 3 to 6 green.
    const QColor fill = level <= 1 ? QColor(220, 50, 40) : level <= 2 ? QColor(235, 160, 30) : QColor(60, 170, 70);
    p.setBrush(fill);
    for (int i = 0; i < level; ++i)
        p.drawRect(QRectF(3.5 + i * 5.1, 4.5, 4.2, 9));
    p.end();
    return pixmap;
}

QPixmap charging()
{
    QPainter p;
    QPixmap pixmap = canvas(14, 18, p);
    QPainterPath bolt;
    bolt.moveTo(9, 1);
    bolt.lineTo(2, 10);
    bolt.lineTo(7, 10);
    bolt.lineTo(5, 17);
    bolt.lineTo(12, 7);
    bolt.lineTo(7, 7);
    bolt.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 0), 0.8));
    p.setBrush(QColor(250, 200, 20));
    p.drawPath(bolt);
    p.end();
    return pixmap;
}

QPixmap wifi(int bars)
{
    bars = qBound(0, bars, 4);
    QPainter p;
    QPixmap pixmap = canvas(30, 18, p);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        // All four bars are always drawn; those at or above the count are grey.
        p.setBrush(i < bars ? brand : QColor(205, 210, 215));
        // Bar i is 4(i+1) high with its bottom at 17, so bar 0 spans 13 to 17 and bar 3 spans 1 to
        // 17.
        const double height = 4 + i * 4;
        p.drawRect(QRectF(3 + i * 7, 17 - height, 5, height));
    }
    p.end();
    return pixmap;
}

} // namespace Artwork
