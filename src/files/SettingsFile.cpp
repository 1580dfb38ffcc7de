/*
 * Reads Settings.ini into ControllerState and writes it back. Importsettings splits each line at
 * its first ':' into a key and a value, records the pair in the state's settings table while there
 * is room, and passes it to apply, which sets the known values; unknown keys change nothing.
 * writeBackSetting rebuilds the whole file from the state values as eleven lines in a fixed order.
 */
#include "files/SettingsFile.h"

#include "files/BadEntries.h"
#include "files/TextFile.h"
#include "core/ControllerState.h"
#include "core/Helpers.h"
#include "core/MessageBoxes.h"

namespace {
// Written as TRUE or FALSE; apply reads only the exact text TRUE as true.
QString flagText(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}
} // namespace

SettingsFile::SettingsFile(ControllerState& state, MessageBoxes& boxes, QString path)
    : m_state(state), m_boxes(boxes), m_path(std::move(path))
{
}

bool SettingsFile::Importsettings()
{
    // The table is refilled from scratch on every read.
    m_state.settingEntryCount = 0;
    QStringList lines;
    if (!readTextLines(m_path, lines)) {
        m_boxes.show(QStringLiteral("Error"), QStringLiteral("Settings.ini file not found"), MessageBoxes::Icon::Error);
        return false;
    }

    int lineNumber = 0;
    // One box per read: a damaged file must not mean hundreds of boxes before the window.
    BadEntries bad;
    for (const QString& line : lines) {
        // Lines shorter than two characters are skipped and not counted, so bad-entry numbers
        // count only the longer lines.
        if (line.size() < 2)
            continue;
        ++lineNumber;
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            bad.add(lineNumber);
            continue;
        }
        // Split at the first ':', so a value may contain colons: "videoPath:C:\clips" gives key
        // "videoPath" and value "C:\clips".
        const QString key = line.left(colon);
        const QString value = line.mid(colon + 1);
        // The table keeps the first entries only; later entries still take effect.
        if (m_state.settingEntryCount < ControllerState::maxSettingEntries)
            m_state.settingEntries[m_state.settingEntryCount++] = {key, value};
        apply(key, value);
    }
    if (!bad.isEmpty())
        m_boxes.information(bad.text(QStringLiteral("Bad Entry in settings file")));
    return true;
}

void SettingsFile::apply(const QString& key, const QString& value)
{
    // Anything other than the exact text "TRUE", including "true", makes a flag false.
    const bool flag = value == QLatin1String("TRUE");
    if (key == QLatin1String("speedToMute"))
        m_state.speedToMute = strtoint_man(value);
    else if (key == QLatin1String("padSensitivity"))
        m_state.padSensitivity = strtoint_man(value);
    else if (key == QLatin1String("driveTimeOut"))
        m_state.driveTimeOut = strtoint_man(value);
    else if (key == QLatin1String("Alwaysontop"))
        m_state.alwaysOnTop = flag;
    else if (key == QLatin1String("pointNDrive"))
        m_state.pointNDrive = flag;
    else if (key == QLatin1String("autoAnswer"))
        m_state.autoAnswer = flag;
    else if (key == QLatin1String("centerCamera"))
        m_state.centerCamera = flag;
    else if (key == QLatin1String("mastMute"))
        m_state.mastMute = flag;
    else if (key == QLatin1String("checkForUpdates"))
        m_state.checkForUpdates = flag;
    else if (key == QLatin1String("videoPath"))
        m_state.videoPath = value;
}

bool SettingsFile::writeBackSetting()
{
    // The Logging line takes the value of the first stored entry, whatever that entry's key is,
    // and is empty when nothing was read.
    const QString logging = m_state.settingEntryCount > 0 ? m_state.settingEntries[0].second : QString();
    // Keys the file held beyond these eleven are not written back.
    const QStringList lines = {
        QStringLiteral("Logging:") + logging,
        QStringLiteral("Alwaysontop:") + flagText(m_state.alwaysOnTop),
        QStringLiteral("speedToMute:") + inttostr_man(m_state.speedToMute),
        QStringLiteral("padSensitivity:") + inttostr_man(m_state.padSensitivity),
        QStringLiteral("pointNDrive:") + flagText(m_state.pointNDrive),
        QStringLiteral("autoAnswer:") + flagText(m_state.autoAnswer),
        QStringLiteral("checkForUpdates:") + flagText(m_state.checkForUpdates),
        QStringLiteral("centerCamera:") + flagText(m_state.centerCamera),
        QStringLiteral("mastMute:") + flagText(m_state.mastMute),
        QStringLiteral("driveTimeOut:") + inttostr_man(m_state.driveTimeOut),
        QStringLiteral("videoPath:") + m_state.videoPath,
    };
    // Written whole to a temporary file first: a failure keeps the previous settings file.
    if (!writeTextLinesAtomic(m_path, lines).isEmpty()) {
        // The previous file stays in place, so the next start reads the older values.
        m_boxes.information(QStringLiteral("Error writing to setting file"));
        return false;
    }
    return true;
}
