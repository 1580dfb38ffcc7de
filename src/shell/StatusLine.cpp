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
    const bool cut = text.size() > longest;
    m_label.setText(cut ? text.left(longest) + QStringLiteral("..") : text);
    // What the cut leaves out (where a picture was saved, say) stays one hover away. Escaped, so
    // that the tip shows the text as it is and never as markup.
    m_label.setToolTip(cut ? QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>") : QString());
    // A running timer is not restarted: the first transient text sets when the line clears.
    if (transient && !m_timer.isActive())
        m_timer.start();
}

void StatusLine::statusBarTimerTimer()
{
    m_label.clear();
    m_label.setToolTip(QString());
    m_timer.stop();
}

void StatusLine::setCaption(const QString& text)
{
    m_label.setText(text);
    m_label.setToolTip(QString());
}

QString StatusLine::caption() const
{
    return m_label.text();
}
