#pragma once

#include "protocol/Decode64.h"

#include <QByteArray>

// The robot's side of the snapshot chunk encoding, written out plainly for tests: 6 bits per
// character, most significant first, no fill.
inline QByteArray encodeChunk(const QByteArray& bytes)
{
    QByteArray text;
    quint32 accumulator = 0;
    int bits = 0;
    for (const char byte : bytes) {
        accumulator = (accumulator << 8) | quint8(byte);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += Decode64Codec::alphabet[(accumulator >> bits) & 63];
        }
    }
    if (bits > 0)
        text += Decode64Codec::alphabet[(accumulator << (6 - bits)) & 63];
    return text;
}
