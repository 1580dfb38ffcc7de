#pragma once

#include <QList>
#include <QString>

// The line numbers of one file read that could not be used, reported in one box however damaged
// the file is.
class BadEntries
{
public:
    static constexpr int named = 5; // line numbers the box names; the count covers the rest

    void add(int lineNumber) { m_lines.append(lineNumber); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    int count() const { return m_lines.size(); }

    // `what` + " at line 3" for one line; `what` + " at lines 3, 4, 9 (3 bad lines)" for several,
    // the first few named and the rest marked with "...".
    QString text(const QString& what) const;

private:
    QList<int> m_lines;
};
