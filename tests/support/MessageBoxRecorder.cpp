/*
 * Logs each box and runs the whileOpen hook before an answer is picked.
 */
#include "support/MessageBoxRecorder.h"

MessageBoxes::Button MessageBoxRecorder::show(const QString& caption, const QString& text, Icon icon, Buttons buttons)
{
    boxes.append({caption, text, icon, buttons});
    if (whileOpen)
        whileOpen();
    if (!answers.isEmpty())
        return answers.dequeue();
    // Unscripted answers prefer Ok, then Yes, No and Cancel, so a Yes|No box gets Yes.
    for (Button b : {Ok, Yes, No, Cancel})
        if (buttons & b)
            return b;
    return Ok;
}

QStringList MessageBoxRecorder::texts() const
{
    QStringList result;
    for (const Box& box : boxes)
        result << box.text;
    return result;
}
