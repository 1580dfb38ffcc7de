#include "dialogs/changePassword.h"

#include "dialogs/FormActivation.h"
#include "link/ELinkError.h"
#include "link/RobotSender.h"
#include "protocol/Messages.h"
#include "shell/Artwork.h"
#include "shell/LogFile.h"
#include "shell/MessageBoxes.h"
#include "ui_changePassword.h"

TchangePasswordForm::TchangePasswordForm(MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                                         std::function<QString()> userName, QWidget* parent)
    : QDialog(parent), m_boxes(boxes), m_sender(sender), m_log(log), m_userName(std::move(userName)),
      m_runModal([](TchangePasswordForm& form) { form.exec(); }), ui(new Ui::changePasswordForm)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    ui->Image1->setPixmap(Artwork::robot());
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
    m_confirmed = false;
    try {
        if (m_sender.streamCount() >= 1)
            m_sender.send(Messages::changePassword(m_userName(), m_oldPassword, m_newPassword));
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

void TchangePasswordForm::oKBtnClick()
{
    if (ui->newPassword->text() != ui->confirmPassword->text()) {
        m_confirmed = false;
        m_boxes.show(QStringLiteral("Error"), QStringLiteral("Password Mismatch."), MessageBoxes::Icon::None);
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

QString TchangePasswordForm::passWord() const
{
    return m_confirmed ? m_oldPassword + QLatin1Char(':') + m_newPassword : QString();
}
