#pragma once

#include <QDialog>

#include <memory>

class LogFile;
class MessageBoxes;
class QButtonGroup;
class RobotSender;
struct ControllerState;

namespace Ui {
class OKRightDlg2;
}

// The mail account the robot uses for its security notices: filled from the robot's answer when
// shown, checked and sent back on OK.
class TOKRightDlg2 : public QDialog
{
    Q_OBJECT

public:
    enum ServerTypeChoice
    {
        NoEncryption = 0,
        TlsEncryption = 1,
    };

    TOKRightDlg2(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                 QWidget* parent = nullptr);
    ~TOKRightDlg2() override;

    // The robot's reply with the mail account's password masked, for showing it elsewhere.
    static QString withPasswordMasked(const QString& reply);

    void emailSettingsShow();
    void ServerTypeClick();
    void OKBtnClick();
    void CancelBtnClick();

    // The chosen encryption position (-1 when neither is chosen).
    int serverType() const;
    // The text OK sends for the current fields.
    QString emailSettingBack() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The first failed check's message, or an empty text when all pass.
    QString failedCheck() const;
    void applyPiece(const QString& piece);

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    LogFile& m_log;
    const std::unique_ptr<Ui::OKRightDlg2> ui;
    QButtonGroup* m_serverTypeGroup;
};
