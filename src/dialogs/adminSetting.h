#pragma once

#include "core/ProgramExit.h"

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

class MessageBoxes;
class RobotSender;
class SettingsFile;
struct ControllerState;

namespace Ui {
class OKRightDlg;
}

// The settings dialog: the robot's users and maximum speed (administrators only) and the
// controller's own settings. Created once and reused; its state lives for the whole run.
class TOKRightDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxUsers = 11;
    static constexpr int minSpeed = 40;
    static constexpr int statusClearMs = 25000;

    struct UserSlot
    {
        QString name;
        QString password;
        QString admin; // "1" for an administrator; anything else is not
    };

    TOKRightDlg(ControllerState& state, MessageBoxes& boxes, RobotSender& sender, SettingsFile& settings,
                QWidget* parent = nullptr);
    ~TOKRightDlg() override;

    // --- what the main window wires up ---
    // Runs the dialog modally and returns the QDialog result; exec() unless replaced (tests).
    void setRunModal(std::function<int()> runModal) { m_runModal = std::move(runModal); }
    // The user name the operator signed in with (the sign-in view's UserName text).
    void setSignedInUser(std::function<QString()> signedInUser) { m_signedInUser = std::move(signedInUser); }
    // Makes the main window stay on top (true) or a normal window (false).
    void setMainStayOnTop(std::function<void(bool)> stayOnTop) { m_stayOnTop = std::move(stayOnTop); }
    // Ends the program when the settings file cannot be read back after a save.
    void setProgramExit(ProgramExit exit) { m_exit = std::move(exit); }

    // --- what the dispatcher and the call handling call ---
    // Shows the mast-mute box for a robot with a mast (the bars move down under it) or hides it.
    void setMastControls(bool hasMast);
    bool mastControlsShown() const;

    // --- what the openers use ---
    bool admin() const { return m_admin; }
    void setAdmin(bool admin) { m_admin = admin; }
    // Shows the dialog modally; true when it was closed with OK.
    bool callDialog();
    void showFirstTab();
    void setSpeedVal(int speed);
    QString speedValText() const;
    bool usersChanged() const { return m_usersChanged; }
    bool speedChanged() const { return m_speedChanged; }
    const QStringList& userEntries() const { return m_userEntries; }
    const std::array<UserSlot, maxUsers>& userTable() const { return m_userTable; }
    // Text of the status panel.
    QString statusText() const;

    // --- handlers ---
    void settingsLoad();
    void listboxMouseDown();
    void addUserClick();
    void editUserClick();
    void Button2Click();
    void speedTrack();
    void restartBotClick();
    void Timer1Timer();
    void CancelBtnClick();
    void dialogClose();

    void alwaysOnTopChange();
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void autoCenterClick();
    void mastMuteCheckBoxClick();
    void muteBarChange();
    void TrackBar1Change();
    void timeoutBarChange();
    void muteBarPanelClick();

    QTimer Timer1; // clears the status panel

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStatus(const QString& text);
    void fillControllerTab();
    void fillUsersFromEntries();
    void setUserEditing(bool enabled);
    void clearSelection();
    void sortEntries();
    bool nameExists(const QString& name) const;
    // False, after a box naming the character, when the user list message cannot carry a field.
    bool carriedByUserList(const QString& name, const QString& password);
    void settingChanged(const QString& message);
    void sendIfCalling(bool changed, const QString& text);

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    RobotSender& m_sender;
    SettingsFile& m_settings;
    const std::unique_ptr<Ui::OKRightDlg> ui;

    std::function<int()> m_runModal;
    std::function<QString()> m_signedInUser;
    std::function<void(bool)> m_stayOnTop;
    ProgramExit m_exit;

    bool m_admin = false;
    std::array<UserSlot, maxUsers> m_userTable{};
    QStringList m_userEntries;
    bool m_userSelected = false;
    int m_selectedPos = -1;
    QString m_selectedName;
    bool m_usersChanged = false;
    bool m_speedChanged = false;

    bool m_settingsChanged = false;
    bool m_driveTimeOutChanged = false;
    bool m_speedToMuteChanged = false;
    bool m_mastMuteChanged = false;

    // Controls set by the dialog itself are not the operator changing them.
    bool m_filling = false;
};
