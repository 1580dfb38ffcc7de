#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class LogFile;
class QLabel;
class RobotSender;
class SettingsFile;
struct ControllerState;

namespace Ui {
class OKRightDlg12;
}

// Remote control for the robot's media player: lists a folder on the robot, plays, pauses,
// resumes from a chosen position and stops one file, and sets the volume. The robot's reports
// come back through playerReport.
class TOKRightDlg12 : public QDialog
{
    Q_OBJECT

public:
    TOKRightDlg12(ControllerState& state, RobotSender& sender, SettingsFile& settings, LogFile& log,
                  QWidget* parent = nullptr);
    ~TOKRightDlg12() override;

    // Ends the program when the settings file cannot be read back after a save.
    void setProgramExit(std::function<void(int code)> exit) { m_exit = std::move(exit); }

    // Menu item "Video Player": empties the file list and shows the dialog without blocking.
    void VideoPlayer1Click();
    // The robot's player report, the whole text beginning with "V".
    void playerReport(const QString& text);

    void onDialogShow();
    void fileListEditorClick();
    void fileListClick();
    void listboxMouseDown();
    // A failed write of a playback command is thrown on (ELinkError) to the general error
    // handler; the buttons then stay as they were.
    void playButtonClick();
    void stopButtonClick();
    void TrackBar1Change();

    int selectedIndex() const { return m_selectedIndex; }
    QString statusText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void sendLogged(const QString& text);
    void setElapsedCaption(const QString& text);
    QString folder() const;

    ControllerState& m_state;
    RobotSender& m_sender;
    SettingsFile& m_settings;
    LogFile& m_log;
    const std::unique_ptr<Ui::OKRightDlg12> ui;
    std::function<void(int code)> m_exit;
    QLabel* m_statusPanel;
    int m_selectedIndex = -1;
    bool m_folderEdited = false;
};
