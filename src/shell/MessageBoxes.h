#pragma once

#include <QString>

// Every message box of the controller goes through here, so tests can record boxes and answer
// them without a modal loop (tests/support/MessageBoxRecorder).
class MessageBoxes
{
public:
    enum class Icon
    {
        None,
        Information,
        Warning,
        Error,
        Question,
    };

    enum Button
    {
        Ok = 0x1,
        Cancel = 0x2,
        Yes = 0x4,
        No = 0x8,
    };
    using Buttons = int;

    static inline const QString applicationTitle = QStringLiteral("VelmoraBotController");

    virtual ~MessageBoxes() = default;

    // Shows a modal box and returns the button pressed.
    virtual Button show(const QString& caption, const QString& text, Icon icon, Buttons buttons = Ok) = 0;

    // The plain notice box: the application title as caption, no icon, OK only.
    void information(const QString& text) { show(applicationTitle, text, Icon::None, Ok); }
};
