#include "FuzzSupport.h"

#include "support/TempDir.h"

#include <QApplication>

namespace fuzz {

void startApplication()
{
    static int argc = 1;
    static char name[] = "velmora-fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Both live until the process ends; libFuzzer leaves through exit().
    static QApplication app(argc, argv);
    static TempWorkDir dir;
}

} // namespace fuzz
