#pragma once

#include <QApplication>

class MessageBoxes;

// The application with the general error handler: an exception that escapes an event handler is
// shown in a box with its message, and the event loop goes on.
class ControllerApplication : public QApplication
{
public:
    ControllerApplication(int& argc, char** argv);

    void setMessageBoxes(MessageBoxes* boxes) { m_boxes = boxes; }
    bool notify(QObject* receiver, QEvent* event) override;

    // Ends the program: leaves the event loop, or the process when no loop runs yet.
    static void exitProgram(int code);

private:
    MessageBoxes* m_boxes = nullptr;
};
