/*
 * Hands out the two joystick numbers, lowest free first; release and isTaken ignore any number
 * outside 0..Count-1.
 */
#include "joystick/JoystickSlots.h"

int JoystickSlots::take()
{
    for (int id = 0; id < Count; ++id) {
        if (!m_taken[id]) {
            m_taken[id] = true;
            return id;
        }
    }
    return -1;
}

void JoystickSlots::release(int id)
{
    if (id >= 0 && id < Count)
        m_taken[id] = false;
}

bool JoystickSlots::isTaken(int id) const
{
    return id >= 0 && id < Count && m_taken[id];
}
