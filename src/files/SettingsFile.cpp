#include "files/SettingsFile.h"

SettingsFile::SettingsFile(ControllerState& state, MessageBoxes& boxes, QString path)
    : m_state(state), m_boxes(boxes), m_path(std::move(path))
{
}

bool SettingsFile::Importsettings()
{
    return true; // filled in by the settings file work
}

bool SettingsFile::writeBackSetting()
{
    return true;
}
