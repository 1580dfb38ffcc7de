#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;

// Turns the mouse presses and releases on a button into the start and the end of one hold, for
// buttons that recall on a click and store on a long hold. Any mouse button counts; the hold
// starts with the first one to go down and ends with the last one to come up. Sliding off the
// button and back while holding neither ends the hold nor starts another (a plain button's
// pressed and released signals would do both).
class HoldButton : public QObject
{
    Q_OBJECT

public:
    // Watches `button` and calls `down` and `up`; the watcher is a child of `button`.
    static void watch(QAbstractButton* button, std::function<void()> down, std::function<void()> up);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HoldButton(QAbstractButton* button, std::function<void()> down, std::function<void()> up);

    std::function<void()> m_down;
    std::function<void()> m_up;
    bool m_held = false;
};
