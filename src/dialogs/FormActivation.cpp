/*
 * Watches one window's show, hide and activation events and calls the given function on an
 * activation that counts as fresh. m_pending is set when the window is shown. It is also set when
 * it loses activation to another window of the program that is not a message box. The next
 * activation consumes it.
 */
#include "dialogs/FormActivation.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

FormActivation::FormActivation(QWidget& window, std::function<void()> onActivate)
    : QObject(&window), m_window(window), m_onActivate(std::move(onActivate))
{
    window.installEventFilter(this);
}

bool FormActivation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        m_pending = true;
        break;
    case QEvent::Hide:
        m_pending = false;
        break;
    case QEvent::WindowDeactivate: {
        // The new active window is already set when the old one hears of the change.
        const QWidget* next = QApplication::activeWindow();
        m_pending = next && next != &m_window && !qobject_cast<const QMessageBox*>(next);
        break;
    }
    case QEvent::WindowActivate:
        if (m_pending) {
            m_pending = false;
            m_onActivate();
        }
        break;
    default:
        break;
    }
    return false;
}
