#include "FuzzSupport.h"
#include "protocol/Decode64.h"

#include <QByteArray>

#include <cstring>
#include <vector>

namespace {
// A plain bit-by-bit decoder to compare with.
QByteArray reference(const char* text, size_t length)
{
    QByteArray out;
    quint32 accumulator = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i) {
        const char* at = static_cast<const char*>(std::memchr(Decode64Codec::alphabet, text[i], 64));
        if (!at || text[i] == '\0')
            break;
        accumulator = (accumulator << 6) | quint32(at - Decode64Codec::alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((accumulator >> bits) & 0xff);
        }
    }
    return out;
}
} // namespace

// The first byte sets the buffer's capacity; the rest is the chunk. The bytes must match the
// reference decoder, an overflow must be reported exactly when they do not fit, and nothing may
// be written past the buffer (ASan watches the exact-size heap buffer).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype capacity = data[0] * 32;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const QByteArray expected = reference(text, length);

    std::vector<uchar> buffer(size_t(capacity) + (capacity == 0 ? 1 : 0));
    const qsizetype got = Decode64(text, qsizetype(length), buffer.data(), capacity);
    if (expected.size() > capacity) {
        if (got != Decode64Codec::overflow)
            __builtin_trap();
    } else if (got != expected.size() || std::memcmp(buffer.data(), expected.constData(), size_t(got)) != 0) {
        __builtin_trap();
    }

    // The same chunk as text.
    std::vector<uchar> again(buffer.size());
    const qsizetype gotText = Decode64(QString::fromLatin1(text, int(length)), again.data(), capacity);
    if (gotText != got || (got > 0 && std::memcmp(again.data(), buffer.data(), size_t(got)) != 0))
        __builtin_trap();
    return 0;
}
