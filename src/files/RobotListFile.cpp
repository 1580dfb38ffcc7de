/*
 * Converts between velmorabot.ini's bytes and RobotListFile::Content. parse turns lines into the
 * selection number, the robot entries, the overflow lines and the bad line numbers; lines turns a
 * Content back into file lines. TextFile handles the encoding and line ends, and write uses its
 * atomic replace with owner-only permissions.
 */
#include "files/RobotListFile.h"

#include "core/Helpers.h"
#include "files/TextFile.h"

namespace {
const QLatin1Char comma(',');

BotEntry parseBotLine(QString rest)
{
    QString fields[6];
    // A field with no comma left stays empty and leaves rest untouched. Example: "desc,app,sky"
    // gives description "desc", appName "app", the next four fields empty and mastMemories "sky".
    for (QString& field : fields) {
        const int at = rest.indexOf(comma);
        if (at < 0)
            continue;
        field = rest.left(at);
        rest = rest.mid(at + 1);
    }
    const int at = rest.indexOf(comma);
    BotEntry entry;
    entry.description = fields[0];
    entry.appName = fields[1];
    entry.skypeName = fields[2];
    entry.userName = fields[3];
    entry.password = fields[4];
    entry.cameraMemories = fields[5];
    // Once six fields are taken, the text up to the next comma is skipped: "a,b,c,d,e,f,g,h" keeps
    // only "h".
    entry.mastMemories = at < 0 ? rest : rest.mid(at + 1);
    return entry;
}

QString botLine(const BotEntry& bot)
{
    return QStringList{bot.description, bot.appName,        bot.skypeName,  bot.userName,
                       bot.password,    bot.cameraMemories, bot.mastMemories}
        .join(comma);
}

RobotListFile::Content parse(const QStringList& lines)
{
    RobotListFile::Content content;
    int lineNumber = 0;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        // Counted only over non-empty lines, so the reported numbers skip blank lines.
        ++lineNumber;
        if (line.startsWith(QLatin1Char('#'))) {
            // A later '#' line overwrites the value from an earlier one.
            content.lastSelected = strtoint_man(line.mid(line.indexOf(QLatin1Char(':')) + 1));
            continue;
        }
        if (!line.contains(comma)) {
            content.bad.add(lineNumber);
            continue;
        }
        // A file holding more robots than the list can show is not cut short on the next write.
        if (content.bots.size() >= ControllerState::maxBots) {
            content.unlisted << line;
            continue;
        }
        content.bots << parseBotLine(line);
    }
    return content;
}

QStringList lines(const RobotListFile::Content& content)
{
    // The selection line comes first, then the robots, then the kept overflow lines; other '#'
    // lines and bad lines are not written back.
    QStringList result{QStringLiteral("#LastSelected:") + inttostr_man(content.lastSelected)};
    for (const BotEntry& bot : content.bots)
        result << botLine(bot);
    return result + content.unlisted;
}
} // namespace

RobotListFile::Content RobotListFile::decode(const QByteArray& bytes)
{
    return parse(textLines(bytes));
}

bool RobotListFile::read(const QString& path, Content& content)
{
    QStringList text;
    if (!readTextLines(path, text))
        return false;
    content = parse(text);
    return true;
}

QByteArray RobotListFile::encode(const Content& content)
{
    return textBytes(lines(content));
}

QString RobotListFile::write(const QString& path, const Content& content)
{
    return writeTextLinesAtomic(path, lines(content), permissions);
}
