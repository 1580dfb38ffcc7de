#include "files/RobotList.h"

#include "files/BadEntries.h"
#include "files/TextFile.h"
#include "files/addBot.h"
#include "link/OperatorWords.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/MessageBoxes.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

namespace {
const QLatin1Char comma(',');

// Splits a robot line into its seven fields. Fields 1 to 6 each take the text before the next ","
// (empty when none is left); field 7 takes the text after the next "," or, without one, the rest.
BotEntry parseBotLine(QString rest)
{
    QString fields[6];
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
    entry.mastMemories = at < 0 ? rest : rest.mid(at + 1);
    return entry;
}

QString botLine(const BotEntry& bot, bool withCredentials)
{
    return QStringList{bot.description,
                       bot.appName,
                       bot.skypeName,
                       withCredentials ? bot.userName : QString(),
                       withCredentials ? bot.password : QString(),
                       bot.cameraMemories,
                       bot.mastMemories}
        .join(comma);
}
} // namespace

RobotList::RobotList(ControllerState& state, MessageBoxes& boxes, Widgets widgets, ProgramExit exit, QString path,
                     QObject* parent)
    : QObject(parent), m_state(state), m_boxes(boxes), m_w(widgets), m_exit(std::move(exit)), m_path(std::move(path))
{
}

bool RobotList::loadVelmorabot()
{
    return load(false);
}

bool RobotList::load(bool afterWrite)
{
    m_state.botCount = 0;
    QStringList lines;
    if (!readTextLines(m_path, lines)) {
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("velmorabot.ini file not found\r\nCheck to see Settings.ini exists and try again"),
                     MessageBoxes::Icon::None);
        // At start the caller ends the program; after a write nobody else would.
        if (afterWrite && m_exit)
            m_exit(1);
        return false;
    }

    m_w.ListBox1->clear();
    m_state.lastSelected = 1;
    m_unlisted.clear();
    int lineNumber = 0;
    BadEntries bad;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        ++lineNumber;
        if (line.startsWith(QLatin1Char('#'))) {
            m_state.lastSelected = strtoint_man(line.mid(line.indexOf(QLatin1Char(':')) + 1));
            continue;
        }
        if (!line.contains(comma)) {
            bad.add(lineNumber);
            continue;
        }
        if (m_state.botCount >= ControllerState::maxBots) {
            m_unlisted << line;
            continue;
        }
        BotEntry& bot = m_state.botList[m_state.botCount];
        bot = parseBotLine(line);
        m_w.ListBox1->addItem(bot.description);
        ++m_state.botCount;
    }
    if (!bad.isEmpty())
        m_boxes.information(bad.text(QStringLiteral("Bad Entry in botlist file")));
    // Said once, at the first read: every rewrite keeps these lines, so each re-read finds them.
    if (!m_unlisted.isEmpty() && !afterWrite)
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("velmorabot.ini lists more than %1 VelmoraBots; only the first %1 are shown.\r\n"
                                    "The others stay in the file unchanged.")
                         .arg(ControllerState::maxBots),
                     MessageBoxes::Icon::Warning);

    // Anything that does not name a robot of the list (also 0 for a value that is no number)
    // selects the first one.
    if (m_state.lastSelected > m_state.botCount || m_state.lastSelected < 1)
        m_state.lastSelected = 1;

    if (m_state.botCount > 0) {
        const int sel = m_state.lastSelected - 1;
        m_w.ListBox1->setCurrentRow(sel);
        const BotEntry& bot = m_state.botList[sel];
        if (bot.userName.size() >= 2) {
            m_w.UserName->setText(bot.userName);
            m_w.PassWord->setText(bot.password);
            m_w.CheckBox1->setChecked(true);
            CheckBox1Click();
        }
    }
    return true;
}

void RobotList::reloadBotFile(int i)
{
    const int sel = m_state.lastSelected - 1;
    if (sel >= 0 && sel < ControllerState::maxBots) {
        BotEntry& selected = m_state.botList[sel];
        if (m_state.cameraMemoryChanged != 0) {
            QStringList numbers;
            for (const CameraPosition& memory : m_state.cameraMemory)
                numbers << inttostr_man(memory.tilt) << inttostr_man(memory.pan);
            selected.cameraMemories = numbers.join(QLatin1Char(':'));
        }
        if (m_state.mastMemoryChanged != 0) {
            QStringList numbers;
            for (int memory : m_state.mastMemory)
                numbers << inttostr_man(memory);
            selected.mastMemories = numbers.join(QLatin1Char(':'));
        }
    }

    if (m_state.lastSelected > m_state.botCount)
        m_state.lastSelected = 1;
    QStringList lines{QStringLiteral("#LastSelected:") + inttostr_man(m_state.lastSelected)};
    const int count = m_state.botCount;
    for (int j = 0; j < count; ++j) {
        if (i >= 0) {
            if (j == i) {
                --m_state.botCount;
                continue;
            }
            lines << botLine(m_state.botList[j], true);
        } else {
            lines << botLine(m_state.botList[j], m_state.rememberMe || j != sel);
        }
    }
    // Robots the list cannot show are kept as they were; after a deletion the first of them
    // moves up into the list.
    lines << m_unlisted;

    // The file holds robot passwords: only its owner may read it.
    const QString failure = writeTextLinesAtomic(m_path, lines, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!failure.isEmpty())
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("The VelmoraBot list could not be saved to velmorabot.ini (%1).\r\n"
                                    "The list stays as it was before this change.")
                         .arg(failure),
                     MessageBoxes::Icon::Error);
    // Reading back makes the table and the list box show exactly what the file holds.
    load(true);
}

void RobotList::addBotNameClick()
{
    if (m_state.botCount >= ControllerState::maxBots) {
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("The VelmoraBot list is full (%1 VelmoraBots).\r\n"
                                    "Delete a VelmoraBot before adding another.")
                         .arg(ControllerState::maxBots),
                     MessageBoxes::Icon::Warning);
        return;
    }
    if (!m_addDialog || !m_addDialog->callDialog())
        return;
    const QString description = m_addDialog->description();
    const QString skypeName = m_addDialog->skypeName();
    const QString appName = m_addDialog->appName();
    // The dialog refuses these already; a robot line must never be split by them.
    if (TOKHelpBottomDlg::breaksListFormat(description) || TOKHelpBottomDlg::breaksListFormat(skypeName) ||
        TOKHelpBottomDlg::breaksListFormat(appName))
        return;
    // A box may have run a nested loop meanwhile; check the room again.
    if (m_state.botCount >= ControllerState::maxBots)
        return;

    BotEntry& bot = m_state.botList[m_state.botCount];
    bot = BotEntry{};
    bot.description = description;
    bot.appName = appName;
    bot.skypeName = skypeName;
    bot.cameraMemories = QStringLiteral("30:30:30:30:30:30");
    bot.mastMemories = QStringLiteral("0:0:0");
    ++m_state.botCount;
    reloadBotFile(-1);
}

void RobotList::delBotClick()
{
    QListWidget* list = m_w.ListBox1;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->isSelected()) {
            delete list->takeItem(row);
            reloadBotFile(row);
            return;
        }
    }
}

void RobotList::showBotInfo()
{
    QListWidget* list = m_w.ListBox1;
    for (int row = 0; row < list->count() && row < m_state.botCount; ++row) {
        if (list->item(row)->isSelected()) {
            const BotEntry& bot = m_state.botList[row];
            m_boxes.information(QStringLiteral("Description      : ") + bot.description + QStringLiteral("\r\n") +
                                QLatin1String(OperatorWords::robotAddressInfo) + bot.skypeName);
            return;
        }
    }
}

void RobotList::botSelectionKeyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit signInRequested();
}

void RobotList::UserNameClick()
{
    if (m_w.UserName->text() == QLatin1String("Username"))
        m_w.UserName->clear();
}

void RobotList::PassWordClick()
{
    if (m_w.PassWord->text() == QLatin1String("********"))
        m_w.PassWord->clear();
}

void RobotList::CheckBox1Click()
{
    m_state.rememberMe = m_w.CheckBox1->isChecked();
}
