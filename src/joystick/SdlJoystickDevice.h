#pragma once

#include "joystick/JoystickDevice.h"

#include <QHash>

#include <functional>

struct _SDL_Joystick;

// The joystick layer over SDL2's joystick API. Joystick number n is SDL's device index n.
//
// Readings: SDL's axes run -32768..32767 with 0 at rest; they are shifted to 0..65535, so the rest
// position reads 32768. The hat becomes hundredths of a degree (0 forward, 9000 right, ...,
// 0xFFFF at rest). Capture collects SDL's joystick events, one change event per change of X/Y, Z or
// one of the first four buttons; a stick move smaller than the threshold is not reported.
//
// One object per program: it owns SDL's joystick subsystem for its lifetime.
class SdlJoystickDevice : public JoystickDevice
{
public:
    SdlJoystickDevice();
    ~SdlJoystickDevice() override;
    SdlJoystickDevice(const SdlJoystickDevice&) = delete;
    SdlJoystickDevice& operator=(const SdlJoystickDevice&) = delete;

    // Whether SDL's joystick subsystem could be started; without it there are no devices.
    bool initialised() const { return m_initialised; }

    int deviceCount() override;
    bool open(int id) override;
    void close(int id) override;
    bool attached(int id) override;
    bool capabilities(int id, JoyDeviceCaps& caps) override;
    bool readPosition(int id, JoyDeviceReading& reading, bool centred) override;
    void setCapture(int id) override;
    void releaseCapture(int id) override;
    QVector<JoyChangeEvent> pumpEvents(int id) override;
    bool setThreshold(int id, quint32 threshold) override;
    bool threshold(int id, quint32& threshold) override;

    // SDL cannot reach the screen saver without its own windows: the program hands in how.
    void setScreenSaverReset(std::function<void()> reset) { m_screenSaverReset = std::move(reset); }
    void resetScreenSaverIdle() override;

    static quint16 toReading(int sdlAxisValue);
    static quint32 hatToPov(quint8 hat);

private:
    struct Opened
    {
        _SDL_Joystick* joystick = nullptr;
        qint32 instance = -1;
        bool capturing = false;
        quint32 threshold = 0;
        quint16 axes[3] = {32768, 32768, 32768};                         // X, Y, Z as of the last event handled
        quint16 reportedX = 32768, reportedY = 32768, reportedZ = 32768; // as last reported
        quint32 buttons = 0;
        QVector<JoyChangeEvent> pending;
    };

    Opened* find(int id);
    void update();
    void handleAxis(Opened& opened, int axis, int value);
    void handleButton(Opened& opened, int button, bool down);

    bool m_initialised = false;
    QHash<int, Opened> m_opened;
    std::function<void()> m_screenSaverReset;
};
