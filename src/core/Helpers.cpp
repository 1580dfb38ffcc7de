/*
 * Stand-alone conversions between numbers and text, plus path, time and case-insensitive
 * comparison helpers; the functions share no state.
 */
#include "core/Helpers.h"

#include <QStandardPaths>

#include <cfenv>
#include <climits>
#include <cmath>

QString inttostr_man(int value)
{
    return QString::number(value);
}

int strtoint_man(const QString& text)
{
    int i = 0;
    const int n = text.size();
    // Only spaces are skipped, and only in front: a trailing blank is not a digit, so "12 " gives
    // 0.
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // "$1F" and "0x1F" both read as 31; a sign goes before the prefix, as in "-$1F".
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", gives 0.
    if (i >= n)
        return 0;
    long long value = 0;
    for (; i < n; ++i) {
        const ushort c = text[i].unicode();
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return 0; // not a number
        value = value * base + d;
        // Checked after every digit, so value stays far from the long long limit.
        if (value > 0xFFFFFFFFLL)
            return 0; // out of range
    }
    // Hexadecimal texts may give the full 32-bit pattern, as the platform's parse does.
    if (base == 10 && value > (negative ? -static_cast<long long>(INT_MIN) : INT_MAX))
        return 0;
    // Negated as unsigned: "-2147483648" and "-$80000000" must not negate INT_MIN.
    const auto bits = static_cast<unsigned int>(value);
    // "$FFFFFFFF" keeps the pattern 0xFFFFFFFF and casts to -1.
    return static_cast<int>(negative ? 0u - bits : bits);
}

QString StripFilePath(const QString& path)
{
    // lastIndexOf gives -1 when neither separator is found, so the cut starts at 0.
    const int cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(cut + 1);
}

QString SecToTime(int seconds)
{
    // 3725 seconds: 1 hour, 62 - 60 = 2 minutes, 3725 - 3600 - 120 = 5 seconds, giving "01:02:05".
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - 60 * hours;
    const int secs = seconds - 3600 * hours - 60 * minutes;
    return QString::asprintf("%.2d:%.2d:%.2d", hours, minutes, secs);
}

QString GetPicturesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

void ExecAndWait(const QString&, const QString&) {}

int roundEven(double value)
{
    // 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value)); // default rounding mode: halves to even
}

bool SameTextAscii(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    const auto fold = [](QChar c) {
        const ushort u = c.unicode();
        // Non-ASCII letters are compared as they are.
        return (u >= 'a' && u <= 'z') ? ushort(u - 'a' + 'A') : u;
    };
    for (int i = 0; i < a.size(); ++i)
        if (fold(a.at(i)) != fold(b.at(i)))
            return false;
    return true;
}
