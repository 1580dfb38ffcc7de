#include "files/TextFile.h"

#include "core/TextCodec.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

QStringList textLines(const QByteArray& bytes)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = fromLocal8Bit1252(bytes).split(lineEnd);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray textBytes(const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += toLocal8Bit1252(line);
        bytes += "\r\n";
    }
    return bytes;
}

bool readTextLines(const QString& path, QStringList& lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    lines = textLines(file.readAll());
    return true;
}

QString writeTextLinesAtomic(const QString& path, const QStringList& lines, QFileDevice::Permissions permissions)
{
    const QByteArray bytes = textBytes(lines);
    QSaveFile file(path);
    // Never fall back to writing the target in place: that could leave it cut short.
    file.setDirectWriteFallback(false);
    // Unbuffered, so that a short write shows in write()'s result: a buffered QSaveFile can
    // commit a file cut short without reporting it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (permissions != QFileDevice::Permissions() && !file.setPermissions(permissions)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QStringLiteral("the disk refused part of the data");
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
