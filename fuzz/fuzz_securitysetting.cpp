#include "FuzzSupport.h"
#include "dialogs/securitySetting.h"

namespace {
using Setup = fuzz::DialogRig<TOKRightDlg1>;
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
