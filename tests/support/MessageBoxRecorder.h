#pragma once

#include "core/MessageBoxes.h"

#include <QList>
#include <QQueue>

#include <functional>

// Records every box instead of showing it, and answers with scripted buttons (OK by default,
// or the first button offered).
class MessageBoxRecorder : public MessageBoxes
{
public:
    struct Box
    {
        QString caption;
        QString text;
        Icon icon;
        Buttons buttons;
    };

    Button show(const QString& caption, const QString& text, Icon icon, Buttons buttons = Ok) override;

    QList<Box> boxes;
    QQueue<Button> answers;
    // Runs while a box is "open", as the events a real box's modal loop handles would.
    std::function<void()> whileOpen;

    QStringList texts() const;
    void clear() { boxes.clear(); }
};
