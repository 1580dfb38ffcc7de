#include "motion/HoldButton.h"

#include <QAbstractButton>
#include <QMouseEvent>

void HoldButton::watch(QAbstractButton* button, std::function<void()> down, std::function<void()> up)
{
    if (button)
        button->installEventFilter(new HoldButton(button, std::move(down), std::move(up)));
}

HoldButton::HoldButton(QAbstractButton* button, std::function<void()> down, std::function<void()> up)
    : QObject(button), m_down(std::move(down)), m_up(std::move(up))
{
}

bool HoldButton::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // the second press of a quick double click
        if (m_held || !static_cast<QAbstractButton*>(watched)->isEnabled())
            break;
        m_held = true;
        if (m_down)
            m_down();
        break;
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_held || mouse->buttons() != Qt::NoButton)
            break;
        m_held = false;
        if (m_up)
            m_up();
        break;
    }
    case QEvent::Hide:
    case QEvent::EnabledChange:
        // A button that goes away mid-hold never sees its release: the next press starts afresh.
        m_held = false;
        break;
    default:
        break;
    }
    return false; // the button still shows itself pressed and released
}
