/*
 * Splits a delimited list into items, where a quoted item may hold blanks and doubled quotes. It
 * reads only up to the first code 0.
 */
#include "dialogs/SplitRule.h"

namespace {

// Code 0 ends the text, as it does for the robot software's own reader.
bool isBlankOrControl(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QStringList splitRule(const QString& text, QChar delimiter)
{
    const QChar quote = QLatin1Char('"');
    int end = text.indexOf(QChar(0));
    if (end < 0)
        end = text.size();

    QStringList items;
    int p = 0;
    auto skipBlanks = [&] {
        while (p < end && isBlankOrControl(text.at(p)))
            ++p;
    };

    skipBlanks();
    while (p < end) {
        QString item;
        // A quoted item runs to its closing quote, and "" inside it stands for one quote. An
        // unclosed quote takes the rest of the text.
        if (text.at(p) == quote) {
            ++p;
            while (p < end) {
                if (text.at(p) == quote) {
                    if (p + 1 < end && text.at(p + 1) == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p; // closing quote
                    break;
                }
                item += text.at(p++);
            }
        } else {
            const int start = p;
            // An unquoted item stops at the delimiter or at any character of code 32 or below.
            while (p < end && text.at(p).unicode() > 32 && text.at(p) != delimiter)
                ++p;
            item = text.mid(start, p - start);
        }
        items << item;
        skipBlanks();
        if (p < end && text.at(p) == delimiter) {
            // A delimiter at the very end adds an empty last item: "a,b," gives a, b and an empty
            // string.
            if (p + 1 >= end)
                items << QString();
            ++p;
            skipBlanks();
        }
    }
    return items;
}

} // namespace

QStringList dialogsplit::splitList(const QString& text, QChar delimiter)
{
    return splitRule(text, delimiter);
}
