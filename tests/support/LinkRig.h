#pragma once

#include "core/RobotSender.h"
#include "core/ControllerState.h"
#include "core/LogFile.h"
#include "support/FakeClock.h"
#include "support/FakeLink.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>

#include <functional>
#include <memory>

// What the rigs for the drive view's controls share: the controller state with a fake link that
// holds one stream of the robot's application, the sender over it, a log in a temporary working
// folder, a box recorder and the status line texts. Link is FakeLink or a test's own kind of it.
template <typename Link = FakeLink> struct LinkRig
{
    using Statuses = QList<QPair<QString, bool>>;
    static inline const QString app = QStringLiteral("labbot");

    TempWorkDir dir;
    FakeClock clock;
    LogFile log{clock};
    ControllerState state;
    Link* link = nullptr;
    RobotSender sender{state};
    MessageBoxRecorder boxes;
    Statuses statuses;

    LinkRig()
    {
        auto fake = std::make_unique<Link>();
        link = fake.get();
        state.skypeLink = std::move(fake);
        state.activeAppName = app;
        link->addStream(app);
    }

    // The status line as the controls call it: every text is kept with its transient flag.
    std::function<void(const QString&, bool)> statusSink()
    {
        return [this](const QString& text, bool transient) { statuses.append({text, transient}); };
    }

    // The texts written to the robot since the last call.
    QStringList takeWrites()
    {
        const QStringList texts = link->writtenTexts();
        link->writes.clear();
        return texts;
    }

    // The texts of the log's lines, without their time stamps.
    QStringList logTexts() const
    {
        QStringList texts;
        if (!QFile::exists(QStringLiteral("log.txt")))
            return texts;
        for (const QString& line :
             QString::fromLatin1(dir.read(QStringLiteral("log.txt"))).split("\r\n", Qt::SkipEmptyParts))
            texts << line.section(QStringLiteral(" : "), 1);
        return texts;
    }
};
