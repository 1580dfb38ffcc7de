/*
 * Keeps three things in step: the robot table in ControllerState, the main view's list box and the
 * velmorabot.ini file. load reads the file through RobotListFile and fills the table and the list
 * box in the same order, so a list row is also a table index; it then restores the selected
 * robot's stored login. Every change (add, delete, saved memories) goes through reloadBotFile,
 * which writes the table to the file and then calls load again, so the view shows what the file
 * holds. Lines beyond the table's room are carried in m_unlisted from each read to the next write.
 */
#include "files/RobotList.h"

#include "files/RobotListFile.h"
#include "files/addBot.h"
#include "link/OperatorWords.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/MessageBoxes.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>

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
    // Reset first, so a failed read leaves the table counted as empty rather than holding stale
    // entries.
    m_state.botCount = 0;
    RobotListFile::Content content;
    if (!RobotListFile::read(m_path, content)) {
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("velmorabot.ini file not found\r\nCheck to see Settings.ini exists and try again"),
                     MessageBoxes::Icon::None);
        // At start the caller ends the program; after a write nobody else would.
        if (afterWrite && m_exit)
            m_exit(1);
        return false;
    }

    // The list box is rebuilt in file order, so row n is table entry n.
    m_w.ListBox1->clear();
    m_state.lastSelected = content.lastSelected;
    m_unlisted = content.unlisted;
    for (const BotEntry& bot : qAsConst(content.bots)) {
        // content.bots holds at most maxBots entries, so this index stays inside botList.
        m_state.botList[m_state.botCount] = bot;
        m_w.ListBox1->addItem(bot.description);
        ++m_state.botCount;
    }
    const BadEntries& bad = content.bad;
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

    // Example: a stored selection of 4 with three robots was reset to 1 above, so row 0 is
    // selected here.
    if (m_state.botCount > 0) {
        const int sel = m_state.lastSelected - 1;
        m_w.ListBox1->setCurrentRow(sel);
        const BotEntry& bot = m_state.botList[sel];
        // The stored login is filled in only when its user name has at least two characters;
        // CheckBox1Click is called directly so that rememberMe follows the ticked box.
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
    // The memories are saved into the robot selected at this moment, before the table is written
    // out.
    const int sel = m_state.lastSelected - 1;
    if (sel >= 0 && sel < ControllerState::maxBots) {
        BotEntry& selected = m_state.botList[sel];
        if (m_state.cameraMemoryChanged != 0) {
            QStringList numbers;
            // Each camera position contributes its tilt and then its pan, all joined with ':'.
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

    // Checked before a deletion lowers botCount; load corrects any selection still out of range
    // once it has read the file back.
    if (m_state.lastSelected > m_state.botCount)
        m_state.lastSelected = 1;
    RobotListFile::Content content;
    content.lastSelected = m_state.lastSelected;
    for (int j = 0; j < m_state.botCount; ++j) {
        // Entry i is the one being deleted, so it is left out of the file.
        if (j == i)
            continue;
        BotEntry bot = m_state.botList[j];
        // Without "Remember Me" the selected robot's login is not kept.
        if (i < 0 && !m_state.rememberMe && j == sel) {
            bot.userName.clear();
            bot.password.clear();
        }
        content.bots << bot;
    }
    // Only a real entry index lowers the count; -1 (save everything) leaves it as it is.
    if (i >= 0 && i < m_state.botCount)
        --m_state.botCount;
    // Robots the list cannot show are kept as they were; after a deletion the first of them
    // moves up into the list.
    content.unlisted = m_unlisted;

    // On failure the file is unchanged, so the load below brings the table back to its previous
    // contents.
    const QString failure = RobotListFile::write(m_path, content);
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
    // Checked before the dialog opens, so a full list never asks for details.
    if (m_state.botCount >= ControllerState::maxBots) {
        m_boxes.show(QStringLiteral("Error"),
                     QStringLiteral("The VelmoraBot list is full (%1 VelmoraBots).\r\n"
                                    "Delete a VelmoraBot before adding another.")
                         .arg(ControllerState::maxBots),
                     MessageBoxes::Icon::Warning);
        return;
    }
    // Adds nothing when no dialog has been handed over yet or when callDialog returns false.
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

    // The new robot takes the first free slot, with an empty login and default memories: six
    // camera numbers and three mast numbers.
    BotEntry& bot = m_state.botList[m_state.botCount];
    bot = BotEntry{};
    bot.description = description;
    bot.appName = appName;
    bot.skypeName = skypeName;
    bot.cameraMemories = QStringLiteral("30:30:30:30:30:30");
    bot.mastMemories = QStringLiteral("0:0:0");
    ++m_state.botCount;
    // -1 writes every robot, the new one included, and then reloads the list.
    reloadBotFile(-1);
}

void RobotList::delBotClick()
{
    QListWidget* list = m_w.ListBox1;
    // Only the first selected row is deleted; because a row equals its table index,
    // reloadBotFile(row) leaves out that same robot.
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
    // row < botCount keeps the lookup inside the filled part of the table even if the list box
    // holds more rows.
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
    // Both the main Return key and the keypad Enter key sign in.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit signInRequested();
}

void RobotList::UserNameClick()
{
    // Clears the "Username" hint on click so the user types into an empty field; any other text is
    // kept.
    if (m_w.UserName->text() == QLatin1String("Username"))
        m_w.UserName->clear();
}

void RobotList::PassWordClick()
{
    // Does the same for the eight-asterisk password hint.
    if (m_w.PassWord->text() == QLatin1String("********"))
        m_w.PassWord->clear();
}

void RobotList::CheckBox1Click()
{
    // rememberMe later decides, in reloadBotFile, whether the selected robot's login is written to
    // the file.
    m_state.rememberMe = m_w.CheckBox1->isChecked();
}
