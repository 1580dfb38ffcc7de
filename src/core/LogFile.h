#pragma once

#include <QString>

class Clock;

// The log "log.txt" in the current directory: "hh:mm:ss.zzz : text" lines, CR LF.
class LogFile
{
public:
    explicit LogFile(const Clock& clock, QString path = QStringLiteral("log.txt"));

    // Appends one line: control characters escaped, a long text cut (the cut says so). A log that
    // cannot be written drops the line.
    void writelogfile(const QString& text) const;

private:
    const Clock& m_clock;
    QString m_path;
};
