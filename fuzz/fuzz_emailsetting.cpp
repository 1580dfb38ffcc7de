#include "FuzzSupport.h"
#include "dialogs/emailSetting.h"

namespace {
using Setup = fuzz::DialogRig<TOKRightDlg2>;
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
