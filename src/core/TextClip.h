#pragma once

#include <QString>

// Texts from the robot can be of any length. What is shown or logged of one is cut to a
// readable length, and the cut says so, with the length of the whole text. maxLines < 0: any
// number of lines.
QString clipText(const QString& text, int maxChars, int maxLines = -1);
