#pragma once

#include <QFileDevice>
#include <QString>
#include <QStringList>

// The controller's local files: Windows-1252 text, CR LF line ends.

// The text's lines: CR LF, CR or LF end a line; no empty last line for a final line end.
QStringList textLines(const QByteArray& bytes);
// The lines as the file holds them, each followed by CR LF.
QByteArray textBytes(const QStringList& lines);

// Reads the file into its lines (CR LF, CR or LF end a line; no empty last line for a final line
// end). Returns false when the file cannot be opened.
bool readTextLines(const QString& path, QStringList& lines);

// Writes the lines, each followed by CR LF, to a temporary file beside the target and renames it
// over the target only when everything was written, so a failed write leaves the previous file
// whole. A non-empty permissions value is given to the new file. Returns an empty text on
// success, otherwise the reason.
QString writeTextLinesAtomic(const QString& path, const QStringList& lines,
                             QFileDevice::Permissions permissions = QFileDevice::Permissions());
