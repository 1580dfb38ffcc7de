#pragma once

#include <array>

// The two joystick numbers a program can bind, handed out in creation order. One object per
// program, owned by the program entry and passed to every joystick component.
class JoystickSlots
{
public:
    static constexpr int Count = 2;

    // The lowest free number, taken; -1 when both are in use.
    int take();
    void release(int id);
    bool isTaken(int id) const;

private:
    std::array<bool, Count> m_taken{};
};
