#pragma once

#include <QStringView>
#include <QtGlobal>

// Snapshot chunks travel in a 64-character encoding that packs bits like Base64 but with its own
// alphabet ("0".."9", "A".."Z", "a".."z", "+", "/": "0" is 0, "A" is 10, "a" is 36) and no fill
// character, so a standard Base64 decoder gives wrong bytes.
namespace Decode64Codec {

inline constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

// The decoded text does not fit the buffer.
inline constexpr qsizetype overflow = -1;

} // namespace Decode64Codec

// Decodes one chunk into buffer[0 .. capacity) and returns the number of bytes, or
// Decode64Codec::overflow when the chunk decodes to more than capacity bytes (nothing is written
// past the buffer). Decoding stops at the first character outside the alphabet; the bytes before it
// stand. Bits left over at the end (fewer than 8) are dropped.
qsizetype Decode64(QStringView text, uchar* buffer, qsizetype capacity);
qsizetype Decode64(const char* text, qsizetype length, uchar* buffer, qsizetype capacity);
