/*
 * Runs the settings dialog. The controller tab edits the shared state directly and saves it to the
 * settings file on close. An administrator also gets the robot tabs, filled from the robot's user
 * list reply and edited in m_userEntries and the m_userTable rows. settingsLoad refills everything
 * on each show made by the program, and raises m_filling so the control signals it causes run no
 * handlers. On close, done runs dialogClose, which saves changed controller settings and sends
 * changed robot settings during a call. The opener sends the user list back after the dialog
 * returns.
 */
#include "dialogs/adminSetting.h"

#include "files/SettingsFile.h"
#include "files/UpdateCheck.h"
#include "core/RobotSender.h"
#include "protocol/FieldCheck.h"
#include "protocol/ListSplit.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/MessageBoxes.h"
#include "ui_adminSetting.h"

#include <QEvent>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <utility>

namespace {

QString nameOf(const QString& entry)
{
    // The name is the first ':'-separated field of an entry, empty when there is none.
    return splitList(entry, QLatin1Char(':')).value(0);
}

QString listLine(const TOKRightDlg::UserSlot& slot)
{
    // Flag "1" is labelled (Admin); any other flag text, an empty one included, is labelled
    // (Non-Admin).
    return slot.name + (slot.admin == QLatin1String("1") ? QStringLiteral("(Admin)") : QStringLiteral("(Non-Admin)"));
}

} // namespace

TOKRightDlg::TOKRightDlg(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, SettingsFile& settings,
                         QWidget* parent)
    : QDialog(parent), m_state(state), m_boxes(boxes), m_sender(sender), m_settings(settings), ui(new Ui::OKRightDlg),
      m_runModal([this] { return exec(); })
{
    ui->setupUi(this);
    ui->CheckBox2->setVisible(false); // point and drive is kept in the file only
    ui->mastMuteCheckBox->setVisible(false);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    // Timer1 clears the status bar after statusClearMs, and showStatus starts it only when it is
    // idle.
    Timer1.setInterval(statusClearMs);
    connect(&Timer1, &QTimer::timeout, this, &TOKRightDlg::Timer1Timer);

    // OK and Cancel both end in done, so dialogClose runs on either.
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TOKRightDlg::CancelBtnClick);

    // Selection changes by mouse or keyboard both fill the edit fields, so the fields always show
    // the user that Edit and Delete act on. A press on the line already selected changes no
    // selection but still refills the fields and takes the user's current name.
    connect(ui->ListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_filling)
            listboxMouseDown();
    });
    connect(ui->ListBox1, &QListWidget::itemPressed, this, [this] {
        if (!m_filling)
            listboxMouseDown();
    });
    connect(ui->addUser, &QPushButton::clicked, this, &TOKRightDlg::addUserClick);
    connect(ui->editUser, &QPushButton::clicked, this, &TOKRightDlg::editUserClick);
    connect(ui->Button2, &QPushButton::clicked, this, &TOKRightDlg::Button2Click);
    connect(ui->restartBot, &QPushButton::clicked, this, &TOKRightDlg::restartBotClick);

    // Wraps a handler so it runs for operator changes only, not for the setValue and setChecked
    // calls made while filling.
    const auto whenOperator = [this](void (TOKRightDlg::*handler)()) {
        return [this, handler] {
            if (!m_filling)
                (this->*handler)();
        };
    };
    connect(ui->speedTrackbar, &QSlider::valueChanged, this, whenOperator(&TOKRightDlg::speedTrack));
    connect(ui->CheckBox1, &QCheckBox::toggled, this, whenOperator(&TOKRightDlg::alwaysOnTopChange));
    connect(ui->CheckBox2, &QCheckBox::toggled, this, whenOperator(&TOKRightDlg::CheckBox2Click));
    connect(ui->CheckBox3, &QCheckBox::toggled, this, whenOperator(&TOKRightDlg::CheckBox3Click));
    connect(ui->CheckBox4, &QCheckBox::toggled, this, whenOperator(&TOKRightDlg::CheckBox4Click));
    connect(ui->autoCenter, &QCheckBox::toggled, this, whenOperator(&TOKRightDlg::autoCenterClick));
    connect(ui->mastMuteCheckBox, &QCheckBox::toggled, this, whenOperator(&TOKRightDlg::mastMuteCheckBoxClick));
    connect(ui->muteBar, &QSlider::valueChanged, this, whenOperator(&TOKRightDlg::muteBarChange));
    connect(ui->TrackBar1, &QSlider::valueChanged, this, whenOperator(&TOKRightDlg::TrackBar1Change));
    connect(ui->timeoutBar, &QSlider::valueChanged, this, whenOperator(&TOKRightDlg::timeoutBarChange));
    // The panel's mouse presses are caught in eventFilter, which clears the status bar.
    ui->muteBarPanel->installEventFilter(this);
}

TOKRightDlg::~TOKRightDlg() = default;

// --- shell ---

bool TOKRightDlg::callDialog()
{
    // True only when the dialog ended through accept, that is, the OK button.
    return m_runModal() == QDialog::Accepted;
}

void TOKRightDlg::showFirstTab()
{
    ui->PageControl1->setCurrentIndex(0);
}

void TOKRightDlg::setSpeedVal(int speed)
{
    ui->speedVal->setText(QString::number(speed));
}

QString TOKRightDlg::speedValText() const
{
    return ui->speedVal->text();
}

QString TOKRightDlg::statusText() const
{
    return ui->StatusBar1->currentMessage();
}

void TOKRightDlg::setMastControls(bool hasMast)
{
    // The bars sit in a layout under the box: hiding the box moves them up, showing it moves
    // them down to make room.
    ui->mastMuteCheckBox->setVisible(hasMast);
}

bool TOKRightDlg::mastControlsShown() const
{
    // Uses isHidden, not isVisible, so the answer holds while the dialog itself is closed.
    return !ui->mastMuteCheckBox->isHidden();
}

void TOKRightDlg::showStatus(const QString& text)
{
    ui->StatusBar1->showMessage(text);
    // A running timer is not restarted: the first message's 25 s count on.
    if (!Timer1.isActive())
        Timer1.start();
}

void TOKRightDlg::Timer1Timer()
{
    ui->StatusBar1->clearMessage();
    Timer1.stop();
}

void TOKRightDlg::CancelBtnClick()
{
    reject();
}

void TOKRightDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring a minimized window, keep the operator's edits; only a
    // show made by the program reloads.
    if (!event->spontaneous())
        settingsLoad();
}

void TOKRightDlg::done(int result)
{
    // A failed send leaves the dialog open; the next close tries again.
    dialogClose();
    QDialog::done(result);
}

bool TOKRightDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->muteBarPanel && event->type() == QEvent::MouseButtonPress)
        muteBarPanelClick();
    return QDialog::eventFilter(watched, event);
}

// --- filling ---

void TOKRightDlg::settingsLoad()
{
    // m_filling is restored to false on every return below, the early ones included.
    QScopedValueRollback<bool> filling(m_filling, true);
    fillControllerTab();
    // Change flags are reset after filling, so only operator edits made from here on count.
    m_settingsChanged = m_driveTimeOutChanged = m_speedToMuteChanged = m_mastMuteChanged = false;

    clearSelection();
    QTabWidget& tabs = *ui->PageControl1;
    // The robot tabs are hidden first and shown again only for an administrator.
    tabs.setTabVisible(tabs.indexOf(ui->RobotSetting), false);
    tabs.setTabVisible(tabs.indexOf(ui->UserAdmin), false);
    ui->StatusBar1->clearMessage();
    if (!m_admin) {
        tabs.setCurrentWidget(ui->ControllerSetting);
        return;
    }

    tabs.setTabVisible(tabs.indexOf(ui->RobotSetting), true);
    tabs.setTabVisible(tabs.indexOf(ui->UserAdmin), true);
    tabs.setCurrentWidget(ui->UserAdmin);
    showStatus(QStringLiteral("Admin Setting"));
    ui->userName->clear();
    ui->password->clear();
    ui->isAdminBox->setChecked(false);
    // The robot's value is shown as it is; snapping it to the bar's floor here would send a speed
    // the operator never chose.
    setSpeedVal(m_state.maxSpeed);
    ui->speedTrackbar->setValue(m_state.maxSpeed);
    m_usersChanged = m_speedChanged = false;
    ui->ListBox1->clear();
    m_userEntries.clear();
    m_userTable = {};
    ui->addUser->setEnabled(true);
    ui->editUser->setEnabled(true);
    ui->Button2->setEnabled(true);
    ui->speedTrackbar->setEnabled(true);

    // The first two characters of the reply are not part of the list (see mid(2) below). A reply
    // of fewer than 4 characters in all is taken as a failed load.
    if (m_state.userListReply.size() < 4) {
        showStatus(QStringLiteral("Error Loading User list"));
        // Without the robot's list an OK would replace its users with whatever is here.
        setUserEditing(false);
        ui->speedTrackbar->setEnabled(false);
        return;
    }

    m_userEntries = splitList(m_state.userListReply.mid(2), QLatin1Char('%'));
    // The list ends with "%": the empty item after it is no user and must not be sent back.
    m_userEntries.removeAll(QString());
    // Sorted before filling so that list row i, table row i and entry i name the same user.
    sortEntries();
    fillUsersFromEntries();
    if (m_userEntries.size() > maxUsers) {
        // The users beyond the table stay in the list and go back unchanged with a new speed.
        showStatus(QStringLiteral("VelmoraBot lists more than %1 users: only the first %1 are shown and they cannot "
                                  "be changed here")
                       .arg(maxUsers));
        setUserEditing(false);
    }
}

void TOKRightDlg::fillControllerTab()
{
    ui->CheckBox1->setChecked(m_state.alwaysOnTop);
    ui->CheckBox2->setChecked(m_state.pointNDrive);
    ui->CheckBox3->setChecked(m_state.autoAnswer);
    ui->CheckBox4->setChecked(m_state.checkForUpdates);
    ui->autoCenter->setChecked(m_state.centerCamera);
    ui->mastMuteCheckBox->setChecked(m_state.mastMute);
    // The bar runs the other way from padSensitivity: a sensitivity of 2 shows as 5, and
    // TrackBar1Change reverses it the same way.
    ui->TrackBar1->setValue(7 - m_state.padSensitivity);
    // driveTimeOut is stored at a hundred times the bar's units, within the bar's range of 5 to
    // 10. For example, 600 shows as 6, and 1200 is held to the top value of 10.
    ui->timeoutBar->setValue(std::clamp(roundEven(m_state.driveTimeOut / 100.0), 5, 10));
    ui->muteBar->setValue(m_state.speedToMute);
    // The mute label shows ten times the bar value, the same figure dialogClose sends to the
    // robot.
    ui->muteVal->setText(QString::number(10 * m_state.speedToMute));
}

void TOKRightDlg::sortEntries()
{
    // stable_sort keeps entries that CompareText ranks equal in the order they were received.
    std::stable_sort(m_userEntries.begin(), m_userEntries.end(),
                     [](const QString& a, const QString& b) { return CompareText(a, b) < 0; });
}

void TOKRightDlg::fillUsersFromEntries()
{
    QScopedValueRollback<bool> filling(m_filling, true);
    m_userTable = {};
    ui->ListBox1->clear();
    // Only the first maxUsers entries get table rows and list lines; the rest stay in
    // m_userEntries.
    const int shown = std::min<int>(m_userEntries.size(), maxUsers);
    for (int i = 0; i < shown; ++i) {
        const QStringList fields = splitList(m_userEntries.at(i), QLatin1Char(':'));
        // Missing fields come out empty, so a short entry leaves an empty password or flag.
        m_userTable[i] = {fields.value(0), fields.value(1), fields.value(2)};
        ui->ListBox1->addItem(listLine(m_userTable[i]));
    }
}

void TOKRightDlg::setUserEditing(bool enabled)
{
    ui->addUser->setEnabled(enabled);
    ui->editUser->setEnabled(enabled);
    ui->Button2->setEnabled(enabled);
}

void TOKRightDlg::clearSelection()
{
    QScopedValueRollback<bool> filling(m_filling, true);
    m_userSelected = false;
    m_selectedPos = -1;
    m_selectedName.clear();
    // Runs under m_filling so that clearing the list's selection does not call listboxMouseDown.
    ui->ListBox1->clearSelection();
}

bool TOKRightDlg::carriedByUserList(const QString& name, const QString& password)
{
    // An entry travels as name ":" password ":" flag between "%" and comes back as an item of the
    // robot's user list: "pa:ss" would become password "pa" with admin flag "ss".
    const std::pair<QString, const QString&> fields[] = {{QStringLiteral("Username"), name},
                                                         {QStringLiteral("Password"), password}};
    // Checks the name, then the password, and shows an error box for the first refused character
    // found.
    for (const auto& [field, text] : fields) {
        const QChar refused = FieldCheck::firstRefused(text, QLatin1String(":%"), FieldCheck::Carrier::ListItem);
        if (!refused.isNull()) {
            m_boxes.show(QStringLiteral("Error"), FieldCheck::refusalText(field, refused), MessageBoxes::Icon::Error,
                         MessageBoxes::Ok);
            return false;
        }
    }
    return true;
}

bool TOKRightDlg::nameExists(const QString& name) const
{
    return std::any_of(m_userEntries.begin(), m_userEntries.end(),
                       [&](const QString& entry) { return nameOf(entry) == name; });
}

// --- users ---

void TOKRightDlg::listboxMouseDown()
{
    const auto selected = ui->ListBox1->selectedItems();
    if (selected.isEmpty())
        return;
    const int p = ui->ListBox1->row(selected.first());
    // Rows past the table cannot be selected into it.
    if (p < 0 || p >= maxUsers)
        return;
    m_userSelected = true;
    m_selectedPos = p;
    // m_selectedName keeps the name from the moment of selection, so Edit can tell a rename from
    // an unchanged name.
    m_selectedName = m_userTable[p].name;
    ui->userName->setText(m_userTable[p].name);
    ui->password->setText(m_userTable[p].password);
    ui->isAdminBox->setChecked(m_userTable[p].admin == QLatin1String("1"));
}

void TOKRightDlg::addUserClick()
{
    const QString name = ui->userName->text();
    const QString password = ui->password->text();
    if (name.isEmpty() || password.isEmpty()) {
        showStatus(QStringLiteral("Please enter username and password before adding a user"));
        return;
    }
    if (!carriedByUserList(name, password))
        return;
    if (nameExists(name)) {
        showStatus(QStringLiteral("Username already exists"));
        return;
    }
    // The duplicate check comes before the count, so a duplicate name is reported even when the
    // list is full.
    if (m_userEntries.size() >= maxUsers) {
        showStatus(QStringLiteral("VelmoraBot holds at most %1 users: delete one before adding another").arg(maxUsers));
        return;
    }
    m_userEntries.append(Messages::userEntry(name, password, ui->isAdminBox->isChecked()));
    m_usersChanged = true;
    sortEntries();
    fillUsersFromEntries();
    // The list moved under the old selection and the fields now show the new user: nothing is
    // selected until the operator picks a line again.
    clearSelection();
    showStatus(QStringLiteral("User added. Press OK to Commit"));
}

void TOKRightDlg::editUserClick()
{
    if (!m_userSelected || m_selectedPos < 0 || m_selectedPos >= m_userEntries.size()) {
        showStatus(QStringLiteral("Select a user to edit"));
        return;
    }
    const QString name = ui->userName->text();
    if (!carriedByUserList(name, ui->password->text()))
        return;
    // Keeping the selected user's own name is allowed; only a change to a name held by another
    // entry is refused.
    if (name != m_selectedName && nameExists(name)) {
        showStatus(QStringLiteral("Username already exists"));
        return;
    }
    const bool isAdmin = ui->isAdminBox->isChecked();
    UserSlot& slot = m_userTable[m_selectedPos];
    slot = {name, ui->password->text(), isAdmin ? QStringLiteral("1") : QStringLiteral("0")};
    // The table row and the entry are rewritten in place without re-sorting, so the edited user
    // keeps its row and the selection stays valid.
    m_userEntries[m_selectedPos] = Messages::userEntry(slot.name, slot.password, isAdmin);
    {
        QScopedValueRollback<bool> filling(m_filling, true);
        ui->ListBox1->item(m_selectedPos)->setText(listLine(slot));
    }
    m_usersChanged = true;
    showStatus(QStringLiteral("User edited. Press OK to commit"));
}

void TOKRightDlg::Button2Click()
{
    if (!m_userSelected || m_selectedPos < 0 || m_selectedPos >= m_userEntries.size()) {
        showStatus(QStringLiteral("Select a user to delete"));
        return;
    }
    // Confirmation is asked only when the last listed user is about to go. Any answer but Yes
    // stops here.
    if (ui->ListBox1->count() == 1 &&
        m_boxes.show(QStringLiteral("Updates"),
                     QStringLiteral("Deleting all the users will prevent you from logging into VelmoraBot in "
                                    "future.\r\nAre you sure you want to do this"),
                     MessageBoxes::Icon::Warning, MessageBoxes::Yes | MessageBoxes::No) != MessageBoxes::Yes)
        return;
    m_usersChanged = true;
    const int p = m_selectedPos;
    // Without m_signedInUser, the comparison is made against an empty name.
    const QString self = m_signedInUser ? m_signedInUser() : QString();
    if (nameOf(m_userEntries.at(p)) == self) {
        // The fields keep showing the user, who stays selected and in the list.
        m_boxes.show(QStringLiteral("Error"), QStringLiteral("You cannot delete yourself"), MessageBoxes::Icon::Error,
                     MessageBoxes::Ok);
        return;
    }
    ui->userName->clear();
    ui->password->clear();
    // The list is refilled from the remaining entries, so the rows after p move up by one.
    m_userEntries.removeAt(p);
    fillUsersFromEntries();
    showStatus(QStringLiteral("User deleted. Press Ok to commit"));
    Timer1.stop(); // this one stays until another message replaces it
    clearSelection();
}

// --- robot ---

void TOKRightDlg::speedTrack()
{
    // The slider can go below minSpeed. A value under it is pushed back to the floor, and the
    // second pass records the change.
    if (ui->speedTrackbar->value() < minSpeed) {
        ui->speedTrackbar->setValue(minSpeed); // runs this handler again with the floor
        return;
    }
    setSpeedVal(ui->speedTrackbar->value());
    m_speedChanged = true;
    // A speed change also marks the users as changed, because the speed goes to the robot inside
    // the user list message.
    m_usersChanged = true;
    showStatus(QStringLiteral("Click Ok to commit it to VelmoraBot"));
}

void TOKRightDlg::restartBotClick()
{
    // The restart is sent at once, not on OK. A failed send throws ELinkError out of this handler.
    if (m_boxes.show(QStringLiteral("Restart VelmoraBot"),
                     QStringLiteral("Restarting VelmoraBot will end your call.\r\nAre you sure you want to restart "
                                    "VelmoraBot ??"),
                     MessageBoxes::Icon::Question, MessageBoxes::Yes | MessageBoxes::No) == MessageBoxes::Yes)
        m_sender.send(Messages::restartRobot());
}

// --- controller settings ---

void TOKRightDlg::settingChanged(const QString& message)
{
    m_settingsChanged = true;
    if (!message.isEmpty())
        showStatus(message);
}

void TOKRightDlg::alwaysOnTopChange()
{
    m_state.alwaysOnTop = ui->CheckBox1->isChecked();
    // Always-on-top reaches the main window at once only while connected, and only through
    // m_stayOnTop when it is set. The state keeps the choice either way.
    if (m_state.robotConnected && m_stayOnTop)
        m_stayOnTop(m_state.alwaysOnTop);
    settingChanged(QStringLiteral("Press OK to apply changes"));
}

void TOKRightDlg::CheckBox2Click()
{
    m_state.pointNDrive = ui->CheckBox2->isChecked();
    settingChanged(QStringLiteral("Press OK to apply changes"));
}

void TOKRightDlg::CheckBox3Click()
{
    m_state.autoAnswer = ui->CheckBox3->isChecked();
    settingChanged(QStringLiteral("Press Ok to apply changes"));
}

void TOKRightDlg::CheckBox4Click()
{
    m_state.checkForUpdates = ui->CheckBox4->isChecked();
    settingChanged(QStringLiteral("Press Ok to apply changes"));
}

void TOKRightDlg::autoCenterClick()
{
    m_state.centerCamera = ui->autoCenter->isChecked();
    settingChanged(QStringLiteral("Press OK to apply changes"));
}

void TOKRightDlg::mastMuteCheckBoxClick()
{
    m_state.mastMute = ui->mastMuteCheckBox->isChecked();
    // Mast mute has its own change flag because dialogClose also sends it to the robot.
    m_mastMuteChanged = true;
    settingChanged(QStringLiteral("Press Ok to commit the changes"));
}

void TOKRightDlg::muteBarChange()
{
    m_state.speedToMute = ui->muteBar->value();
    ui->muteVal->setText(QString::number(10 * m_state.speedToMute));
    m_speedToMuteChanged = true;
    settingChanged(QStringLiteral("Press Ok to commit the changes"));
}

void TOKRightDlg::TrackBar1Change()
{
    m_state.padSensitivity = 7 - ui->TrackBar1->value();
    // Sensitivity is saved with the other settings but shows no status message.
    settingChanged(QString());
}

void TOKRightDlg::timeoutBarChange()
{
    m_state.driveTimeOut = ui->timeoutBar->value() * 100;
    m_driveTimeOutChanged = true;
    settingChanged(QStringLiteral("Press Ok to commit the changes"));
}

void TOKRightDlg::muteBarPanelClick()
{
    ui->StatusBar1->clearMessage();
}

void TOKRightDlg::sendIfCalling(bool changed, const QString& text)
{
    // Sends only a changed value, and only while connected with a stream. streamCount and send
    // throw ELinkError when there is no link.
    if (changed && m_state.robotConnected && m_sender.streamCount() >= 1)
        m_sender.send(text);
}

void TOKRightDlg::dialogClose()
{
    if (m_settingsChanged) {
        // Saves the state to the file, then reads it back. A failed import calls m_exit(1) and
        // skips the robot sends.
        m_settings.writeBackSetting();
        m_settingsChanged = false;
        if (!m_settings.Importsettings() && m_exit) {
            m_exit(1);
            return;
        }
    }
    // The robot settings go out after the controller settings are saved, each under its own change
    // flag. settingsLoad resets these flags at the next opening.
    sendIfCalling(m_driveTimeOutChanged, Messages::driveTimeOutSetting(m_state.driveTimeOut));
    sendIfCalling(m_speedToMuteChanged, Messages::speedToMuteSetting(10 * m_state.speedToMute));
    sendIfCalling(m_mastMuteChanged, Messages::mastMuteSetting(m_state.mastMute));
}
