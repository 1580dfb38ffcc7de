#pragma once

#include "core/RobotSender.h"
#include "core/ControllerState.h"
#include "core/LogFile.h"
#include "support/FakeClock.h"
#include "support/MessageBoxRecorder.h"

#include <QString>

#include <cstddef>
#include <cstdint>

// Shared by the fuzz targets: the input as text, and the application object widgets need.
namespace fuzz {

// Invalid UTF-8 becomes replacement characters; NUL bytes stay NUL characters.
inline QString text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// Creates the QApplication once (offscreen) and a temporary folder that is the current directory,
// since the controller's files live there.
void startApplication();

// A settings dialog with the state, link sender, log and boxes it is built with.
template <typename Dialog> struct DialogRig
{
    FakeClock clock;
    LogFile log{clock};
    ControllerState state;
    MessageBoxRecorder boxes;
    RobotSender sender{state};
    Dialog dialog{state, boxes, sender, log};
};

} // namespace fuzz
