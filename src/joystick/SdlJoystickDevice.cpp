/*
 * Puts SDL2's joystick API behind JoystickDevice. Each opened joystick number has an Opened record
 * in m_opened that holds SDL's handle, its instance id and its capture state. update pumps SDL's
 * joystick events and, for captured joysticks only, turns axis and button events into queued
 * change events, which pumpEvents hands out. deviceCount, readPosition, setCapture and pumpEvents
 * call update first. A number must be opened before the other per-number calls: on a number that
 * is not open they return false, do nothing or return an empty list.
 */
#include "joystick/SdlJoystickDevice.h"

#include <SDL.h>

#include <QtGlobal>

#include <cstdlib>

namespace {

constexpr int MaxAxes = 6;
constexpr int MaxButtons = 32;
constexpr int CapturedButtons = 4; // capture reports the first four buttons only
constexpr quint16 RestReading = 32768;

// An axis that rests at one end (a trigger) keeps that end as its rest position.
constexpr int TriggerRest = 32000;

// The difference is taken in int, so it cannot wrap around in 16 bits; for example, distance(100,
// 300) is 200.
quint32 distance(quint16 a, quint16 b)
{
    return static_cast<quint32>(std::abs(static_cast<int>(a) - static_cast<int>(b)));
}

} // namespace

SdlJoystickDevice::SdlJoystickDevice()
{
    // SDL must not take over SIGINT/SIGTERM from the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The program's windows are not SDL's, so SDL never sees them focused.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // If this fails, deviceCount reports 0 and open fails, so the component sees no joysticks at
    // all.
    m_initialised = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
}

SdlJoystickDevice::~SdlJoystickDevice()
{
    for (Opened& opened : m_opened)
        SDL_JoystickClose(opened.joystick);
    m_opened.clear();
    if (m_initialised)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Adds 32768 and clamps to 0..65535: -32768 reads 0, 0 reads 32768, and 32767 reads 65535.
quint16 SdlJoystickDevice::toReading(int sdlAxisValue)
{
    return static_cast<quint16>(qBound(0, sdlAxisValue + 32768, 65535));
}

// Each of the eight directions is a step of 4500 clockwise from up. SDL_HAT_CENTERED and any other
// bit combination read as PovCentred.
quint32 SdlJoystickDevice::hatToPov(quint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return JoyDeviceReading::PovCentred;
    }
}

SdlJoystickDevice::Opened* SdlJoystickDevice::find(int id)
{
    auto it = m_opened.find(id);
    return it == m_opened.end() ? nullptr : &it.value();
}

// Lets SDL read its devices, then sorts their events to the captured joysticks. Nothing else in
// the program uses SDL's event queue, so whatever is left there is dropped.
void SdlJoystickDevice::update()
{
    if (!m_initialised)
        return;
    SDL_JoystickUpdate();
    // Events are fetched in batches of 64, and only the joystick range from SDL_JOYAXISMOTION to
    // SDL_JOYDEVICEREMOVED; the loop repeats until that range is empty.
    SDL_Event events[64];
    int count = 0;
    while ((count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_JOYDEVICEREMOVED)) > 0) {
        for (int i = 0; i < count; ++i) {
            const SDL_Event& event = events[i];
            // Events carry SDL's instance id, not the device index, so the instance id is what
            // matches an event to its joystick.
            for (Opened& opened : m_opened) {
                if (!opened.capturing)
                    continue;
                if (event.type == SDL_JOYAXISMOTION && event.jaxis.which == opened.instance)
                    handleAxis(opened, event.jaxis.axis, event.jaxis.value);
                else if ((event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP) &&
                         event.jbutton.which == opened.instance)
                    handleButton(opened, event.jbutton.button, event.jbutton.state == SDL_PRESSED);
            }
        }
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Only axes 0..2 (X, Y, Z) are tracked. The newest value is always stored, but an event is queued
// only when the move away from the last reported value exceeds the threshold. For example, with
// threshold 1000 and reportedX 32768, a reading of 33500 is stored but not reported, while 34000
// is reported. X and Y count as one stick: the larger of their two moves decides, and both
// reported values advance together.
void SdlJoystickDevice::handleAxis(Opened& opened, int axis, int value)
{
    if (axis < 0 || axis > 2)
        return;
    opened.axes[axis] = toReading(value);
    JoyChangeEvent change;
    change.buttons = opened.buttons;
    if (axis == 2) {
        const quint32 moved = distance(opened.axes[2], opened.reportedZ);
        // moved == 0 matters with a threshold of 0: an unchanged value is still not a change.
        if (moved == 0 || moved <= opened.threshold)
            return;
        opened.reportedZ = opened.axes[2];
        change.kind = JoyChangeEvent::ZMove;
        change.z = opened.axes[2];
    } else {
        const quint32 moved =
            qMax(distance(opened.axes[0], opened.reportedX), distance(opened.axes[1], opened.reportedY));
        if (moved == 0 || moved <= opened.threshold)
            return;
        opened.reportedX = opened.axes[0];
        opened.reportedY = opened.axes[1];
        change.kind = JoyChangeEvent::Move;
        change.x = opened.axes[0];
        change.y = opened.axes[1];
    }
    opened.pending.append(change);
}

// The held mask follows all 32 buttons, so every event carries the true held set. Only buttons
// 0..3 queue events, and a down or up that leaves the mask unchanged is dropped.
void SdlJoystickDevice::handleButton(Opened& opened, int button, bool down)
{
    if (button < 0 || button >= MaxButtons)
        return;
    const quint32 bit = quint32(1) << button;
    const quint32 before = opened.buttons;
    opened.buttons = down ? (before | bit) : (before & ~bit);
    if (button >= CapturedButtons || opened.buttons == before)
        return;
    JoyChangeEvent change;
    change.kind = down ? JoyChangeEvent::ButtonDown : JoyChangeEvent::ButtonUp;
    change.buttons = opened.buttons;
    opened.pending.append(change);
}

int SdlJoystickDevice::deviceCount()
{
    if (!m_initialised)
        return 0;
    update();
    return qMax(0, SDL_NumJoysticks());
}

// A record whose device is still attached is kept. A record whose device has gone is closed first,
// so that device index id is opened afresh. The instance id is kept because events name it, not
// the index.
bool SdlJoystickDevice::open(int id)
{
    if (!m_initialised)
        return false;
    if (Opened* opened = find(id)) {
        if (SDL_JoystickGetAttached(opened->joystick))
            return true;
        close(id);
    }
    SDL_Joystick* joystick = SDL_JoystickOpen(id);
    if (!joystick)
        return false;
    Opened opened;
    opened.joystick = joystick;
    opened.instance = SDL_JoystickInstanceID(joystick);
    m_opened.insert(id, opened);
    return true;
}

void SdlJoystickDevice::close(int id)
{
    auto it = m_opened.find(id);
    if (it == m_opened.end())
        return;
    SDL_JoystickClose(it->joystick);
    m_opened.erase(it);
}

bool SdlJoystickDevice::attached(int id)
{
    Opened* opened = find(id);
    return opened && SDL_JoystickGetAttached(opened->joystick);
}

// SDL reports no per-axis limits, so every axis gets the full shifted range 0..65535. Z..V follow
// from the axis count (3 axes give Z, 6 give V), and the poll period limits of 10..1000 ms are
// fixed.
bool SdlJoystickDevice::capabilities(int id, JoyDeviceCaps& caps)
{
    Opened* opened = find(id);
    if (!opened || !SDL_JoystickGetAttached(opened->joystick))
        return false;
    caps = JoyDeviceCaps();
    caps.xMax = caps.yMax = caps.zMax = caps.rMax = caps.uMax = caps.vMax = 65535;
    caps.numAxes = qMax(0, SDL_JoystickNumAxes(opened->joystick));
    caps.maxAxes = MaxAxes;
    caps.numButtons = qMax(0, SDL_JoystickNumButtons(opened->joystick));
    caps.maxButtons = MaxButtons;
    caps.hasZ = caps.numAxes >= 3;
    caps.hasR = caps.numAxes >= 4;
    caps.hasU = caps.numAxes >= 5;
    caps.hasV = caps.numAxes >= 6;
    caps.hasPOV = SDL_JoystickNumHats(opened->joystick) >= 1;
    caps.periodMin = 10;
    caps.periodMax = 1000;
    return true;
}

// Axes the device lacks read RestReading, which the component turns into 0. With centred false,
// each present axis gives where it is held now.
bool SdlJoystickDevice::readPosition(int id, JoyDeviceReading& reading, bool centred)
{
    update();
    Opened* opened = find(id);
    if (!opened || !SDL_JoystickGetAttached(opened->joystick))
        return false;
    SDL_Joystick* joystick = opened->joystick;
    reading = JoyDeviceReading();
    quint16* axes[MaxAxes] = {&reading.x, &reading.y, &reading.z, &reading.r, &reading.u, &reading.v};
    const int axisCount = qMin(SDL_JoystickNumAxes(joystick), MaxAxes);
    for (int i = 0; i < MaxAxes; ++i) {
        if (i >= axisCount) {
            *axes[i] = RestReading;
            continue;
        }
        if (!centred) {
            *axes[i] = toReading(SDL_JoystickGetAxis(joystick, i));
            continue;
        }
        // SDL's axes rest at 0, whatever the stick is doing while the device opens; a stick held
        // over must not become the centre.
        Sint16 initial = 0;
        // An initial state at least TriggerRest away from 0, such as -32768 for a released
        // trigger, stays the centre (reading 0). Anything else, or an unknown state, is centred at
        // 32768.
        const bool known = SDL_JoystickGetAxisInitialState(joystick, i, &initial) == SDL_TRUE;
        *axes[i] = known && std::abs(static_cast<int>(initial)) >= TriggerRest ? toReading(initial) : RestReading;
    }
    const int buttonCount = qMin(SDL_JoystickNumButtons(joystick), MaxButtons);
    for (int b = 0; b < buttonCount; ++b) {
        if (SDL_JoystickGetButton(joystick, b))
            reading.buttons |= quint32(1) << b;
    }
    if (SDL_JoystickNumHats(joystick) >= 1)
        reading.pov = hatToPov(SDL_JoystickGetHat(joystick, 0));
    return true;
}

void SdlJoystickDevice::setCapture(int id)
{
    update(); // older changes belong to the time before the capture
    Opened* opened = find(id);
    if (!opened)
        return;
    // Clearing the queue and starting the reported values at the current axes means the first
    // queued move is a real move away from where the stick is now.
    opened->capturing = true;
    opened->pending.clear();
    const int axisCount = SDL_JoystickNumAxes(opened->joystick);
    for (int i = 0; i < 3; ++i)
        opened->axes[i] = i < axisCount ? toReading(SDL_JoystickGetAxis(opened->joystick, i)) : RestReading;
    opened->reportedX = opened->axes[0];
    opened->reportedY = opened->axes[1];
    opened->reportedZ = opened->axes[2];
    // The held mask is read fresh, so a button already down when capture starts gets no second
    // down event, and its release carries a correct mask.
    opened->buttons = 0;
    const int buttonCount = qMin(SDL_JoystickNumButtons(opened->joystick), MaxButtons);
    for (int b = 0; b < buttonCount; ++b) {
        if (SDL_JoystickGetButton(opened->joystick, b))
            opened->buttons |= quint32(1) << b;
    }
}

void SdlJoystickDevice::releaseCapture(int id)
{
    if (Opened* opened = find(id)) {
        opened->capturing = false;
        opened->pending.clear();
    }
}

// Swapping hands over the queue and leaves it empty in one step, so each event is returned only
// once.
QVector<JoyChangeEvent> SdlJoystickDevice::pumpEvents(int id)
{
    update();
    Opened* opened = find(id);
    if (!opened)
        return {};
    QVector<JoyChangeEvent> events;
    events.swap(opened->pending);
    return events;
}

// The threshold lives in the opened record, so closing and reopening the number resets it to 0.
bool SdlJoystickDevice::setThreshold(int id, quint32 threshold)
{
    Opened* opened = find(id);
    if (!opened)
        return false;
    opened->threshold = threshold;
    return true;
}

bool SdlJoystickDevice::threshold(int id, quint32& threshold)
{
    Opened* opened = find(id);
    if (!opened)
        return false;
    threshold = opened->threshold;
    return true;
}

void SdlJoystickDevice::resetScreenSaverIdle()
{
    if (m_screenSaverReset)
        m_screenSaverReset();
}
