/*
 * Edits the robot's outgoing mail account. When the program shows the dialog, every field is reset
 * to its default and then refilled from the stored settings reply. That reply is split on "%" into
 * "key=value" pieces, and applyPiece matches each key against the fields it knows. The two
 * encryption buttons share a group whose ids are the ServerTypeChoice values, and switching
 * between them re-runs ServerTypeClick. On OK, failedCheck runs length and character checks: the
 * first failure is shown in a box, otherwise emailSettingBack formats the fields and the text is
 * sent before the dialog is accepted. withPasswordMasked is static and works on any reply text.
 */
#include "dialogs/emailSetting.h"

#include "core/RobotSender.h"
#include "protocol/FieldCheck.h"
#include "protocol/ListSplit.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/LogFile.h"
#include "core/MessageBoxes.h"
#include "ui_emailSetting.h"

#include <QButtonGroup>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QShowEvent>

namespace {

// Far longer than any message or address, short enough that laying out a robot's text cannot
// freeze the window (a long line without breaks takes the editors minutes).
constexpr int longestValue = 4000;

// The value is written only when the whole text parses as a base-10 int, so a caller's starting
// value survives "12a", an empty text or a number out of int range.
bool strictInt(const QString& text, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    if (ok)
        value = parsed;
    return ok;
}

} // namespace

TOKRightDlg2::TOKRightDlg2(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                           QWidget* parent)
    : QDialog(parent), m_state(state), m_boxes(boxes), m_sender(sender), m_log(log), ui(new Ui::OKRightDlg2),
      m_serverTypeGroup(new QButtonGroup(this))
{
    ui->setupUi(this);
    // Only digits can be typed, so the port never holds a sign or letter; an empty port is left
    // for failedCheck to refuse.
    ui->portNumberEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->portNumberEdit));
    ui->passwordEdit->setEchoMode(QLineEdit::Normal);
    // The group ids are the ServerTypeChoice values, so checkedId is both the server type sent
    // back and the position read from the reply: "0" means no encryption and "1" means TLS.
    m_serverTypeGroup->addButton(ui->ServerTypeNone, NoEncryption);
    m_serverTypeGroup->addButton(ui->ServerTypeTLS, TlsEncryption);

    // idToggled fires for the button turned off as well as the one turned on; acting only on the
    // checked one runs the enable rule once per switch.
    connect(m_serverTypeGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            ServerTypeClick();
    });
    connect(ui->OKBtn, &QPushButton::clicked, this, &TOKRightDlg2::OKBtnClick);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &TOKRightDlg2::CancelBtnClick);
    // "Send Test Message" has no action on the robot side yet.
    ServerTypeClick();
}

TOKRightDlg2::~TOKRightDlg2() = default;

void TOKRightDlg2::showEvent(QShowEvent* event)
{
    // Only a show requested by the program reloads the fields; a spontaneous show, such as a
    // restore from minimised, keeps what the operator typed.
    if (!event->spontaneous())
        emailSettingsShow();
    QDialog::showEvent(event);
}

int TOKRightDlg2::serverType() const
{
    // checkedId gives -1 while neither button is checked.
    return m_serverTypeGroup->checkedId();
}

void TOKRightDlg2::ServerTypeClick()
{
    // Text in the disabled account fields is kept and still sent by emailSettingBack; only
    // failedCheck skips its length checks when TLS is off.
    const bool tls = serverType() == TlsEncryption;
    ui->userNameEdit->setEnabled(tls);
    ui->passwordEdit->setEnabled(tls);
    ui->userName->setEnabled(tls);
    ui->password->setEnabled(tls);
}

void TOKRightDlg2::emailSettingsShow()
{
    // Resetting first means a key missing from the reply shows as empty or default, not as what an
    // earlier opening displayed.
    ui->serverNameEdit->clear();
    ui->portNumberEdit->clear();
    ui->userNameEdit->clear();
    ui->passwordEdit->clear();
    ui->recepEmailedit->clear();
    ui->senderEmailIDEdit->clear();
    ui->msgBodyMemo->clear();
    ui->ServerTypeNone->setChecked(true);
    ui->msgsendFreq->setCurrentIndex(0);
    ServerTypeClick();

    // Every piece goes to applyPiece, including the leading keyword, which it drops as an unknown
    // key. For example, "MAILSETTING%ServerName=mail%serverType=1" sets the server name and then
    // checks TLS.
    const QStringList pieces = splitList(m_state.emailSettingsReply, QLatin1Char('%'));
    for (const QString& piece : pieces)
        applyPiece(piece);
    // Re-applies the enable rule once the reply has had its say on the encryption choice.
    ServerTypeClick();
}

void TOKRightDlg2::applyPiece(const QString& piece)
{
    // "PortNumber=25" gives key "PortNumber" and value "25"; only items 0 and 1 are read, so
    // anything after a second "=" is dropped.
    const QStringList items = splitList(piece, QLatin1Char('='));
    if (items.isEmpty())
        return;
    const QString& key = items.at(0);
    const struct
    {
        const char* key;
        QLineEdit* edit;
    } textFields[] = {
        {"ServerName", ui->serverNameEdit}, {"PortNumber", ui->portNumberEdit}, {"Username", ui->userNameEdit},
        {"Password", ui->passwordEdit},     {"Recep", ui->recepEmailedit},      {"sendEmail", ui->senderEmailIDEdit},
    };
    const bool isBody = SameTextAscii(key, QStringLiteral("msgBody"));
    const bool isServerType = SameTextAscii(key, QStringLiteral("serverType"));
    const bool isFrequency = SameTextAscii(key, QStringLiteral("msgSendFreq"));
    QLineEdit* edit = nullptr;
    // The key is compared with each of the six names; the last match wins, and no match leaves
    // edit null.
    for (const auto& field : textFields)
        if (SameTextAscii(key, QLatin1String(field.key)))
            edit = field.edit;
    if (!edit && !isBody && !isServerType && !isFrequency)
        return; // the leading "MAILSETTING" and keys that are not ours

    // A known key without a value, or a choice the dialog does not offer, leaves the field as it
    // was rather than guessing.
    auto bad = [&] { m_log.writelogfile(QStringLiteral("Bad entry in e-mail settings, ignored: ") + piece); };
    // For example, a bare "Password" piece has one item and is logged without touching the field.
    if (items.size() < 2)
        return bad();
    QString value = items.at(1);
    // For example, a 5000-character value keeps its first 4000 characters, and both lengths are
    // logged.
    if (value.size() > longestValue) {
        m_log.writelogfile(QStringLiteral("E-mail setting %1 cut to %2 of its %3 characters")
                               .arg(key)
                               .arg(longestValue)
                               .arg(value.size()));
        value.truncate(longestValue);
    }
    if (edit) {
        edit->setText(value);
    } else if (isBody) {
        ui->msgBodyMemo->setPlainText(value);
    } else if (isServerType) {
        int position = -1;
        // Only a position that names a group button is taken: "1" checks TLS, while "2" or "x" is
        // logged and the earlier choice stays.
        if (!strictInt(value, position) || !m_serverTypeGroup->button(position))
            return bad();
        m_serverTypeGroup->button(position)->setChecked(true);
    } else {
        // -1 is the robot's own "no frequency chosen".
        int position = -2;
        // Accepts -1 up to count-1, and -1 leaves the list with no item shown. With four entries,
        // "3" is taken and "4" is refused.
        if (!strictInt(value, position) || position < -1 || position >= ui->msgsendFreq->count())
            return bad();
        ui->msgsendFreq->setCurrentIndex(position);
    }
}

QString TOKRightDlg2::failedCheck() const
{
    const bool tls = serverType() == TlsEncryption;
    // Checks run in screen order and stop at the first failure, so one message is shown. Server
    // name, both addresses and, under TLS, the account fields need at least five characters; the
    // port and body need one.
    if (ui->serverNameEdit->text().size() < 5)
        return QStringLiteral("Server Name cannot be empty");
    if (ui->portNumberEdit->text().isEmpty())
        return QStringLiteral("Port number cannot be empty");
    if (tls && ui->userNameEdit->text().size() < 5)
        return QStringLiteral("Username cannot be empty");
    if (tls && ui->passwordEdit->text().size() < 5)
        return QStringLiteral("Password cannot be empty");
    if (ui->recepEmailedit->text().size() < 5)
        return QStringLiteral("Address for recepient cannot be empty");
    if (ui->senderEmailIDEdit->text().size() < 5)
        return QStringLiteral("Sender address cannot be empty");
    if (ui->msgBodyMemo->toPlainText().isEmpty())
        return QStringLiteral("Message body cannot be empty");

    // The message joins "key=value" pieces with "%" and the robot's answer comes back as a list:
    // a "%" or "=" in a value would split it; a blank ends a value (the body sends its blanks as "|").
    using FieldCheck::Carrier;
    // Each field is scanned for "%" and "="; the field name here is used only in the refusal
    // message, and the body alone travels as Plain.
    const struct
    {
        const char* field;
        QString text;
        Carrier carrier;
    } fields[] = {
        {"Server Name", ui->serverNameEdit->text(), Carrier::ListItem},
        {"Port Number", ui->portNumberEdit->text(), Carrier::ListItem},
        {"User Name", ui->userNameEdit->text(), Carrier::ListItem},
        {"Password", ui->passwordEdit->text(), Carrier::ListItem},
        {"recipient address", ui->recepEmailedit->text(), Carrier::ListItem},
        {"sender address", ui->senderEmailIDEdit->text(), Carrier::ListItem},
        {"Message Body", ui->msgBodyMemo->toPlainText(), Carrier::Plain},
    };
    for (const auto& f : fields) {
        // A null character means nothing was refused; otherwise the first refused character of the
        // first offending field is reported.
        const QChar refused = FieldCheck::firstRefused(f.text, QLatin1String("%="), f.carrier);
        if (!refused.isNull())
            return FieldCheck::refusalText(QLatin1String(f.field), refused);
    }
    return QString();
}

QString TOKRightDlg2::emailSettingBack() const
{
    Messages::EmailSettings settings;
    settings.serverName = ui->serverNameEdit->text();
    settings.portNumber = ui->portNumberEdit->text();
    settings.userName = ui->userNameEdit->text();
    settings.password = ui->passwordEdit->text();
    settings.recipient = ui->recepEmailedit->text();
    settings.body = ui->msgBodyMemo->toPlainText();
    // May be -1 when neither button is checked; the text layout itself comes from
    // Messages::emailSettingBack.
    settings.serverType = serverType();
    settings.senderEmail = ui->senderEmailIDEdit->text();
    settings.sendFrequency = ui->msgsendFreq->currentIndex();
    return Messages::emailSettingBack(settings);
}

void TOKRightDlg2::OKBtnClick()
{
    const QString failure = failedCheck();
    // While a check fails, nothing is sent and the dialog stays open for correction.
    if (!failure.isEmpty()) {
        m_boxes.show(QStringLiteral("Error"), failure, MessageBoxes::Icon::None, MessageBoxes::Ok);
        return;
    }
    // accept runs only after send returns, so a send that throws leaves the dialog open.
    m_sender.send(emailSettingBack());
    accept();
}

void TOKRightDlg2::CancelBtnClick()
{
    reject();
}

// The reply names the robot's mail account password ("%Password=secret%"): a box is no place to
// show it. The value is found the way this dialog reads it (quotes and all), and also masked
// where it stands in the plain form.
QString TOKRightDlg2::withPasswordMasked(const QString& reply)
{
    // Matches "%", then optional blanks or quotes, "password" in any case, optional blanks or
    // quotes, "=", and everything up to the next "%". Group 1 is kept, so "%Password=abc%" becomes
    // "%Password=********%".
    static const QRegularExpression plainForm(QStringLiteral("(%[\\s\"]*password[\\s\"]*=)[^%]*"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString mask = QStringLiteral("********");
    QString masked = reply;
    masked.replace(plainForm, QStringLiteral("\\1") + mask);
    // Pieces come from the unmasked reply. Replace swaps every occurrence of the found value
    // anywhere in the text, not only where the password itself stands.
    for (const QString& piece : splitList(reply, QLatin1Char('%'))) {
        const QStringList items = splitList(piece, QLatin1Char('='));
        // An empty value is skipped, since replacing an empty text would insert the mask at every
        // position.
        if (items.size() >= 2 && SameTextAscii(items.at(0), QStringLiteral("Password")) && !items.at(1).isEmpty())
            masked.replace(items.at(1), mask);
    }
    return masked;
}
