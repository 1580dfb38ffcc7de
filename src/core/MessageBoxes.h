#pragma once

#include <QSet>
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

    // A box's modal loop goes on handling robot texts, so a text that opens a box could open the
    // next one inside it, without limit. Here at most one box of each kind is open: while one is,
    // another of its kind is not shown and this returns false.
    bool showOnce(const QString& kind, const QString& caption, const QString& text, Icon icon, Buttons buttons = Ok)
    {
        if (m_openKinds.contains(kind))
            return false;
        m_openKinds.insert(kind);
        struct Close
        {
            QSet<QString>& open;
            const QString& kind;
            ~Close() { open.remove(kind); }
        } close{m_openKinds, kind};
        show(caption, text, icon, buttons);
        return true;
    }
    bool isOpen(const QString& kind) const { return m_openKinds.contains(kind); }

private:
    QSet<QString> m_openKinds;
};
