#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Local copy of the controller's delimited-list rule for the security and e-mail dialogs, kept in
// its own namespace until the shared protocol/ListSplit.h is available; replace calls with
// splitList() from there.
namespace dialogsplit {
// Items end at the delimiter or at a blank/control character; quoted items keep their blanks.
QStringList splitList(const QString& text, QChar delimiter);
} // namespace dialogsplit
