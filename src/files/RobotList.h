#pragma once

#include "core/ProgramExit.h"

#include <QObject>
#include <QString>
#include <QStringList>

struct ControllerState;
class MessageBoxes;
class QListWidget;
class QLineEdit;
class QCheckBox;
class QKeyEvent;
class TOKHelpBottomDlg;

// The robot list: the robot table read from and written to "velmorabot.ini" (RobotListFile), the
// list box of the main view with the credential fields beside it, and the add / delete / info
// handlers.
class RobotList : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QListWidget* ListBox1 = nullptr;
        QLineEdit* UserName = nullptr;
        QLineEdit* PassWord = nullptr;
        QCheckBox* CheckBox1 = nullptr;
    };

    RobotList(ControllerState& state, MessageBoxes& boxes, Widgets widgets, ProgramExit exit,
              QString path = QStringLiteral("velmorabot.ini"), QObject* parent = nullptr);

    // The add dialog is created after the main window, so it is handed over later.
    void setAddDialog(TOKHelpBottomDlg* dialog) { m_addDialog = dialog; }

    // Reads the file into the robot table and the list box. Returns false, after the "not found"
    // box, when the file cannot be read (at start the caller then ends the program).
    bool loadVelmorabot();
    // Writes the file from the robot table (i = -1 all robots, i >= 0 all but entry i) and reads
    // it again.
    void reloadBotFile(int i);

    void addBotNameClick();
    void delBotClick();
    void showBotInfo();
    void botSelectionKeyDown(QKeyEvent* event);
    void UserNameClick();
    void PassWordClick();
    void CheckBox1Click();

signals:
    // Enter in the list box signs in.
    void signInRequested();

private:
    // afterWrite: a missing file then ends the program here.
    bool load(bool afterWrite);

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    Widgets m_w;
    ProgramExit m_exit;
    QString m_path;
    TOKHelpBottomDlg* m_addDialog = nullptr;
    // Robot lines past the table's last entry, exactly as read.
    QStringList m_unlisted;
};
