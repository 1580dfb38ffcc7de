#include "app/ControllerApplication.h"

#include "core/MessageBoxes.h"

#include <QThread>

#include <cstdlib>
#include <exception>

ControllerApplication::ControllerApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(MessageBoxes::applicationTitle);
    // No display name: Qt would append it to every window title, which are the captions alone.
    setQuitOnLastWindowClosed(true);
}

bool ControllerApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        // Failures a robot text leads to can repeat while the box is open, in its modal loop: one
        // such box at a time, never one inside another.
        if (m_boxes)
            m_boxes->showOnce(QStringLiteral("general error"), MessageBoxes::applicationTitle,
                              QString::fromLocal8Bit(error.what()), MessageBoxes::Icon::Error);
    }
    return false;
}

void ControllerApplication::exitProgram(int code)
{
    if (QCoreApplication::instance() && QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(code);
    else
        std::exit(code);
}
