#pragma once

#include "shell/MessageBoxes.h"

#include <QList>
#include <QQueue>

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

    QStringList texts() const;
    void clear() { boxes.clear(); }
};
