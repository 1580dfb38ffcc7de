/*
 * Walks the UTF-16 data once with a cursor p. Each pass of the outer loop reads one quoted or
 * unquoted item, then consumes the blanks, at most one delimiter and the blanks after it; an empty
 * last item is added only at 511.
 */
#include "protocol/ListSplit.h"

namespace {

constexpr char16_t quoteChar = u'"';

// Blank or control character (codes 1..32); code 0 is the end of the text.
bool isBlank(char16_t c)
{
    return c >= 1 && c <= 32;
}

} // namespace

QStringList splitList(const QString& text, QChar delimiter)
{
    QStringList items;
    const char16_t* const data = reinterpret_cast<const char16_t*>(text.constData());
    int size = text.size();
    for (int i = 0; i < size; ++i) {
        if (data[i] == 0) {
            size = i; // a NUL ends the text, as it always has for these lists
            break;
        }
    }
    const char16_t delim = delimiter.unicode();

    int p = 0;
    while (p < size && isBlank(data[p]))
        ++p;

    while (p < size) {
        QString item;
        if (data[p] == quoteChar) {
            ++p;
            while (p < size) {
                if (data[p] == quoteChar) {
                    // A doubled quote inside a quoted item stands for one quote, so "a""b" gives
                    // a"b.
                    if (p + 1 < size && data[p + 1] == quoteChar) {
                        item += QChar(quoteChar);
                        p += 2;
                        continue;
                    }
                    ++p; // past the closing quote
                    break;
                }
                item += QChar(data[p]);
                ++p;
            }
        } else {
            const int start = p;
            // Stops at codes up to 32 as well as at the delimiter. An item that starts at a
            // delimiter is empty, so "a::b" gives a, "", b.
            while (p < size && data[p] > 32 && data[p] != delim)
                ++p;
            item = QString(reinterpret_cast<const QChar*>(data + start), p - start);
        }
        items.append(item);

        while (p < size && isBlank(data[p]))
            ++p;
        if (p < size && data[p] == delim) {
            // Only a delimiter that is the very last character adds an empty item. In "a: " the
            // blank after it is skipped and the loop ends with no further item.
            if (p + 1 == size)
                items.append(QString());
            do {
                ++p;
            } while (p < size && isBlank(data[p]));
        }
    }
    return items;
}
