/*
 * Builds one report line from the stored line numbers: a single line is named alone, otherwise up
 * to `named` numbers followed by the total.
 */
#include "files/BadEntries.h"

#include <QStringList>

QString BadEntries::text(const QString& what) const
{
    if (m_lines.size() == 1)
        return what + QStringLiteral(" at line ") + QString::number(m_lines.first());
    QStringList numbers;
    for (int i = 0; i < m_lines.size() && i < named; ++i)
        numbers << QString::number(m_lines.at(i));
    // Example: seven bad lines give "3, 4, 9, 12, 15, ... (7 bad lines)".
    if (m_lines.size() > named)
        numbers << QStringLiteral("...");
    return what + QStringLiteral(" at lines ") + numbers.join(QStringLiteral(", ")) +
           QStringLiteral(" (%1 bad lines)").arg(m_lines.size());
}
