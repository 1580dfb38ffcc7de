#pragma once

#include <QVector>
#include <QtGlobal>

// What the device reports about itself. Axis readings are unsigned 16-bit values; the component
// turns them into -1..1 around the centre it reads when opening.
struct JoyDeviceCaps
{
    quint16 xMin = 0, xMax = 0, yMin = 0, yMax = 0, zMin = 0, zMax = 0;
    quint16 rMin = 0, rMax = 0, uMin = 0, uMax = 0, vMin = 0, vMax = 0;
    int numAxes = 0;
    int maxAxes = 0;
    int numButtons = 0;
    int maxButtons = 0;
    bool hasZ = false, hasR = false, hasU = false, hasV = false, hasPOV = false;
    quint32 periodMin = 0; // shortest and longest poll period the device supports, ms
    quint32 periodMax = 0;
};

// One position read: six axes, the button bit mask (bit 0 = button 1) and the hat in hundredths of
// a degree clockwise from forward, PovCentred when the hat rests.
struct JoyDeviceReading
{
    static constexpr quint32 PovCentred = 0xFFFF;
    quint16 x = 0, y = 0, z = 0, r = 0, u = 0, v = 0;
    quint32 buttons = 0;
    quint32 pov = PovCentred;
};

// A change seen while the device is captured: a stick move (X and Y), a Z move, or a press or
// release. `buttons` is the mask of the buttons held after the change.
struct JoyChangeEvent
{
    enum Kind
    {
        Move,
        ZMove,
        ButtonDown,
        ButtonUp
    };
    Kind kind = Move;
    quint16 x = 0, y = 0, z = 0;
    quint32 buttons = 0;
};

// The joystick layer under the component. Ids are the program's joystick numbers (0 and 1).
class JoystickDevice
{
public:
    virtual ~JoystickDevice() = default;

    // How many joystick numbers can be opened now.
    virtual int deviceCount() = 0;
    virtual bool open(int id) = 0;
    virtual void close(int id) = 0;
    // False once the opened device has gone (unplugged).
    virtual bool attached(int id) = 0;
    virtual bool capabilities(int id, JoyDeviceCaps& caps) = 0;
    // `centred` asks for the rest position of each axis rather than where it is held now.
    virtual bool readPosition(int id, JoyDeviceReading& reading, bool centred) = 0;

    // Capture: collect one change event per change until released.
    virtual void setCapture(int id) = 0;
    virtual void releaseCapture(int id) = 0;
    // Fetches pending changes from the system and hands over those of this joystick, oldest first.
    virtual QVector<JoyChangeEvent> pumpEvents(int id) = 0;

    // Movement threshold of captured moves, in raw units.
    virtual bool setThreshold(int id, quint32 threshold) = 0;
    virtual bool threshold(int id, quint32& threshold) = 0;

    // Keeps the screen saver from starting while the stick is in use.
    virtual void resetScreenSaverIdle() {}
};
