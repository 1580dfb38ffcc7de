/*
 * Round-trips fuzzed bytes through the Settings.ini reader and writer. The bytes become the file
 * in the current folder, are imported and written back, and are imported once more only when both
 * of those steps report success.
 */
#include "FuzzSupport.h"
#include "files/SettingsFile.h"
#include "core/ControllerState.h"
#include "support/MessageBoxRecorder.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

// Reads a fuzzed "Settings.ini", writes it back and reads that again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        // The inner scope closes the file, so its bytes are on disk before SettingsFile reads it.
        QFile file(QStringLiteral("Settings.ini"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    ControllerState state;
    MessageBoxRecorder boxes;
    SettingsFile settings(state, boxes);
    if (settings.Importsettings() && settings.writeBackSetting())
        settings.Importsettings();
    return 0;
}
