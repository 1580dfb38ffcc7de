#pragma once

#include <QChar>
#include <QLatin1String>
#include <QString>

// Fields typed by the operator go into robot messages that have no escaping: a delimiter inside a
// field would split it, and in a list the robot sends back a blank, a control character or a
// double quote ends or reshapes the item. Such characters are refused before anything is sent.
namespace FieldCheck {

// How a field travels.
enum class Carrier
{
    Plain,   // only the message's delimiters are a problem
    ListItem // it also comes back as an item of a list the controller splits
};

// The first character of text that the message cannot carry, or a null QChar when there is none.
QChar firstRefused(const QString& text, QLatin1String delimiters, Carrier carrier);

// Box text naming the field and the character, e.g. The Password cannot contain ":".
QString refusalText(const QString& field, QChar refused);

} // namespace FieldCheck
