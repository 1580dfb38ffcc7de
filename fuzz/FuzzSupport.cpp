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
    // The folder is removed when libFuzzer leaves through exit(); the application is never torn
    // down, as the targets keep windows alive until the very end.
    static TempWorkDir dir;
    // Whatever the code under test stores in the user's folders stays in the temporary one.
    const QByteArray home = dir.path().toLocal8Bit();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    static auto* app = new QApplication(argc, argv);
    Q_UNUSED(app)
}

} // namespace fuzz
