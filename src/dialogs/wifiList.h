#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class LogFile;
class MessageBoxes;
class QLabel;
class QRadioButton;
class RobotSender;
struct ControllerState;

namespace Ui {
class wifiDialog;
}

// The robot's visible wireless networks, one row each, to move the robot to another one.
// Asked for with wifipanelClick; the dispatcher stores the robot's list in wifiListReply and
// calls wifiListShow; the rows are built from that list whenever the dialog is activated.
class TwifiDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxRows = 8;

    // The main window's status line: text, transient.
    using StatusBarDisplay = std::function<void(const QString& text, bool transient)>;

    // wifiIndicator: the main window's Wi-Fi indicator, hidden once a switch has been asked for.
    TwifiDialog(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, LogFile& log,
                StatusBarDisplay statusBarDisplay, QWidget* wifiIndicator, QWidget* parent = nullptr);
    ~TwifiDialog() override;

    // Click on the main window's Wi-Fi indicator: asks the robot for its list. A failed write
    // is thrown on (ELinkError) to the general error handler.
    void wifipanelClick();
    // The robot's list has been stored in wifiListReply: shows the dialog (without blocking)
    // and brings it to the front, so it is activated and builds its rows.
    void wifiListShow();

    void onActivate();
    void OKBtnClick();
    void CancelBtnClick();

    // Rows on show, in order (for the window and for tests).
    int rowCount() const { return m_rows.size(); }
    QString rowName(int row) const;     // 0-based
    QString rowStrength(int row) const; // the label's text
    bool rowChecked(int row) const;
    bool rowSelectable(int row) const;
    void checkRow(int row);
    // The note shown in place of rows, or over them when the list is longer than the rows.
    QString note() const;

protected:
    void reject() override;

private:
    struct Row
    {
        QString name; // as sent by the robot, "~" turned back into blanks
        QRadioButton* button;
        QLabel* strength;
    };

    void removeRows();
    void addRow(const QString& name, const QString& strength);
    int checkedRow() const;

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    LogFile& m_log;
    StatusBarDisplay m_statusBarDisplay;
    QPointer<QWidget> m_wifiIndicator;
    const std::unique_ptr<Ui::wifiDialog> ui;
    QList<Row> m_rows;
    int m_selectedRow = -1;
};
