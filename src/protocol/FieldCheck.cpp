#include "protocol/FieldCheck.h"

namespace FieldCheck {

QChar firstRefused(const QString& text, QLatin1String delimiters, Carrier carrier)
{
    for (const QChar c : text) {
        if (QLatin1String(delimiters).contains(c))
            return c;
        // The list-splitting rule ends an item at codes 1 to 32 and unquotes an item that starts
        // with a double quote; NUL cannot travel at all.
        if (carrier == Carrier::ListItem && (c.unicode() <= 32 || c == QLatin1Char('"')))
            return c;
    }
    return QChar();
}

QString refusalText(const QString& field, QChar refused)
{
    QString what;
    if (refused == QLatin1Char(' '))
        what = QStringLiteral("a blank");
    else if (refused.unicode() < 32)
        what = QStringLiteral("a control character or line break");
    else if (refused == QLatin1Char('"'))
        what = QStringLiteral("a double quote (\")");
    else
        what = QLatin1Char('"') + refused + QLatin1Char('"');
    return QStringLiteral("The %1 cannot contain %2.\r\nCorrect it and try again.").arg(field, what);
}

} // namespace FieldCheck
