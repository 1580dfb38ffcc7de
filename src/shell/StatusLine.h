#pragma once

#include <QString>

class QLabel;
class QTimer;

// The status line of the main window. A transient text is cleared by the shared 5-second timer;
// a kept text is not, but a timer already running still clears it.
class StatusLine
{
public:
    StatusLine(QLabel& label, QTimer& statusBarTimer);

    void statusBarDisplay(const QString& text, bool transient);
    void statusBarTimerTimer();
    // Sets the label directly: no shortening, no timer.
    void setCaption(const QString& text);
    QString caption() const;

private:
    QLabel& m_label;
    QTimer& m_timer;
};
