#include "shell/StatusLine.h"

#include <QLabel>
#include <QTimer>

StatusLine::StatusLine(QLabel& label, QTimer& statusBarTimer) : m_label(label), m_timer(statusBarTimer)
{
    // Robot and operator texts are shown as they are, never read as markup.
    m_label.setTextFormat(Qt::PlainText);
}

void StatusLine::statusBarDisplay(const QString& text, bool transient)
{
    constexpr int longest = 60;
    m_label.setText(text.size() > longest ? text.left(longest) + QStringLiteral("..") : text);
    // A running timer is not restarted: the first transient text sets when the line clears.
    if (transient && !m_timer.isActive())
        m_timer.start();
}

void StatusLine::statusBarTimerTimer()
{
    m_label.clear();
    m_timer.stop();
}

void StatusLine::setCaption(const QString& text)
{
    m_label.setText(text);
}

QString StatusLine::caption() const
{
    return m_label.text();
}
