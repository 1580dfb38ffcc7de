#include "core/LogFile.h"

#include "core/TextClip.h"
#include "core/Clock.h"
#include "core/TextCodec.h"

#include <QFile>

namespace {

// Much of what is logged comes from the robot: one entry stays one line of bounded length.
constexpr int longestEntry = 2000;

// Line breaks and other control characters would let a text forge log lines; they are written
// as escapes instead ("\r", "\n", "\t", "\x1b", "\u2028").
QString escapeControls(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\r')
            escaped += QLatin1String("\\r");
        else if (u == '\n')
            escaped += QLatin1String("\\n");
        else if (u == '\t')
            escaped += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7F)
            escaped += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if ((u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            escaped += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

LogFile::LogFile(const Clock& clock, QString path) : m_clock(clock), m_path(std::move(path)) {}

void LogFile::writelogfile(const QString& text) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = m_clock.now().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(" : ") +
                         escapeControls(clipText(text, longestEntry)) + QStringLiteral("\r\n");
    file.write(toLocal8Bit1252(line));
}
