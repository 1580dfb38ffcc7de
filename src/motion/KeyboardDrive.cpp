#include "motion/KeyboardDrive.h"

#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "motion/CameraHead.h"
#include "motion/Laser.h"
#include "motion/Mast.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QWidget>

KeyboardDrive::KeyboardDrive(const Widgets& widgets, ControllerState& state, CameraHead& camera, Laser& laser,
                             Mast& mast, std::function<void()> highResolutionPicture,
                             std::function<bool()> driveViewShown, StatusDisplay statusBarDisplay, QObject* parent)
    : QObject(parent), m_w(widgets), m_state(state), m_camera(camera), m_laser(laser), m_mast(mast),
      m_highResolutionPicture(std::move(highResolutionPicture)), m_driveViewShown(std::move(driveViewShown)),
      m_status(std::move(statusBarDisplay))
{
}

void KeyboardDrive::install(QWidget* window)
{
    m_window = window;
    qApp->installEventFilter(this);
}

bool KeyboardDrive::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // On X11 a held key repeats as release and press pairs; neither may unlatch or act again.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat())
        return false;
    // Any key coming up ends the latch, even one whose release went to another window (a box
    // that opened meanwhile): a latch left set would swallow the next key.
    if (type == QEvent::KeyRelease) {
        FormKeyUp();
        return false;
    }
    if (!m_driveViewShown || !m_driveViewShown())
        return false;
    // A key the focused control ignores travels on to its parents, through this filter again:
    // act only on its first receiver, which belongs to the window.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (m_window && widget->window() != m_window))
        return false;
    QWidget* const first = QApplication::focusWidget();
    if (first ? widget != first : (m_window && widget != m_window))
        return false;
    if (!key->text().isEmpty()) // modifiers alone type nothing and must not latch
        FormKeyDown(key->text().at(0));
    return false;
}

void KeyboardDrive::FormKeyDown(QChar key)
{
    if (m_keyLatch)
        return;
    // No key moves a wheel, so none releases the hold of a stalled link: that takes the pad or
    // the stick.
    switch (key.unicode()) {
    case u'w':
    case u'W':
        m_camera.TiltUpClick();
        break;
    case u's':
    case u'S':
        m_camera.TiltDownClick();
        break;
    case u'a':
    case u'A':
        m_w.panBar->setValue(m_w.panBar->value() - 1);
        break;
    case u'd':
    case u'D':
        m_w.panBar->setValue(m_w.panBar->value() + 1);
        break;
    case u'c':
    case u'C':
        centre();
        break;
    case u'P':
        if (m_highResolutionPicture)
            m_highResolutionPicture();
        break;
    case u'!':
        recallMast(1);
        break;
    case u'@':
        recallMast(2);
        break;
    case u'#':
        recallMast(3);
        break;
    case u'1':
    case u'2':
    case u'3':
        m_camera.recall(key.unicode() - u'0');
        break;
    case u'l':
    case u'L':
        m_laser.lasertoggle();
        break;
    default:
        break;
    }
    m_keyLatch = true;
}

void KeyboardDrive::FormKeyUp()
{
    m_keyLatch = false;
}

// Passing through h - 1 makes each slider send even when it already stands at the centre.
void KeyboardDrive::centre()
{
    for (QSlider* bar : {m_w.panBar, m_w.tiltBar}) {
        const int h = roundEven(bar->maximum() / 2.0);
        bar->setValue(h - 1);
        bar->setValue(h);
    }
}

void KeyboardDrive::recallMast(int n)
{
    if (!m_state.hasMast || !m_w.mastControlBar)
        return;
    m_mast.recall(n);
}
