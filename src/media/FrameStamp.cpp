/*
 * Stores a 32-bit millisecond value and its 8-bit check as 40 blocks along the top edge of a
 * frame, then reads them back by thresholding each block's mean grey at 128. Each block's side is
 * the frame width divided by 40, at least 4, so a 640-wide frame uses 16-pixel blocks. Frames too
 * small for the row are left unchanged and yield nothing when read.
 */
#include "media/FrameStamp.h"

#include <QPainter>

namespace FrameStamp {
namespace {

quint8 check(quint32 value)
{
    // Sum of the bytes, inverted: an all-black or all-white row never passes.
    const quint8 sum = static_cast<quint8>((value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF) +
                                           ((value >> 24) & 0xFF));
    return static_cast<quint8>(~sum ^ 0x5A);
}

quint64 word(quint32 value)
{
    return (static_cast<quint64>(value) << CheckBits) | check(value);
}

// Mean brightness of the block's inner half, which coding artefacts at its edges do not reach.
int brightness(const QImage& frame, int x, int size)
{
    const int inset = size / 4;
    int total = 0;
    int count = 0;
    for (int y = inset; y < size - inset; ++y)
        for (int dx = inset; dx < size - inset; ++dx) {
            // For a 16-pixel block the inset is 4, so the 8x8 pixels in rows and columns 4 to 11
            // are averaged.
            total += qGray(frame.pixel(x + dx, y));
            ++count;
        }
    return count ? total / count : 0;
}

} // namespace

int blockSize(int frameWidth)
{
    return qMax(4, frameWidth / Blocks);
}

void paint(QImage& frame, quint32 ms)
{
    const int size = blockSize(frame.width());
    if (frame.isNull() || frame.width() < size * Blocks || frame.height() < size)
        return;
    const quint64 bits = word(ms);
    QPainter painter(&frame);
    for (int i = 0; i < Blocks; ++i) {
        // Bit 39 fills the leftmost block, so the data's top bit comes first and the check byte
        // takes the last eight blocks.
        const bool one = (bits >> (Blocks - 1 - i)) & 1;
        painter.fillRect(i * size, 0, size, size, one ? Qt::white : Qt::black);
    }
}

std::optional<quint32> read(const QImage& frame)
{
    const int size = blockSize(frame.width());
    if (frame.isNull() || frame.width() < size * Blocks || frame.height() < size)
        return std::nullopt;
    quint64 bits = 0;
    for (int i = 0; i < Blocks; ++i)
        bits = (bits << 1) | (brightness(frame, i * size, size) >= 128 ? 1 : 0);
    const auto value = static_cast<quint32>(bits >> CheckBits);
    if (static_cast<quint8>(bits & 0xFF) != check(value))
        return std::nullopt;
    return value;
}

qint64 ageMs(quint32 stamp, qint64 nowEpochMs)
{
    // Only the low 32 bits of now are compared; the wrapped difference taken as signed crosses the
    // wrap, e.g. stamp 0xFFFFFFF0 and now ending in 0x10 gives 32.
    return static_cast<qint32>(static_cast<quint32>(nowEpochMs) - stamp);
}

} // namespace FrameStamp
