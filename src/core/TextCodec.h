#pragma once

#include <QByteArray>
#include <QString>

// Local files are Windows-1252 text so they move between installations unchanged.
QByteArray toLocal8Bit1252(const QString& text);
QString fromLocal8Bit1252(const QByteArray& bytes);
