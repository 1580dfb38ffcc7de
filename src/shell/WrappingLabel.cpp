/*
 * Draws the label's text itself through a QTextLayout, so that heightForWidth and paintEvent wrap
 * with the same font, alignment and wrap mode. Each call builds a fresh layout from the text, with
 * its line ends turned into line separators. It hands that layout to layOut, which stacks the
 * lines from the top and returns their total height.
 */
#include "shell/WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace {
QString lines(QString text)
{
    // Replacing \r\n before the lone \n makes a Windows line end one break; in the other order the
    // \r would be left in the text.
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}
} // namespace

qreal WrappingLabel::layOut(QTextLayout& layout, int width) const
{
    // Only the horizontal part of the alignment goes into the layout; paintEvent places the block
    // vertically from the height returned here.
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setFont(font());
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins frame = contentsMargins();
    QTextLayout layout(lines(text()));
    // The side margins come off the width before wrapping and all margins are added back; e.g.
    // width 200 with 5-pixel margins wraps at 190, and qCeil rounds a 47.3 height up to 48.
    return qCeil(layOut(layout, width - frame.left() - frame.right())) + frame.top() + frame.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    QTextLayout layout(lines(text()));
    const qreal height = layOut(layout, area.width());
    qreal top = area.top();
    // Text taller than the area gives a negative offset here, so it starts above the contents
    // rectangle.
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&painter, QPointF(area.left(), top));
}
