#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder that is the current directory while the object lives, since the
// controller's files live in the current directory.
class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();

    QString path() const { return m_dir.path(); }
    // Writes a file of this folder, converting "\n" to CR LF unless raw.
    void write(const QString& name, const QByteArray& content, bool raw = false) const;
    QByteArray read(const QString& name) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
