#pragma once

class QAction;
class QMenu;
class QWidget;

// The two pop-up menus of the main window: PopupMenu1 behind the main view's Options button and
// drivePopUp behind the drive view's Options button. Items carry their control names.
struct MainMenus
{
    explicit MainMenus(QWidget* owner);

    QMenu* PopupMenu1;
    QAction* Settings1;
    QAction* About1;
    QAction* About2;

    QMenu* drivePopUp;
    QMenu* modes;
    QAction* sweepModeButton;
    QAction* N2;
    QAction* HighResolutionPicture1;
    QAction* forceCamera;
    QAction* VideoPlayer1;
    QAction* SecuitySettings1;
    QAction* Settings2;
    QAction* N1;
    QAction* ChangePassword1;
    QAction* Help1;
    QAction* About3;
};
