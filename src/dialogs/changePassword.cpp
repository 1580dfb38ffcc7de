/*
 * Lets the operator change their own password. ChangePassword1Click clears the entries, runs the
 * dialog modally and, only when oKBtnClick has confirmed the entries, sends one change message
 * with the signed-in name. The new password is held in m_sentPassword until robotAnswered collects
 * it. m_confirmed links the closing of the dialog to the send, and Cancel, Escape and the close
 * button all clear it.
 */
#include "dialogs/changePassword.h"

#include "dialogs/FormActivation.h"
#include "core/ELinkError.h"
#include "core/RobotSender.h"
#include "protocol/FieldCheck.h"
#include "protocol/Messages.h"
#include "core/LogFile.h"
#include "core/MessageBoxes.h"
#include "ui_changePassword.h"

#include <utility>

TchangePasswordForm::TchangePasswordForm(MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                                         std::function<QString()> userName, const QPixmap& picture,
                                         QWidget* parent)
    : QDialog(parent), m_boxes(boxes), m_sender(sender), m_log(log), m_userName(std::move(userName)),
      m_runModal([](TchangePasswordForm& form) { form.exec(); }), ui(new Ui::changePasswordForm)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    ui->Image1->setPixmap(picture);
    new FormActivation(*this, [this] { formLoad(); });
    connect(ui->oKBtn, &QPushButton::clicked, this, &TchangePasswordForm::oKBtnClick);
    connect(ui->cancelButton, &QPushButton::clicked, this, &TchangePasswordForm::cancelButtonClick);
}

TchangePasswordForm::~TchangePasswordForm() = default;

void TchangePasswordForm::ChangePassword1Click()
{
    // Each opening starts afresh: a change confirmed earlier is never sent again.
    m_confirmed = false;
    formLoad();
    m_runModal(*this);
    if (!m_confirmed)
        return;
    // Cleared once read, so passWord() is empty again after the send.
    m_confirmed = false;
    try {
        // Unlike the player dialog, only a stream is needed here, not an active call. With no
        // stream nothing is sent and m_sentPassword keeps its earlier value.
        if (m_sender.streamCount() >= 1) {
            m_sender.send(Messages::changePassword(m_userName(), m_oldPassword, m_newPassword));
            // Recorded only after send returns, so a send that throws leaves no answer expected.
            m_sentPassword = m_newPassword;
        }
    } catch (const ELinkError&) {
        m_log.writelogfile(QStringLiteral("Password sending error"));
        throw;
    }
}

void TchangePasswordForm::formLoad()
{
    ui->oldPassword->clear();
    ui->newPassword->clear();
    ui->confirmPassword->clear();
}

bool TchangePasswordForm::carried()
{
    // "P:" user ":" current ":" new has no escaping; the new password also comes back in the
    // robot's user list, where "%" separates users and a blank ends an item.
    using FieldCheck::Carrier;
    // The current password must avoid ':', and the new one must avoid ':' and '%' and pass the
    // ListItem rules. The first refused field stops the check, so only one box is shown.
    const struct
    {
        const char* field;
        QString text;
        QLatin1String delimiters;
        Carrier carrier;
    } fields[] = {
        {"Current Password", ui->oldPassword->text(), QLatin1String(":"), Carrier::Plain},
        {"New Password", ui->newPassword->text(), QLatin1String(":%"), Carrier::ListItem},
    };
    for (const auto& f : fields) {
        const QChar refused = FieldCheck::firstRefused(f.text, f.delimiters, f.carrier);
        if (!refused.isNull()) {
            m_boxes.show(QStringLiteral("Error"), FieldCheck::refusalText(QLatin1String(f.field), refused),
                         MessageBoxes::Icon::Error);
            return false;
        }
    }
    return true;
}

void TchangePasswordForm::oKBtnClick()
{
    // On a mismatch the box is shown and accept() still closes the dialog with nothing confirmed,
    // so the operator must reopen it to try again.
    if (ui->newPassword->text() != ui->confirmPassword->text()) {
        m_confirmed = false;
        m_boxes.show(QStringLiteral("Error"), QStringLiteral("Password Mismatch."), MessageBoxes::Icon::None);
    } else if (!carried()) {
        // The dialog stays open so the entry can be corrected; nothing is confirmed.
        m_confirmed = false;
        // Returning here skips accept(), which keeps the dialog open.
        return;
    } else {
        m_oldPassword = ui->oldPassword->text();
        m_newPassword = ui->newPassword->text();
        m_confirmed = true;
    }
    accept();
}

void TchangePasswordForm::cancelButtonClick()
{
    m_confirmed = false;
    QDialog::reject();
}

void TchangePasswordForm::reject()
{
    // Escape and the title bar's close act as Cancel.
    cancelButtonClick();
}

std::optional<QString> TchangePasswordForm::robotAnswered(bool accepted)
{
    // exchange empties the slot, so a second answer to the same change gets nullopt.
    const std::optional<QString> sent = std::exchange(m_sentPassword, std::nullopt);
    return accepted ? sent : std::nullopt;
}

QString TchangePasswordForm::passWord() const
{
    // For example, current "old1" and new "new2" give "old1:new2".
    return m_confirmed ? m_oldPassword + QLatin1Char(':') + m_newPassword : QString();
}
