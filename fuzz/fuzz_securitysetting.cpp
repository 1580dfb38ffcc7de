#include "FuzzSupport.h"
#include "dialogs/securitySetting.h"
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
    TOKRightDlg1 dialog{state, boxes, sender, log};
};
Setup* setup = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    setup = new Setup;
    return 0;
}

// The robot's security settings text, read into the one dialog again and again as the operator
// opens it repeatedly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setup->boxes.clear();
    setup->state.securitySettingsReply = fuzz::text(data, size);
    setup->dialog.importSecuritySettings();
    return 0;
}
