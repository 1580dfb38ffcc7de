/*
 * Makes a temporary folder the current directory for the object's lifetime and restores the
 * previous directory in the destructor; write and read resolve names inside that folder.
 */
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

TempWorkDir::TempWorkDir() : m_previous(QDir::currentPath())
{
    QDir::setCurrent(m_dir.path());
}

TempWorkDir::~TempWorkDir()
{
    QDir::setCurrent(m_previous);
}

void TempWorkDir::write(const QString& name, const QByteArray& content, bool raw) const
{
    QFile file(m_dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray bytes = content;
    if (!raw)
        bytes.replace("\n", "\r\n");
    file.write(bytes);
}

QByteArray TempWorkDir::read(const QString& name) const
{
    QFile file(m_dir.filePath(name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
