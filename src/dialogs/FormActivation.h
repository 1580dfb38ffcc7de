#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Tells when a window becomes the active window of this program afresh: the first activation
// after it is shown, and a return from another of the program's own windows. Focus coming back
// from a message box or from another program is not a new activation, so a dialog that rebuilds
// itself on activation keeps what the operator was doing across its own warning boxes.
class FormActivation : public QObject
{
public:
    FormActivation(QWidget& window, std::function<void()> onActivate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    std::function<void()> m_onActivate;
    bool m_pending = false;
};
