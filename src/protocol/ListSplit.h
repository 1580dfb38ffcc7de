#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Splits a robot list message at `delimiter` the way the robot's lists are meant to be read
// (the classic delimited-text rule, not QString::split):
//  - characters 1..32 before the first item are skipped;
//  - an item that starts with '"' runs to the closing '"', quotes removed, "" inside stands for ";
//    without a closing quote it runs to the end of the text;
//  - any other item ends at the delimiter, at a blank or control character, or at the end;
//  - after an item, blanks and control characters are skipped; a delimiter there is consumed
//    together with the blanks and control characters after it;
//  - two delimiters in a row give an empty item; a delimiter that is the very last character
//    gives one empty last item ("a:" -> a, "" but "a: " -> a);
//  - a NUL character ends the text.
// So "a b:c" gives a, b, c: a blank can never be part of an unquoted item.
QStringList splitList(const QString& text, QChar delimiter);
