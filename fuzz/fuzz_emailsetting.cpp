#include "FuzzSupport.h"
#include "dialogs/emailSetting.h"
#include "link/RobotSender.h"
#include "shell/ControllerState.h"
#include "shell/LogFile.h"
#include "support/FakeClock.h"
#include "support/MessageBoxRecorder.h"

namespace {
struct Setup
{
    FakeClock clock;
    LogFile log{clock};
    ControllerState state;
    MessageBoxRecorder boxes;
    RobotSender sender{state};
    TOKRightDlg2 dialog{state, boxes, sender, log};
};
Setup* setup = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    setup = new Setup;
    return 0;
}

// The robot's mail settings text filled into the dialog, then the text OK would send.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setup->boxes.clear();
    setup->state.emailSettingsReply = fuzz::text(data, size);
    setup->dialog.emailSettingsShow();
    volatile int length = setup->dialog.emailSettingBack().size();
    (void)length;
    return 0;
}
