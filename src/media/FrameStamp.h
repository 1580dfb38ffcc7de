#pragma once

#include <QImage>

#include <optional>

// A capture time written into a video frame as a row of black and white blocks along its top
// edge, so that it survives lossy coding and can be read back from the picture on the far side.
// 32 bits of milliseconds (the low half of the epoch time) and an 8-bit check, most significant
// bit first.
namespace FrameStamp {

constexpr int DataBits = 32;
constexpr int CheckBits = 8;
constexpr int Blocks = DataBits + CheckBits;

// Side of one block for a frame of that width (at least 4 pixels; the row needs a frame of at
// least Blocks x 4 pixels).
int blockSize(int frameWidth);
// Writes the stamp over the top rows of the frame.
void paint(QImage& frame, quint32 ms);
// Reads a stamp; nothing when the frame carries none or the check does not match.
std::optional<quint32> read(const QImage& frame);
// Milliseconds from a stamp to now, across the wrap of the 32-bit clock.
qint64 ageMs(quint32 stamp, qint64 nowEpochMs);

} // namespace FrameStamp
