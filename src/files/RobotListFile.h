#pragma once

#include "core/ControllerState.h"
#include "files/BadEntries.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringList>

// The robot list file "velmorabot.ini" and nothing else: its bytes on disk and the robot entries
// they hold. Windows-1252 text with CR LF line ends; a "#LastSelected:" line and one robot a
// line, seven fields separated by ",":
//   description,appName,skypeName,userName,password,cameraMemories,mastMemories
namespace RobotListFile {

struct Content
{
    // The number after the first ":" of the last "#" line (0 for no number), 1 without such a
    // line. Whoever shows the list decides what a number naming no robot selects.
    int lastSelected = 1;
    // The robots the list holds, at most ControllerState::maxBots.
    QList<BotEntry> bots;
    // Robot lines past the last entry, exactly as read, so that no rewrite loses them.
    QStringList unlisted;
    // The lines that name no robot (no ","), numbered among the non-empty lines. Not written.
    BadEntries bad;
};

// Reading. Empty lines are skipped. Fields 1 to 6 each take the text before the next ","
// (empty when none is left); field 7 takes the text after the next "," or, without one, the rest.
Content decode(const QByteArray& bytes);
// False when the file cannot be opened.
bool read(const QString& path, Content& content);

// Writing: the "#LastSelected:" line, the robots, then the unlisted lines, each ending in CR LF.
QByteArray encode(const Content& content);
// Replaces the file only once everything has been written; it holds robot passwords, so only its
// owner may read it. Returns an empty text on success, otherwise the reason.
QString write(const QString& path, const Content& content);

// The file's permissions after a write.
constexpr QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace RobotListFile
