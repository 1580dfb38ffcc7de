#include "files/addBot.h"

#include "core/MessageBoxes.h"
#include "ui_addBot.h"

#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

TOKHelpBottomDlg::TOKHelpBottomDlg(MessageBoxes& boxes, QWidget* parent)
    : TOKBottomDlg(parent), ui(std::make_unique<Ui::TOKHelpBottomDlg>()), m_boxes(boxes)
{
    setObjectName(QStringLiteral("TOKHelpBottomDlg"));
    setWindowTitle(QStringLiteral("Add VelmoraBot"));
    auto* fields = new QWidget(bevel());
    ui->setupUi(fields);
    bevel()->layout()->addWidget(fields);
    // The prompts are real texts: the first click into a field clears it.
    ui->botName->installEventFilter(this);
    ui->botSkypeName->installEventFilter(this);
}

TOKHelpBottomDlg::~TOKHelpBottomDlg() = default;

QLineEdit* TOKHelpBottomDlg::botName() const
{
    return ui->botName;
}

QLineEdit* TOKHelpBottomDlg::botSkypeName() const
{
    return ui->botSkypeName;
}

void TOKHelpBottomDlg::prepareDialog()
{
    ui->botName->setText(namePrompt);
    ui->botSkypeName->setText(skypeNamePrompt);
    m_botNameClicked = false;
    m_botSkypeClicked = false;
    ui->botName->setFocus();
}

bool TOKHelpBottomDlg::callDialog()
{
    prepareDialog();
    return exec() == QDialog::Accepted;
}

bool TOKHelpBottomDlg::breaksListFormat(const QString& text)
{
    return text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

void TOKHelpBottomDlg::botNameClick()
{
    if (!m_botNameClicked)
        ui->botName->clear();
    m_botNameClicked = true;
}

void TOKHelpBottomDlg::OnBotSkypeClick()
{
    if (!m_botSkypeClicked)
        ui->botSkypeName->clear();
    m_botSkypeClicked = true;
}

void TOKHelpBottomDlg::OKBtnClick()
{
    // The robot list file separates fields with "," and robots with line ends.
    if (breaksListFormat(ui->botName->text()) || breaksListFormat(ui->botSkypeName->text())) {
        m_boxes.show(QStringLiteral("Add VelmoraBot"), QLatin1String(OperatorWords::robotAddressBadCharacters),
                     MessageBoxes::Icon::Warning);
        return; // the dialog stays open for a correction
    }
    // The robot's line begins with its location, and the file's reader takes a line beginning
    // with "#" for its last-selected line.
    if (ui->botName->text().startsWith(QLatin1Char('#'))) {
        m_boxes.show(QStringLiteral("Add VelmoraBot"), locationStartsWithHash, MessageBoxes::Icon::Warning);
        return;
    }
    m_description = ui->botName->text();
    m_skypeName = ui->botSkypeName->text();
    m_appName = m_skypeName;
    TOKBottomDlg::OKBtnClick();
}

bool TOKHelpBottomDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == ui->botName || watched == ui->botSkypeName)) {
        // Focus must not select the prompt: typing without a click adds to it.
        const bool handled = watched->event(event);
        auto* edit = static_cast<QLineEdit*>(watched);
        edit->deselect();
        edit->end(false);
        return handled;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui->botName)
            botNameClick();
        else if (watched == ui->botSkypeName)
            OnBotSkypeClick();
    }
    return TOKBottomDlg::eventFilter(watched, event);
}
