/*
 * Converts between QString and Windows-1252 bytes through one codec, looked up once and then kept.
 */
#include "core/TextCodec.h"

#include <QTextCodec>

namespace {
QTextCodec* codec()
{
    static QTextCodec* const c = QTextCodec::codecForName("Windows-1252");
    return c;
}
} // namespace

QByteArray toLocal8Bit1252(const QString& text)
{
    return codec()->fromUnicode(text);
}

QString fromLocal8Bit1252(const QByteArray& bytes)
{
    return codec()->toUnicode(bytes);
}
