/*
 * Builds a 256-entry lookup table from the alphabet once, at compile time, and runs both entry
 * points through one template, so 8-bit and UTF-16 text decode alike. A fast loop turns whole
 * four-character groups into three bytes each, and a bit accumulator handles the rest.
 */
#include "protocol/Decode64.h"

#include <array>
#include <type_traits>

namespace {

// Every alphabet value is below 64, so this marker alone sets bit 0x80, and one bit test finds any
// foreign character.
constexpr quint8 foreign = 0xFF;

constexpr std::array<quint8, 256> makeTable()
{
    std::array<quint8, 256> table{};
    for (auto& value : table)
        value = foreign;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(Decode64Codec::alphabet[i])] = static_cast<quint8>(i);
    return table;
}

constexpr std::array<quint8, 256> table = makeTable();

// Characters beyond the table (UTF-16 above 255) are foreign like every unlisted byte.
template <typename Char> inline quint32 valueOf(Char c)
{
    using Unsigned = std::make_unsigned_t<Char>;
    const auto code = static_cast<Unsigned>(c);
    if constexpr (sizeof(Char) > 1) {
        if (code > 0xFF)
            return foreign;
    }
    return table[code];
}

// Whole groups of four characters give three bytes each without the bit counter; the tail and a
// group with a foreign character go through the general accumulator.
template <typename Char> qsizetype decode(const Char* in, qsizetype length, uchar* out, qsizetype capacity)
{
    qsizetype i = 0;
    qsizetype n = 0;
    // The capacity test keeps all three writes inside the buffer; near its end the accumulator
    // loop takes over and reports overflow exactly.
    while (i + 4 <= length && n + 3 <= capacity) {
        const quint32 a = valueOf(in[i]);
        const quint32 b = valueOf(in[i + 1]);
        const quint32 c = valueOf(in[i + 2]);
        const quint32 d = valueOf(in[i + 3]);
        if ((a | b | c | d) & 0x80)
            break;
        const quint32 bits = (a << 18) | (b << 12) | (c << 6) | d;
        out[n] = static_cast<uchar>(bits >> 16);
        out[n + 1] = static_cast<uchar>(bits >> 8);
        out[n + 2] = static_cast<uchar>(bits);
        i += 4;
        n += 3;
    }
    quint32 accumulator = 0;
    int bitCount = 0;
    for (; i < length; ++i) {
        const quint32 value = valueOf(in[i]);
        if (value & 0x80)
            break;
        accumulator = (accumulator << 6) | value;
        bitCount += 6;
        if (bitCount >= 8) {
            if (n == capacity)
                return Decode64Codec::overflow;
            bitCount -= 8;
            out[n++] = static_cast<uchar>(accumulator >> bitCount);
            // Only the unread bits stay, so the shifts never outgrow 32 bits. For example, "0A"
            // (0, 10) gives 12 bits: byte 10>>4 = 0, then 4 bits remain and are dropped.
            accumulator &= (1u << bitCount) - 1;
        }
    }
    return n;
}

} // namespace

qsizetype Decode64(QStringView text, uchar* buffer, qsizetype capacity)
{
    return decode(text.utf16(), text.size(), buffer, capacity);
}

qsizetype Decode64(const char* text, qsizetype length, uchar* buffer, qsizetype capacity)
{
    return decode(text, length, buffer, capacity);
}
