#pragma once

#include "shell/ProgramExit.h"
#include "shell/Unit2.h"

#include <memory>

struct ControllerState;
class Clock;
class MessageBoxes;

// Every window of the controller, each created once at start, in one fixed order, and kept for
// the whole run.
class ControllerWindows
{
public:
    ControllerWindows(ControllerState& state, MessageBoxes& boxes, const Clock& clock, ProgramExit exit,
                      TForm2::LinkFactory linkFactory, TForm2::Options options = {});
    ~ControllerWindows();

    // Creates the windows in order. False when the main window's start-up ends the program; the
    // later windows are then not created.
    bool create();
    // Shows the main window at the centre of the screen.
    void showMainWindow();

    TForm2* Form2() const { return m_form2.get(); }

private:
    ControllerState& m_state;
    MessageBoxes& m_boxes;
    const Clock& m_clock;
    ProgramExit m_exit;
    TForm2::LinkFactory m_linkFactory;
    TForm2::Options m_options;

    std::unique_ptr<TForm2> m_form2;
    // Added here, in this order, as they are built: TOKHelpBottomDlg, TPagesDlg,
    // TchangePasswordForm, TwifiDialog, TOKRightDlg, TOKRightDlg12, TOKRightDlg2, TOKRightDlg1.
};
