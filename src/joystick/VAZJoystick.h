#pragma once

#include "joystick/JoystickDevice.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <stdexcept>

class JoystickSlots;
class TickSource;

// The program's joystick number.
using TJoyID = int;

// Buttons are numbered 1..32.
using TJoyButton = int;

// A set of buttons (bit 0 = button 1).
class TJoyButtons
{
public:
    TJoyButtons() = default;
    TJoyButtons(std::initializer_list<TJoyButton> buttons)
    {
        for (TJoyButton b : buttons)
            insert(b);
    }
    static TJoyButtons fromMask(quint32 mask)
    {
        TJoyButtons set;
        set.m_bits = mask;
        return set;
    }

    bool contains(TJoyButton button) const { return valid(button) && (m_bits & bit(button)) != 0; }
    void insert(TJoyButton button)
    {
        if (valid(button))
            m_bits |= bit(button);
    }
    bool isEmpty() const { return m_bits == 0; }
    quint32 mask() const { return m_bits; }
    bool operator==(const TJoyButtons& other) const { return m_bits == other.m_bits; }
    bool operator!=(const TJoyButtons& other) const { return m_bits != other.m_bits; }

private:
    static bool valid(TJoyButton button) { return button >= 1 && button <= 32; }
    static quint32 bit(TJoyButton button) { return quint32(1) << (button - 1); }
    quint32 m_bits = 0;
};

enum TJoyAxis
{
    axX,
    axY,
    axZ,
    axR,
    axU,
    axV
};

// A set of axes.
class TJoyAxises
{
public:
    TJoyAxises() = default;
    TJoyAxises(std::initializer_list<TJoyAxis> axes)
    {
        for (TJoyAxis a : axes)
            insert(a);
    }
    bool contains(TJoyAxis axis) const { return (m_bits & (1u << axis)) != 0; }
    void insert(TJoyAxis axis) { m_bits |= 1u << axis; }
    bool operator==(const TJoyAxises& other) const { return m_bits == other.m_bits; }

private:
    unsigned m_bits = 0;
};

// Relative positions, -1..1 with 0 at the centre.
struct TJoyRelPos
{
    double X = 0, Y = 0, Z = 0, R = 0, U = 0, V = 0;
    bool operator==(const TJoyRelPos& o) const
    {
        return X == o.X && Y == o.Y && Z == o.Z && R == o.R && U == o.U && V == o.V;
    }
};

// Raw device readings.
struct TJoyAbsPos
{
    quint16 X = 0, Y = 0, Z = 0, R = 0, U = 0, V = 0;
};

// Distance from the centre to the minimum (Down) and to the maximum (Up) per axis.
struct TJoyRanges
{
    quint16 XDown = 0, XUp = 0, YDown = 0, YUp = 0, ZDown = 0, ZUp = 0;
    quint16 RDown = 0, RUp = 0, UDown = 0, UUp = 0, VDown = 0, VUp = 0;
};

class ENLDJoystickError : public std::runtime_error
{
public:
    explicit ENLDJoystickError(const QString& what) : std::runtime_error(what.toStdString()) {}
};

Q_DECLARE_METATYPE(TJoyButtons)
Q_DECLARE_METATYPE(TJoyRelPos)

// Watches one game controller and raises button, move and hat events.
//
// Capture mode reports every change of the stick (X/Y, Z) and of the first four buttons as it
// happens. Polled mode (Advanced, granted to devices with more than four buttons or three axes)
// reads the device every PollingInterval ms and holds back repeats of a held button or a deflected
// stick until the repeat delay has passed since they were last idle.
//
// So that the owner can stop whatever the stick drives, a stick coming back to rest raises one move
// event with a centred position in polled mode too, and an unplugged device raises a centred move
// and makes the component inactive.
class TNLDJoystick : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 CapturePumpMs = 10; // how often captured changes are fetched
    static constexpr quint32 MinTimerMs = 10;    // the shortest poll period the timer is given

    // Takes the next free joystick number from `joystickSlots`; throws ENLDJoystickError when both are taken.
    TNLDJoystick(JoystickSlots& joystickSlots, JoystickDevice& device, const TickSource& ticks,
                 QObject* parent = nullptr);
    ~TNLDJoystick() override;

    TJoyAbsPos AbsCenter() const { return FCenter; }
    TJoyAbsPos AbsMax() const { return FMax; }
    TJoyAbsPos AbsMin() const { return FMin; }
    bool Active() const { return FActive; }
    void setActive(bool value);
    bool Advanced() const { return FAdvanced; }
    void setAdvanced(bool value);
    int AxisCount() const { return FAxisCount; }
    int ButtonCount() const { return FButtonCount; }
    TJoyAxises Axises() const { return FAxises; }
    bool HasPOV() const { return FHasPOV; }
    TJoyID ID() const { return FID; }
    quint32 PollingInterval() const { return FInterval; }
    void setPollingInterval(quint32 value);
    quint32 RepeatButtonDelay() const { return FRepeatButtonDelay; }
    void setRepeatButtonDelay(quint32 value) { FRepeatButtonDelay = value; }
    quint32 RepeatMoveDelay() const { return FRepeatMoveDelay; }
    void setRepeatMoveDelay(quint32 value) { FRepeatMoveDelay = value; }
    bool SuspendScreensaver() const { return FSuspendScreensaver; }
    void setSuspendScreensaver(bool value) { FSuspendScreensaver = value; }
    double ThresholdFactor() const { return FThreshold; }
    void setThresholdFactor(double value);

    // The timer's work: fetch captured changes, or poll the device.
    void HandleWindowMessage();

    // Relative position of reading p on an axis with centre c; a side with no range reads 0.
    static double relativePosition(quint16 p, quint16 c, quint16 down, quint16 up);

signals:
    void OnButtonDown(TJoyButtons buttons);
    void OnButtonUp(TJoyButtons buttons);
    void OnMove(TJoyRelPos joyPos, TJoyButtons buttons);
    void OnPOVChanged(float degrees);

protected:
    virtual void RaiseButtonDown(TJoyButtons buttons);
    virtual void RaiseButtonUp(TJoyButtons buttons);
    virtual void RaiseMove(const TJoyRelPos& joyPos, TJoyButtons buttons);
    virtual void RaisePOVChanged(quint32 pov);

private:
    bool openDevice(bool wantPolled);
    void stopDevice();
    void startTimer();
    void HandleCaptureMessage(const JoyChangeEvent& event);
    void PollDevice();
    void deviceLost();
    TJoyButtons MaskToButtons(quint32 mask) const;
    TJoyRelPos relativePositions(const JoyDeviceReading& reading) const;
    bool insideThreshold(const TJoyRelPos& pos) const;

    JoystickSlots& m_slots;
    JoystickDevice& m_device;
    const TickSource& m_ticks;
    QTimer m_timer;

    bool FActive = false;
    bool FAdvanced = false;
    int FAxisCount = 0;
    TJoyAxises FAxises;
    int FButtonCount = 0;
    TJoyAbsPos FCenter;
    bool FHasPOV = false;
    TJoyID FID = 0;
    quint32 FInterval = 0;
    TJoyAbsPos FMax;
    TJoyAbsPos FMin;
    TJoyRelPos FPrevPos;
    quint32 FPrevPOV = 0;
    quint32 FPrevButtonTick = 0;
    quint32 FPrevMoveTick = 0;
    bool FProcessedButtonOnce = false;
    bool FProcessedMoveOnce = false;
    TJoyRanges FRanges;
    quint32 FRepeatButtonDelay = 0;
    quint32 FRepeatMoveDelay = 0;
    bool FSuspendScreensaver = false;
    double FThreshold = 0;
};
