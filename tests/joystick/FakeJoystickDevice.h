/*
 * Fakes JoystickDevice and TickSource so joystick tests can script the device and the clock. They
 * set presence, capabilities, readings, queued change events and the time, and they observe
 * capture, threshold and screen-saver calls. Each override reads or writes one of the public
 * fields. The calls that report success return false once present is false.
 */
#pragma once

#include "joystick/JoystickDevice.h"
#include "joystick/TickSource.h"

// A scriptable joystick: one device shared by the first `count` joystick numbers.
class FakeJoystickDevice : public JoystickDevice
{
public:
    // Every joystick number below count opens the same fake device.
    int count = 1;
    bool present = true; // plugged in
    bool readFails = false;
    JoyDeviceCaps caps = stick(2, 4, false);
    // A centred read returns rest; any other read returns current.
    JoyDeviceReading rest = atRest();
    JoyDeviceReading current = atRest();
    // Events queue here and are handed out only while capturing.
    QVector<JoyChangeEvent> pending;
    bool capturing = false;
    quint32 rawThreshold = 0;
    int screenSaverResets = 0;

    // Sets every axis maximum to 65535 and leaves the minima as constructed. The has-flags follow
    // the axis count, so 4 axes give Z and R but not U or V. The polling period runs from 10 to
    // 1000 ms.
    static JoyDeviceCaps stick(int axes, int buttons, bool pov)
    {
        JoyDeviceCaps c;
        c.xMax = c.yMax = c.zMax = c.rMax = c.uMax = c.vMax = 65535;
        c.numAxes = axes;
        c.maxAxes = 6;
        c.numButtons = buttons;
        c.maxButtons = 32;
        c.hasZ = axes >= 3;
        c.hasR = axes >= 4;
        c.hasU = axes >= 5;
        c.hasV = axes >= 6;
        c.hasPOV = pov;
        c.periodMin = 10;
        c.periodMax = 1000;
        return c;
    }
    // Every axis rests at 32768, mid-way through 0 to 65535.
    static JoyDeviceReading atRest()
    {
        JoyDeviceReading r;
        r.x = r.y = r.z = r.r = r.u = r.v = 32768;
        return r;
    }

    int deviceCount() override { return count; }
    bool open(int id) override { return present && id < count; }
    void close(int) override {}
    bool attached(int) override { return present; }
    bool capabilities(int, JoyDeviceCaps& c) override
    {
        c = caps;
        return present;
    }
    bool readPosition(int, JoyDeviceReading& reading, bool centred) override
    {
        if (!present || readFails)
            return false;
        reading = centred ? rest : current;
        return true;
    }
    void setCapture(int) override { capturing = true; }
    void releaseCapture(int) override { capturing = false; }
    // The swap hands out all queued events at once and empties the queue. While not capturing,
    // events stay queued for later.
    QVector<JoyChangeEvent> pumpEvents(int) override
    {
        QVector<JoyChangeEvent> events;
        if (capturing)
            events.swap(pending);
        return events;
    }
    bool setThreshold(int, quint32 t) override
    {
        rawThreshold = t;
        return present;
    }
    bool threshold(int, quint32& t) override
    {
        t = rawThreshold;
        return present;
    }
    void resetScreenSaverIdle() override { ++screenSaverResets; }
};

class FakeTicks : public TickSource
{
public:
    quint32 now = 0;
    // The time only moves when a test sets now, so every repeat delay is fully scripted.
    quint32 tickMs() const override { return now; }
};
