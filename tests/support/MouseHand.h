#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// Presses, drags and releases mouse buttons on one widget, with the held buttons reported as the
// system reports them. The events go straight to the widget (through its event filters), so the
// widget need not be shown.
class MouseHand
{
public:
    explicit MouseHand(QWidget& widget) : m_widget(widget), m_at(widget.rect().center()) {}

    void press(Qt::MouseButton button = Qt::LeftButton) { send(QEvent::MouseButtonPress, button, m_held | button); }
    // The second press of a quick double click.
    void doubleClick(Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonDblClick, button, m_held | button);
    }
    void release(Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonRelease, button, m_held & ~button);
    }
    void click(Qt::MouseButton button = Qt::LeftButton)
    {
        press(button);
        release(button);
    }
    // Drags off the widget, or back onto it.
    void slideOff() { moveTo(QPoint(-40, -40)); }
    void slideBack() { moveTo(m_widget.rect().center()); }

private:
    void moveTo(const QPoint& at)
    {
        m_at = at;
        send(QEvent::MouseMove, Qt::NoButton, m_held);
    }
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held)
    {
        m_held = held;
        QMouseEvent event(type, m_at, m_widget.mapToGlobal(m_at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&m_widget, &event);
    }

    QWidget& m_widget;
    QPoint m_at;
    Qt::MouseButtons m_held;
};
