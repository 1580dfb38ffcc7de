#include "shell/ControllerWindows.h"

#include <QGuiApplication>
#include <QScreen>

ControllerWindows::ControllerWindows(ControllerState& state, MessageBoxes& boxes, const Clock& clock, ProgramExit exit,
                                     TForm2::LinkFactory linkFactory, TForm2::Options options)
    : m_state(state), m_boxes(boxes), m_clock(clock), m_exit(std::move(exit)), m_linkFactory(std::move(linkFactory)),
      m_options(std::move(options))
{
}

ControllerWindows::~ControllerWindows() = default;

bool ControllerWindows::create()
{
    // 1. The main window; its start-up runs before any dialog exists.
    m_form2 = std::make_unique<TForm2>(m_state, m_boxes, m_clock, m_exit, m_linkFactory, m_options);
    if (!m_form2->FormCreate())
        return false;

    // 2. TOKHelpBottomDlg (add robot), handed to the robot list with setAddDialog.
    // 3. TPagesDlg, 4. TchangePasswordForm, 5. TwifiDialog, 6. TOKRightDlg, 7. TOKRightDlg12,
    // 8. TOKRightDlg2, 9. TOKRightDlg1.
    return true;
}

void ControllerWindows::showMainWindow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), m_form2->size());
        frame.moveCenter(screen->availableGeometry().center());
        m_form2->move(frame.topLeft());
    }
    m_form2->show();
}
