#pragma once

#include "protocol/Messages.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <memory>
#include <utility>

class LogFile;
class MessageBoxes;
class QCheckBox;
class QComboBox;
class QLabel;
class RobotSender;
struct ControllerState;

namespace Ui {
class OKRightDlg1;
}

// The robot's security mode and weekly schedule: read from the robot's settings text when shown,
// written back as one text on OK.
class TOKRightDlg1 : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxEntries = 30;

    // What each action box last said; sent back even while its box is disabled. Its scheduler
    // flag is unused: the scheduler box is read when the settings are written back.
    using ActionFlags = Messages::SecurityActions;

    TOKRightDlg1(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                 QWidget* parent = nullptr);
    ~TOKRightDlg1() override;

    void formShow();
    void importSecuritySettings();
    void writeBackSetting();
    void Button1Click();
    void OKBtnClick();
    void CancelBtnClick();
    void onClose();

    void scanningClick();
    void motionDetectClick();
    void listeningClick();
    void trackingClick();
    void recordSoundClick();
    void takePhotoClick();
    void sendEmailClick();
    void sendIMClick();
    void skypeSessionClick();
    void skypeIMClick();
    void skypeCallClick();
    void sendEmailBtnClick();
    // Row boxes, by day (0 = Monday ... 6 = Sunday).
    void rowBoxClick(int day);

    const ActionFlags& flags() const { return m_flags; }
    const QStringList& skypeIMNames() const { return m_skypeIMNames; }
    const QString& skypeCallName() const { return m_skypeCallName; }
    int entryCount() const { return m_entryCount; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    struct DayRow
    {
        QCheckBox* box;
        QLabel* label;
        QComboBox* start;
        QComboBox* duration;
    };

    void applyEntry(const QString& piece, const QString& key, const QString& value);
    void importSchedulePiece(const QString& piece);
    void setRowEnabled(const DayRow& row, bool enabled);
    void takePhotoFollowsDetectors(bool boxChecked);

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    LogFile& m_log;
    const std::unique_ptr<Ui::OKRightDlg1> ui;
    std::array<DayRow, 7> m_rows{};

    ActionFlags m_flags;
    QStringList m_skypeIMNames;
    QString m_skypeCallName;
    std::array<std::pair<QString, QString>, maxEntries> m_entries{};
    int m_entryCount = 0;
    // Lists are refilled and reselected by the reader; that is not the operator choosing names.
    bool m_reading = false;
};
