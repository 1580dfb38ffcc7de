#include "motion/Laser.h"

#include "core/ELinkError.h"
#include "core/RobotSender.h"
#include "protocol/Messages.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/LogFile.h"

#include <QAbstractButton>
#include <QSlider>

namespace {
constexpr int normalMax = 60;
constexpr int fineMax = 180;
} // namespace

Laser::Laser(const Widgets& widgets, ControllerState& state, RobotSender& sender, const LogFile& log,
             StatusDisplay statusBarDisplay, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_sender(sender), m_log(log), m_status(std::move(statusBarDisplay))
{
}

void Laser::connectWidgets()
{
    if (m_w.laserButton)
        connect(m_w.laserButton, &QAbstractButton::clicked, this, &Laser::laserButtonClick);
}

// Steps done before a failure stay done; the rest is skipped.
void Laser::lasertoggle()
{
    if (!m_state.hasLaser)
        return;
    try {
        if (m_state.laserOn) {
            m_sender.send(Messages::laserOff());
            m_state.laserOn = false;
            m_status(QStringLiteral("Laser Off"), true);
            fineAimingOff();
            showLaserState(false);
        } else {
            for (const QString& text : Messages::laserOnSequence())
                m_sender.send(text);
            m_state.laserOn = true;
            m_status(QStringLiteral("Laser On"), false);
            fineAimingOn();
            showLaserState(true);
        }
    } catch (const ELinkError&) {
        // The laser keeps its state; the operator can toggle again.
        m_log.writelogfile(QStringLiteral("Laser Switching failure"));
    }
}

// The maximum is raised before the position grows, so the slider never clips it.
void Laser::fineAimingOn()
{
    for (QSlider* bar : {m_w.panBar, m_w.tiltBar}) {
        bar->setMaximum(fineMax);
        bar->setValue(bar->value() * 3);
    }
}

// The position shrinks before the maximum is lowered, for the same reason.
void Laser::fineAimingOff()
{
    for (QSlider* bar : {m_w.panBar, m_w.tiltBar}) {
        bar->setValue(roundEven(bar->value() / 3.0));
        bar->setMaximum(normalMax);
    }
}

void Laser::showLaserState(bool on)
{
    if (!m_w.laserButton)
        return;
    QFont font = m_w.laserButton->font();
    font.setBold(on);
    m_w.laserButton->setFont(font);
    QPalette palette = m_w.laserButton->palette();
    const QColor colour = on ? QColor(Qt::red) : QColor(Qt::black);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::WindowText, colour);
    m_w.laserButton->setPalette(palette);
}
