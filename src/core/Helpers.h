#pragma once

#include <QString>

// Small conversions used all over the controller.
QString inttostr_man(int value);
// Lenient integer parse: leading blanks, a sign, decimal digits or "$"/"0x" hexadecimal.
// Never throws; text that is not a number gives 0.
int strtoint_man(const QString& text);
// The text after the last "\" or "/", or the whole text when there is none.
QString StripFilePath(const QString& path);
// "hh:mm:ss", hours not wrapped at 24.
QString SecToTime(int seconds);
// The current user's pictures folder.
QString GetPicturesFolder();
// Starting helper programs is not needed on this platform.
void ExecAndWait(const QString& executeFile, const QString& paramString);
// Equal texts when letter case is ignored for a-z only, the way the robot compares names and keys.
bool SameTextAscii(const QString& a, const QString& b);
// Round to nearest, halves to even.
int roundEven(double value);
