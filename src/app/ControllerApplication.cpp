#include "app/ControllerApplication.h"

#include "shell/MessageBoxes.h"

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
        if (m_boxes)
            m_boxes->show(MessageBoxes::applicationTitle, QString::fromLocal8Bit(error.what()),
                          MessageBoxes::Icon::Error);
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
