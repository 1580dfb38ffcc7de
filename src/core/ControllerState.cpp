/*
 * Maps the 1-based lastSelected onto botList, giving null outside 1..maxBots, such as 0 or 12.
 */
#include "core/ControllerState.h"

#include "core/RobotLink.h"

ControllerState::ControllerState() = default;
ControllerState::~ControllerState() = default;

BotEntry* ControllerState::selectedBot()
{
    if (lastSelected < 1 || lastSelected > maxBots)
        return nullptr;
    return &botList[lastSelected - 1];
}
