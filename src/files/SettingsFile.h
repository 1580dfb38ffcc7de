#pragma once

#include <QString>

struct ControllerState;
class MessageBoxes;

// The controller's own settings, "Settings.ini" in the current directory.
class SettingsFile
{
public:
    SettingsFile(ControllerState& state, MessageBoxes& boxes, QString path = QStringLiteral("Settings.ini"));

    // Reads the file into the settings values. Returns false, after the "not found" box, when the
    // file cannot be read; the caller then ends the program.
    bool Importsettings();
    // Rewrites the file whole from the settings values. Returns false, after a box, when the
    // write failed; the previous file then stays as it was.
    bool writeBackSetting();

private:
    void apply(const QString& key, const QString& value);

    ControllerState& m_state;
    MessageBoxes& m_boxes;
    QString m_path;
};
