#include "motion/Mast.h"

#include "core/RobotSender.h"
#include "motion/HoldButton.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"

#include <QAbstractButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

Mast::Mast(const Widgets& widgets, ControllerState& state, RobotSender& sender, StatusDisplay statusBarDisplay,
           ReloadBotFile reloadBotFile, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_sender(sender), m_status(std::move(statusBarDisplay)),
      m_reloadBotFile(std::move(reloadBotFile))
{
}

void Mast::connectWidgets()
{
    if (m_w.mastControlBar)
        connect(m_w.mastControlBar, &QSlider::valueChanged, this, &Mast::mastControlBarChange);
    QAbstractButton* const memories[] = {m_w.mast1, m_w.mast2, m_w.Button4};
    for (int n = 1; n <= 3; ++n) {
        if (QAbstractButton* button = memories[n - 1]) {
            HoldButton::watch(button, [this, n] { MastMemoryDown(n); }, [this, n] { MastMemoryUp(n); });
        }
    }
    if (m_w.mastTimer)
        connect(m_w.mastTimer, &QTimer::timeout, this, &Mast::mastTimerTimer);
}

void Mast::mastControlBarChange()
{
    if (m_state.mastBarSync) {
        m_state.mastBarSync = false;
        return;
    }
    if (m_sender.streamCount() == 0)
        return;
    m_sender.send(Messages::mast(m_w.mastControlBar->value()));
}

void Mast::MastMemoryDown(int n)
{
    // A running timer keeps its first start, so the hold is timed from the first press.
    if (m_w.mastTimer && !m_w.mastTimer->isActive())
        m_w.mastTimer->start();
    m_state.mastMemoryChanged = n;
    m_heldSlot = n;
}

void Mast::mastTimerTimer()
{
    if (m_w.mastTimer)
        m_w.mastTimer->stop();
    // The held button's number: a recall from the keyboard meanwhile clears mastMemoryChanged.
    m_status(QStringLiteral("Saved Mast position to M%1").arg(m_heldSlot), true);
}

void Mast::recall(int n)
{
    // A recall changes no memory, so a later robot list rewrite (perhaps for another robot
    // after the next sign-in) must not copy these positions over.
    m_state.mastMemoryChanged = 0;
    m_w.mastControlBar->setValue(m_state.mastMemory[n - 1]);
    m_status(QStringLiteral("Recalled Mast position M%1.").arg(n), true);
}

void Mast::MastMemoryUp(int n)
{
    if (n < 1 || n > 3)
        return;
    const bool quickClick = m_w.mastTimer && m_w.mastTimer->isActive();
    if (m_w.mastTimer)
        m_w.mastTimer->stop();
    if (quickClick) {
        recall(n);
    } else {
        m_state.mastMemory[n - 1] = m_w.mastControlBar->value();
        m_state.mastMemoryChanged = n;
        if (m_reloadBotFile)
            m_reloadBotFile(-1);
        m_state.mastMemoryChanged = 0;
    }
}

bool Mast::mastPositionReport(int position)
{
    if (!m_state.mastBarSync)
        return false;
    // While the flag is set the slider's change handler sends nothing and clears it; when the
    // position is unchanged there is no change, so the flag is cleared here as well.
    m_w.mastControlBar->setValue(position);
    m_state.mastBarSync = false;
    return true;
}

void Mast::setMastTabVisible(bool visible)
{
    if (!m_w.PageControl1 || !m_w.TabSheet2)
        return;
    const int index = m_w.PageControl1->indexOf(m_w.TabSheet2);
    if (index >= 0)
        m_w.PageControl1->setTabVisible(index, visible);
}
