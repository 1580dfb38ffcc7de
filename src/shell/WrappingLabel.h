#pragma once

#include <QLabel>

class QTextLayout;

// A label that wraps its plain text to its width, between words where it can and inside a word
// where it must, so that no part of the text is ever cut off.
class WrappingLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    // The height the wrapped text needs at this width, frame included.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines of the given width; returns the height of all lines.
    qreal layOut(QTextLayout& layout, int width) const;
};
