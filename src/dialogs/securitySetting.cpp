/*
 * Shows and edits the robot's security actions and weekly schedule. When the program shows the
 * dialog, formShow clears both name lists and, with m_reading set, importSecuritySettings splits
 * the stored reply on "%" and passes each "key:value" piece to applyEntry. applyEntry sets the
 * action boxes, name lists and day rows. Each action box is wired through toggled to a handler
 * that copies its state into m_flags and enables or disables the controls that depend on it. On
 * OK, writeBackSetting replaces the shared reply with the formatted actions and names,
 * Button1Click appends every day row, and the text is sent only when the sender reports a stream
 * and an active call. Closing by any route runs onClose through done.
 */
#include "dialogs/securitySetting.h"

#include "link/OperatorWords.h"
#include "core/RobotSender.h"
#include "protocol/ListSplit.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/LogFile.h"
#include "core/MessageBoxes.h"
#include "ui_securitySetting.h"

#include <QScopedValueRollback>
#include <QShowEvent>

namespace {

// A name's index is its day row: "Monday" is row 0 and "Sunday" row 6. indexOf matches exactly, so
// "monday" finds no row.
const QStringList dayNames = {QStringLiteral("Monday"),   QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                              QStringLiteral("Thursday"), QStringLiteral("Friday"),  QStringLiteral("Saturday"),
                              QStringLiteral("Sunday")};

// An hour or a duration of the schedule: a decimal number 0..23, or nothing.
bool readHour(const QString& text, int& hour)
{
    // Both start and duration are used directly as list indices, so "9" selects the tenth item of
    // its list.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < 0 || value > 23)
        return false;
    hour = value;
    return true;
}

// Names travel separated by ":" and the list is written back with a ":" after each name, so an
// empty item is no name at all; keeping it would add one more ":" on every round trip.
QStringList namesOf(const QString& text)
{
    // For example, "Ann::Bob:" keeps only "Ann" and "Bob".
    QStringList names = splitList(text, QLatin1Char(':'));
    names.removeAll(QString());
    return names;
}

} // namespace

TOKRightDlg1::TOKRightDlg1(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                           QWidget* parent)
    : QDialog(parent), m_state(state), m_boxes(boxes), m_sender(sender), m_log(log), ui(new Ui::OKRightDlg1)
{
    ui->setupUi(this);
    // Rows are in day order Monday to Sunday, but the box names are not: row 2 uses CheckBox4, row
    // 3 CheckBox3 and row 6 CheckBox8. The row index, not the widget name, is the day.
    m_rows = {{{ui->CheckBox1, ui->day0, ui->combo0, ui->dur0},
               {ui->CheckBox2, ui->day1, ui->combo1, ui->dur1},
               {ui->CheckBox4, ui->day2, ui->combo2, ui->dur2},
               {ui->CheckBox3, ui->day3, ui->combo3, ui->dur3},
               {ui->CheckBox5, ui->day4, ui->combo4, ui->dur4},
               {ui->CheckBox6, ui->day5, ui->combo5, ui->dur5},
               {ui->CheckBox8, ui->day6, ui->combo6, ui->dur6}}};

    // toggled, not clicked: a box set by the reader runs its rule just as a click does.
    connect(ui->scanning, &QCheckBox::toggled, this, &TOKRightDlg1::scanningClick);
    connect(ui->motionDetect, &QCheckBox::toggled, this, &TOKRightDlg1::motionDetectClick);
    connect(ui->listening, &QCheckBox::toggled, this, &TOKRightDlg1::listeningClick);
    connect(ui->tracking, &QCheckBox::toggled, this, &TOKRightDlg1::trackingClick);
    connect(ui->recordSound, &QCheckBox::toggled, this, &TOKRightDlg1::recordSoundClick);
    connect(ui->takePhoto, &QCheckBox::toggled, this, &TOKRightDlg1::takePhotoClick);
    connect(ui->sendEmail, &QCheckBox::toggled, this, &TOKRightDlg1::sendEmailClick);
    connect(ui->sendIM, &QCheckBox::toggled, this, &TOKRightDlg1::sendIMClick);
    connect(ui->skypeSession, &QCheckBox::toggled, this, &TOKRightDlg1::skypeSessionClick);
    // Selection signals also fire when the reader selects or clears rows; both handlers return
    // early while m_reading is set.
    connect(ui->ListBox1, &QListWidget::itemSelectionChanged, this, &TOKRightDlg1::skypeIMClick);
    connect(ui->ListBox2, &QListWidget::itemSelectionChanged, this, &TOKRightDlg1::skypeCallClick);
    connect(ui->sendEmailBtn, &QPushButton::clicked, this, &TOKRightDlg1::sendEmailBtnClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TOKRightDlg1::Button1Click);
    connect(ui->OKBtn, &QPushButton::clicked, this, &TOKRightDlg1::OKBtnClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TOKRightDlg1::CancelBtnClick);
    // day is captured by value, so each box enables or disables only its own row.
    for (int day = 0; day < int(m_rows.size()); ++day)
        connect(m_rows[day].box, &QCheckBox::toggled, this, [this, day] { rowBoxClick(day); });
}

TOKRightDlg1::~TOKRightDlg1() = default;

void TOKRightDlg1::showEvent(QShowEvent* event)
{
    // Restoring a minimised dialog is not an opening.
    if (!event->spontaneous())
        formShow();
    QDialog::showEvent(event);
}

void TOKRightDlg1::done(int result)
{
    // done is the common end of accept, reject and the title bar's close, so the day rows are
    // reset however the dialog ends.
    onClose();
    QDialog::done(result);
}

void TOKRightDlg1::formShow()
{
    {
        // The flag covers both the clearing and the reading, so selection signals from either
        // cannot overwrite the stored names; the rollback restores the earlier value when the
        // block ends.
        QScopedValueRollback<bool> reading(m_reading, true);
        ui->ListBox1->clear();
        ui->ListBox2->clear();
        // Each opening may store up to maxEntries entries again.
        m_entryCount = 0;
        importSecuritySettings();
    }
    ui->Label2->setText(QStringLiteral("Select Users for\nIM notification"));
    // This only ever enables a list; an unchecked box leaves its list as its handler set it.
    if (ui->sendIM->isChecked())
        ui->ListBox1->setEnabled(true);
    if (ui->skypeSession->isChecked())
        ui->ListBox2->setEnabled(true);
}

void TOKRightDlg1::importSecuritySettings()
{
    // Set here too, so the reader stays guarded when called on its own rather than from formShow.
    QScopedValueRollback<bool> reading(m_reading, true);
    const QString& text = m_state.securitySettingsReply;
    m_log.writelogfile(text);
    // For example, "HDR%scanning:True%-1:Monday:8:2%END" reads pieces 1 and 2 and ignores "HDR"
    // and "END".
    const QStringList pieces = splitList(text, QLatin1Char('%'));
    bool badEntryShown = false;
    // The text before the first "%" and after the last one is not a setting.
    for (int i = 1; i + 1 < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        // Pieces of fewer than two characters and "#" pieces are skipped silently and do not count
        // toward maxEntries.
        if (piece.size() < 2 || piece.startsWith(QLatin1Char('#')))
            continue;
        const int colon = piece.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            // One box per reading: a garbled reply must not raise one box per piece.
            if (!badEntryShown)
                m_boxes.show(QStringLiteral("Error"), QStringLiteral("Bad Entry in settings file"),
                             MessageBoxes::Icon::None, MessageBoxes::Ok);
            else
                m_log.writelogfile(QStringLiteral("Bad Entry in settings file: ") + piece);
            badEntryShown = true;
            continue;
        }
        // From the 31st stored entry on, pieces are only logged, never applied.
        if (m_entryCount >= maxEntries) {
            m_log.writelogfile(QStringLiteral("Too many entries in settings, ignored: ") + piece);
            continue;
        }
        m_log.writelogfile(piece);
        // The key is the text before the first ":" and the value is the rest, later colons
        // included: "-1:Monday:8:2" gives "-1" and "Monday:8:2".
        const QString key = piece.left(colon);
        const QString value = piece.mid(colon + 1);
        m_entries[m_entryCount++] = {key, value};
        m_log.writelogfile(key);
        applyEntry(piece, key, value);
    }
}

void TOKRightDlg1::applyEntry(const QString& piece, const QString& key, const QString& value)
{
    // Only the exact text "True" turns a box on; "true" or "1" turn it off.
    const bool on = value == QLatin1String("True");
    if (key == QLatin1String("scanning")) {
        ui->scanning->setChecked(on);
    } else if (key == QLatin1String("tracking")) {
        ui->tracking->setChecked(on);
    } else if (key == QLatin1String("listen")) {
        ui->listening->setChecked(on);
        // toggled fires only when the state changes, so the handler is also called directly. This
        // makes the dependent controls follow even when the box already had this state.
        listeningClick();
    } else if (key == QLatin1String("motionDetection")) {
        ui->motionDetect->setChecked(on);
        motionDetectClick();
    } else if (key == QLatin1String("sendSkypeIM")) {
        ui->sendIM->setChecked(on);
        sendIMClick();
    } else if (key == QLatin1String("startSkypeCall")) {
        ui->skypeSession->setChecked(on);
        skypeSessionClick();
    } else if (key == QLatin1String("take_images")) {
        ui->takePhoto->setChecked(on);
        takePhotoClick();
    } else if (key == QLatin1String("sendEmail")) {
        ui->sendEmail->setChecked(on);
    } else if (key == QLatin1String("record_sound")) {
        ui->recordSound->setChecked(on);
        recordSoundClick();
    } else if (key == QLatin1String("checkScheduler")) {
        ui->checkScheduler->setChecked(on);
    } else if (key == QLatin1String("skypeCallName")) {
        // Only stored; no row of the call list is selected from it.
        m_skypeCallName = value;
    } else if (key == QLatin1String("SkypeIMName")) {
        // The stored names are replaced, then matching rows are selected. Rows exist only once
        // "skypeList" has been read, so a name arriving earlier is kept but selects nothing.
        m_skypeIMNames = namesOf(value);
        for (const QString& name : qAsConst(m_skypeIMNames)) {
            for (int row = 0; row < ui->ListBox1->count(); ++row) {
                QListWidgetItem* line = ui->ListBox1->item(row);
                if (SameTextAscii(line->text(), name))
                    line->setSelected(true);
            }
            m_log.writelogfile(QLatin1String(OperatorWords::imNameImportedLog) + name);
        }
    } else if (key == QLatin1String("skypeList")) {
        // Names are added to both lists in the order received; a repeated skypeList piece adds
        // them again.
        const QStringList names = namesOf(piece.mid(piece.indexOf(QLatin1Char(':')) + 1));
        for (const QString& name : names) {
            m_log.writelogfile(name);
            ui->ListBox1->addItem(name);
            ui->ListBox2->addItem(name);
        }
    } else if (key == QLatin1String("-1")) {
        importSchedulePiece(piece);
    }
    // "0" is a day that is off: its row stays as it is. Other keys are not ours.
}

void TOKRightDlg1::importSchedulePiece(const QString& piece)
{
    // "-1:Monday:8:2" gives "-1", "Monday", "8" and "2": the day, then the start and duration
    // indices.
    const QStringList parts = splitList(piece, QLatin1Char(':'));
    if (parts.size() < 2)
        return;
    const int day = dayNames.indexOf(parts.at(1));
    if (day < 0)
        return;
    int start = 0;
    int duration = 0;
    // A short piece or an hour outside 0..23 is logged and leaves the row untouched.
    if (parts.size() < 4 || !readHour(parts.at(2), start) || !readHour(parts.at(3), duration)) {
        // A row with a time the lists cannot show would be sent back as something else.
        m_log.writelogfile(QStringLiteral("Bad schedule entry in settings, ignored: ") + piece);
        return;
    }
    const DayRow& row = m_rows[day];
    // Checking the box runs rowBoxClick only when its state changes, so the row is also enabled
    // explicitly.
    row.box->setChecked(true);
    setRowEnabled(row, true);
    row.duration->setCurrentIndex(duration);
    row.start->setCurrentIndex(start);
}

void TOKRightDlg1::writeBackSetting()
{
    // If the formatter throws, text stays empty and that empty text replaces the stored reply.
    QString text;
    try {
        Messages::SecurityActions actions = m_flags;
        // The scheduler flag is taken from the box at writing time, not from m_flags.
        actions.checkScheduler = ui->checkScheduler->isChecked();
        text = Messages::securitySettingsBack(actions, m_skypeCallName, m_skypeIMNames);
    } catch (const std::exception& error) {
        m_log.writelogfile(QString::fromLocal8Bit(error.what()));
        m_log.writelogfile(QStringLiteral("Problem in write back of the setting"));
    }
    m_state.securitySettingsReply = text;
}

void TOKRightDlg1::Button1Click()
{
    // Appends to the shared reply in place, one piece per row from Monday to Sunday, with
    // unchecked rows included along with their box state. OKBtnClick calls it right after
    // writeBackSetting has replaced the text.
    QString& text = m_state.securitySettingsReply;
    for (int day = 0; day < int(m_rows.size()); ++day) {
        const DayRow& row = m_rows[day];
        text += Messages::securityScheduleDay(row.box->isChecked(), row.label->text(), row.start->currentIndex(),
                                              row.duration->currentIndex());
    }
}

void TOKRightDlg1::OKBtnClick()
{
    writeBackSetting();
    Button1Click();
    m_log.writelogfile(m_state.securitySettingsReply);
    const int streams = m_sender.streamCount();
    const int calls = m_sender.activeCallCount();
    // Without a stream and an active call nothing is sent, but the text stays in the shared state
    // and the dialog still closes.
    if (streams >= 1 && calls >= 1)
        m_sender.send(m_state.securitySettingsReply);
    accept();
}

void TOKRightDlg1::CancelBtnClick()
{
    reject();
}

void TOKRightDlg1::onClose()
{
    // A day shows as scheduled only when the last text read said so.
    for (const DayRow& row : m_rows) {
        // Unchecking runs rowBoxClick only when the box was checked, so every row is also disabled
        // explicitly.
        row.box->setChecked(false);
        setRowEnabled(row, false);
    }
}

void TOKRightDlg1::setRowEnabled(const DayRow& row, bool enabled)
{
    row.label->setEnabled(enabled);
    row.start->setEnabled(enabled);
    row.duration->setEnabled(enabled);
}

void TOKRightDlg1::takePhotoFollowsDetectors(bool boxChecked)
{
    // The photo box turns on with any detector, and turns off only when scanning, motion detection
    // and tracking are all unchecked. For example, clearing scanning while tracking is on keeps it
    // enabled.
    if (boxChecked)
        ui->takePhoto->setEnabled(true);
    else if (!ui->scanning->isChecked() && !ui->motionDetect->isChecked() && !ui->tracking->isChecked())
        ui->takePhoto->setEnabled(false);
}

void TOKRightDlg1::scanningClick()
{
    m_flags.scanning = ui->scanning->isChecked();
    takePhotoFollowsDetectors(m_flags.scanning);
}

void TOKRightDlg1::motionDetectClick()
{
    m_flags.motionDetection = ui->motionDetect->isChecked();
    takePhotoFollowsDetectors(m_flags.motionDetection);
}

void TOKRightDlg1::trackingClick()
{
    m_flags.tracking = ui->tracking->isChecked();
    takePhotoFollowsDetectors(m_flags.tracking);
}

void TOKRightDlg1::listeningClick()
{
    m_flags.listen = ui->listening->isChecked();
    // Only enabling follows listening; the sound box's own state and flag are left as they were.
    ui->recordSound->setEnabled(m_flags.listen);
}

void TOKRightDlg1::recordSoundClick()
{
    m_flags.recordSound = ui->recordSound->isChecked();
}

void TOKRightDlg1::takePhotoClick()
{
    m_flags.takeImages = ui->takePhoto->isChecked();
    ui->sendEmail->setEnabled(m_flags.takeImages);
    // The send-e-mail button follows the send-e-mail box, whose state may not have changed, so its
    // handler is called to refresh it.
    sendEmailClick();
}

void TOKRightDlg1::sendEmailClick()
{
    m_flags.sendEmail = ui->sendEmail->isChecked();
    ui->sendEmailBtn->setEnabled(m_flags.sendEmail);
}

void TOKRightDlg1::sendIMClick()
{
    m_flags.sendSkypeIM = ui->sendIM->isChecked();
    ui->ListBox1->setEnabled(m_flags.sendSkypeIM);
}

void TOKRightDlg1::skypeSessionClick()
{
    m_flags.startSkypeCall = ui->skypeSession->isChecked();
    ui->ListBox2->setEnabled(m_flags.startSkypeCall);
}

void TOKRightDlg1::skypeIMClick()
{
    if (m_reading)
        return;
    // The names are rebuilt from every selected row in list order, so an operator's change
    // replaces the names read from the reply.
    QStringList names;
    for (int row = 0; row < ui->ListBox1->count(); ++row)
        if (ui->ListBox1->item(row)->isSelected())
            names << ui->ListBox1->item(row)->text();
    m_skypeIMNames = names;
}

void TOKRightDlg1::skypeCallClick()
{
    if (m_reading)
        return;
    const auto selected = ui->ListBox2->selectedItems();
    // An empty selection keeps the previous call name; otherwise the first selected item becomes
    // the call name.
    if (selected.isEmpty())
        return;
    m_skypeCallName = selected.first()->text();
    m_log.writelogfile(QStringLiteral("Selected for Calling ") + m_skypeCallName);
    m_log.writelogfile(QString());
}

void TOKRightDlg1::rowBoxClick(int day)
{
    const DayRow& row = m_rows[day];
    // The row's label and both lists are enabled exactly while its box is checked.
    setRowEnabled(row, row.box->isChecked());
}

void TOKRightDlg1::sendEmailBtnClick()
{
    // The request is sent only when at least one stream exists; otherwise the button does nothing.
    if (m_sender.streamCount() >= 1)
        m_sender.send(Messages::emailSettingRequest());
}
