/*
 * Appends one line per call to the log at m_path: the clock's time to the millisecond, " : ", the
 * text and CR LF, encoded with toLocal8Bit1252.
 */
#include "shell/LogFile.h"

#include "shell/Clock.h"
#include "shell/TextCodec.h"

#include <QFile>

LogFile::LogFile(const Clock& clock, QString path) : m_clock(clock), m_path(std::move(path)) {}

void LogFile::writelogfile(const QString& text) const
{
    QFile file(m_path);
    // The file is reopened for each line. If it cannot be opened, the line is dropped without any
    // report.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = m_clock.now().toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(" : ") + text +
                         QStringLiteral("\r\n");
    file.write(toLocal8Bit1252(line));
}
