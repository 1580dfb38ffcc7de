#pragma once

#include "core/RobotSender.h"
#include "core/ControllerState.h"
#include "core/LogFile.h"
#include "support/FakeClock.h"
#include "support/FakeLink.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QString>
#include <QWidget>

// The control of a dialog with this name; a missing one ends the test program at once.
template <class T> T* control(const QWidget& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// A signed-in session on a fake link: application "bot", one stream and one call unless a test
// takes them away, boxes recorded, log in a fresh folder.
struct SettingsFixture
{
    TempWorkDir dir;
    FakeClock clock;
    LogFile log{clock};
    ControllerState state;
    MessageBoxRecorder boxes;
    RobotSender sender{state};
    FakeLink* link = nullptr;

    explicit SettingsFixture(bool stream = true, bool call = true)
    {
        auto fake = std::make_unique<FakeLink>();
        link = fake.get();
        state.skypeLink = std::move(fake);
        state.activeAppName = QStringLiteral("bot");
        if (stream)
            link->addStream(QStringLiteral("bot"));
        if (call)
            link->addCall(QStringLiteral("robot"));
    }

    QString logText() const { return QString::fromLatin1(dir.read(QStringLiteral("log.txt"))); }
};
