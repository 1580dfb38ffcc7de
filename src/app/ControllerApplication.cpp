#include "app/ControllerApplication.h"

#include "shell/MessageBoxes.h"

#include <exception>

ControllerApplication::ControllerApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(MessageBoxes::applicationTitle);
    setApplicationDisplayName(MessageBoxes::applicationTitle);
    setQuitOnLastWindowClosed(true);
}

bool ControllerApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (m_boxes)
            m_boxes->show(MessageBoxes::applicationTitle, QString::fromLocal8Bit(error.what()),
                          MessageBoxes::Icon::Error);
    }
    return false;
}
