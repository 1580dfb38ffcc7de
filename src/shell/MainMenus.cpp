/*
 * Builds the main window's two pop-up menus, both parented to the owner widget, and stores raw
 * pointers to them and their actions in MainMenus. Every action and the modes submenu get an
 * object name equal to the member that holds them, so they can be found by name.
 */
#include "shell/MainMenus.h"

#include <QAction>
#include <QMenu>

namespace {

// Actions that are not visible stay in the menu, so their handlers can still be connected.
QAction* item(QMenu* menu, const char* name, const QString& caption, bool visible = true)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setVisible(visible);
    return action;
}

QAction* separator(QMenu* menu, const char* name)
{
    QAction* action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

} // namespace

MainMenus::MainMenus(QWidget* owner)
{
    // Qt deletes the menus and their actions along with owner. MainMenus only points at them.
    PopupMenu1 = new QMenu(owner);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Settings1 = item(PopupMenu1, "Settings1", QStringLiteral("Settings"));
    About1 = item(PopupMenu1, "About1", QStringLiteral("Help"));
    About2 = item(PopupMenu1, "About2", QStringLiteral("About"));

    drivePopUp = new QMenu(owner);
    drivePopUp->setObjectName(QStringLiteral("drivePopUp"));
    modes = drivePopUp->addMenu(QStringLiteral("Modes / Actions"));
    modes->setObjectName(QStringLiteral("modes"));
    // The submenu and the action that opens it both carry the name "modes".
    modes->menuAction()->setObjectName(QStringLiteral("modes"));
    sweepModeButton = item(modes, "sweepModeButton", QStringLiteral("Camera Sweep"));
    // The action is checkable, so the menu shows whether sweep mode is on.
    sweepModeButton->setCheckable(true);
    N2 = separator(modes, "N2");
    HighResolutionPicture1 = item(modes, "HighResolutionPicture1", QStringLiteral("High Resolution Snapshot"));
    // Hidden items: their handlers exist, but no part of the controller offers them.
    forceCamera = item(modes, "forceCamera", QStringLiteral("Force Video"), false);
    VideoPlayer1 = item(modes, "VideoPlayer1", QStringLiteral("Video Player"), false);
    SecuitySettings1 = item(modes, "SecuitySettings1", QStringLiteral("SecuitySettings"), false);
    // These items come after the Modes submenu, directly in drivePopUp.
    Settings2 = item(drivePopUp, "Settings2", QStringLiteral("Settings"));
    N1 = separator(drivePopUp, "N1");
    ChangePassword1 = item(drivePopUp, "ChangePassword1", QStringLiteral("Change Password"));
    Help1 = item(drivePopUp, "Help1", QStringLiteral("Help"));
    About3 = item(drivePopUp, "About3", QStringLiteral("About"));
}
