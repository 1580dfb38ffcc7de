/*
 * Cuts a text to a character limit and an optional line limit, and appends a note giving the full
 * length.
 */
#include "core/TextClip.h"

QString clipText(const QString& text, int maxChars, int maxLines)
{
    int cut = qMin(text.size(), qMax(0, maxChars));
    if (maxLines >= 0) {
        int lines = 1;
        for (int i = 0; i < cut; ++i) {
            if (text.at(i) == QLatin1Char('\n') && ++lines > maxLines) {
                // With maxLines 2, "a\r\nb\r\nc" passes its third line at the newline at index 5.
                // The \r before it moves the cut to 4, which keeps "a\r\nb".
                cut = i > 0 && text.at(i - 1) == QLatin1Char('\r') ? i - 1 : i;
                break;
            }
        }
    }
    if (cut >= text.size())
        return text;
    // Never leave half of a surrogate pair before the note.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral(" [... cut here: %1 characters in all]").arg(text.size());
}
