/*
 * Lists the wireless networks the robot reports and asks it to switch to one. wifipanelClick sends
 * the list request, and onActivate, run through FormActivation, rebuilds radio-button rows from
 * the stored list reply. It checks the row naming the current network and shows a note for an
 * empty or cut list. OK takes the checked row, refuses the network already in use, asks for
 * confirmation and sends the chosen name, marking the shared state as switching. Cancel, Escape
 * and the title bar's close clear the choice. Rows are deleted on every rebuild and whenever the
 * dialog is left.
 */
#include "dialogs/wifiList.h"

#include "dialogs/FormActivation.h"
#include "core/ELinkError.h"
#include "core/RobotSender.h"
#include "protocol/ListSplit.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/LogFile.h"
#include "core/MessageBoxes.h"
#include "ui_wifiList.h"

#include <QLabel>
#include <QRadioButton>

#include <utility>

namespace {

const QString errorCaption = QStringLiteral("Error");

// A radio button shows "&" as a shortcut marker; network names are shown as they are.
QString asCaption(const QString& name)
{
    QString caption = name;
    // For example, "R&D" is shown with its "&" rather than underlining the "D".
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TwifiDialog::TwifiDialog(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                         StatusBarDisplay statusBarDisplay, QWidget* wifiIndicator, QWidget* parent)
    : QDialog(parent), m_state(state), m_boxes(boxes), m_sender(sender), m_log(log),
      m_statusBarDisplay(std::move(statusBarDisplay)), m_wifiIndicator(wifiIndicator), ui(new Ui::wifiDialog)
{
    ui->setupUi(this);
    ui->listNote->hide();
    new FormActivation(*this, [this] { onActivate(); });
    connect(ui->OKBtn, &QPushButton::clicked, this, &TwifiDialog::OKBtnClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TwifiDialog::CancelBtnClick);
}

TwifiDialog::~TwifiDialog() = default;

void TwifiDialog::wifipanelClick()
{
    // The status-bar callback is optional; the request is sent either way.
    if (m_statusBarDisplay)
        m_statusBarDisplay(QStringLiteral("Waiting for wifi list."), false);
    m_sender.send(Messages::wifiListRequest());
}

void TwifiDialog::wifiListShow()
{
    show();
    raise();
    activateWindow();
}

void TwifiDialog::onActivate()
{
    // Old rows and any earlier choice are dropped first, so a stale choice is never sent.
    removeRows();
    const QStringList items = splitList(m_state.wifiListReply, QLatin1Char(':'));
    m_state.chosenNetwork.clear();
    m_selectedRow = -1;

    // Item 0 is the keyword. An empty item (a stray ":") is no network.
    QStringList networks;
    // For example, "WIFI:Home,80:Lab~2,45:" yields the networks "Home,80" and "Lab~2,45".
    for (int i = 1; i < items.size(); ++i)
        if (!items.at(i).isEmpty())
            networks << items.at(i);

    for (const QString& item : networks.mid(0, maxRows)) {
        const int comma = item.indexOf(QLatin1Char(','));
        // An item without a comma gets an empty name and the whole item as its strength: "80"
        // gives a disabled row reading "80% ".
        const QString name = comma < 0 ? QString() : item.left(comma);
        const QString strength = item.mid(comma + 1);
        // "~" is turned into a blank here, so the row's stored name is "Lab 2", not "Lab~2".
        addRow(QString(name).replace(QLatin1Char('~'), QLatin1Char(' ')), strength);
    }

    QString note;
    if (networks.isEmpty())
        note = QStringLiteral("The robot sees no wireless network.");
    else if (networks.size() > maxRows)
        note = QStringLiteral("The robot sees %1 wireless networks; only the first %2 are listed.")
                   .arg(networks.size())
                   .arg(maxRows);
    ui->listNote->setText(note);
    ui->listNote->setVisible(!note.isEmpty());

    // Grow to show the last row; the operator's own larger size is kept.
    layout()->activate();
    // The layout is activated first so the size hint counts the new rows.
    const int needed = sizeHint().height();
    if (height() < needed)
        resize(width(), needed);
}

void TwifiDialog::addRow(const QString& name, const QString& strength)
{
    // Numbering starts at 1, so the rows fill grid rows 1 upward and object names run
    // "networkButton1" onward.
    const int number = m_rows.size() + 1;
    const bool named = !name.trimmed().isEmpty();
    auto* button = new QRadioButton(named ? asCaption(name) : QStringLiteral("(network without a name)"), ui->Bevel1);
    button->setObjectName(QStringLiteral("networkButton%1").arg(number));
    // A network with no name, or blanks only, is shown but cannot be chosen.
    button->setEnabled(named);
    auto* label = new QLabel(strength + QStringLiteral("% "), ui->Bevel1);
    label->setObjectName(QStringLiteral("strengthLabel%1").arg(number));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->rowsLayout->addWidget(button, number, 0);
    ui->rowsLayout->addWidget(label, number, 1);
    // The current network is matched after trimming both names.
    if (named && name.trimmed() == m_state.currentNetwork.trimmed())
        button->setChecked(true);
    m_rows.append({name, button, label});
}

void TwifiDialog::removeRows()
{
    for (const Row& row : qAsConst(m_rows)) {
        // Both widgets are children of Bevel1, so they are deleted here; otherwise they would stay
        // in the panel until it goes.
        delete row.button;
        delete row.strength;
    }
    m_rows.clear();
}

int TwifiDialog::checkedRow() const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).button->isChecked())
            return i;
    return -1;
}

void TwifiDialog::OKBtnClick()
{
    const int row = checkedRow();
    if (row < 0) {
        m_boxes.show(errorCaption, QStringLiteral("Select an Wireless Network to switch to or press Cancel"),
                     MessageBoxes::Icon::Warning);
        return;
    }
    // m_selectedRow is one-based and is -1 when nothing was chosen.
    m_selectedRow = row + 1;
    m_state.chosenNetwork = m_rows.at(row).name.trimmed();
    m_log.writelogfile(m_state.chosenNetwork + QStringLiteral(" : ") + m_state.currentNetwork);

    // Picking the network in use clears the choice and keeps the dialog open.
    if (m_state.chosenNetwork == m_state.currentNetwork.trimmed()) {
        m_boxes.show(errorCaption,
                     QStringLiteral("Wireless Network you selected is the Network being used\r\n"
                                    "Select a different Network or press Cancel to exit"),
                     MessageBoxes::Icon::Warning);
        m_state.chosenNetwork.clear();
        return;
    }

    const auto answer =
        m_boxes.show(QStringLiteral("Wifi Notification"),
                     QStringLiteral("This will change the Wireless Network being used by VelmoraBot.\r\n"
                                    "During the change over, you might experience brief interruption in your call.\r\n"
                                    "Do you wish to continue ?"),
                     MessageBoxes::Icon::Question, MessageBoxes::Yes | MessageBoxes::No);
    // On "No" the dialog stays open, with the choice still set until Cancel or a new activation
    // clears it.
    if (answer != MessageBoxes::Yes)
        return;

    // Any name the robot can see is sent, one character long included.
    if (!m_state.chosenNetwork.isEmpty()) {
        // The indicator is hidden before the send; if the send fails, it stays hidden.
        if (m_wifiIndicator)
            m_wifiIndicator->hide();
        m_state.chosenNetwork.replace(QLatin1Char('~'), QLatin1Char(' '));
        try {
            m_sender.send(Messages::wifiSelect(m_state.chosenNetwork));
            // The switching flag is set only when send returns; on ELinkError it stays as it was
            // and the dialog still closes.
            m_state.wifiSwitching = true;
        } catch (const ELinkError&) {
            // The robot stays where it is; its next signal report brings the indicator back.
        }
    }
    removeRows();
    accept();
}

void TwifiDialog::CancelBtnClick()
{
    m_state.chosenNetwork.clear();
    removeRows();
    // The base reject is called directly, because this class's reject calls CancelBtnClick and
    // would loop.
    QDialog::reject();
}

void TwifiDialog::reject()
{
    // Escape and the title bar's close act as Cancel.
    CancelBtnClick();
}

QString TwifiDialog::rowName(int row) const
{
    // Every row accessor uses at(), so row must lie in 0..count-1.
    return m_rows.at(row).name;
}

QString TwifiDialog::rowStrength(int row) const
{
    return m_rows.at(row).strength->text();
}

bool TwifiDialog::rowChecked(int row) const
{
    return m_rows.at(row).button->isChecked();
}

bool TwifiDialog::rowSelectable(int row) const
{
    return m_rows.at(row).button->isEnabled();
}

void TwifiDialog::checkRow(int row)
{
    // click() does nothing on a disabled button, so an unnamed row cannot be checked this way.
    m_rows.at(row).button->click();
}

QString TwifiDialog::note() const
{
    // isHidden reflects the note's own setting, so this works even while the dialog itself is not
    // shown.
    return ui->listNote->isHidden() ? QString() : ui->listNote->text();
}
