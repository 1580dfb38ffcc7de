#pragma once

// What a Part of the main window stands on, without the window: a plain window with the status
// line, the two sign-in timers, the state with one listed robot, boxes recorded, the log in a
// fresh folder.

#include "core/ControllerState.h"
#include "core/LogFile.h"
#include "core/RobotSender.h"
#include "shell/StatusLine.h"
#include "support/FakeClock.h"
#include "support/FakeLink.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

struct PartFixture
{
    static inline const QString robot = QStringLiteral("labbot@localhost");
    static inline const QString app = QStringLiteral("labapp");

    PartFixture()
    {
        window.setObjectName(QStringLiteral("window"));
        statusBarLabel->setObjectName(QStringLiteral("statusBarLabel"));
        SignIn->setObjectName(QStringLiteral("SignIn"));
        for (QTimer* timer : {&Timer3, &startTimer, &statusBarTimer})
            timer->setInterval(20000);
        statusBarTimer.setInterval(5000);
        state.botList[0] = BotEntry{QStringLiteral("Lab"), robot, app, {}, {}, {}, {}};
        state.botCount = 1;
        state.lastSelected = 1;
    }

    // A link as the sign-in leaves it: the robot's application with its stream open.
    FakeLink& session()
    {
        auto* made = new FakeLink;
        state.skypeLink.reset(made);
        link = made;
        state.activeAppName = app;
        made->applications.insert(app);
        made->addStream(app);
        return *made;
    }

    QString status() const { return statusLine.caption(); }
    QStringList writes() const { return link ? link->writtenTexts() : QStringList(); }
    QString log() const
    {
        const QString name = QStringLiteral("log.txt");
        return QFile::exists(dir.path() + QLatin1Char('/') + name) ? QString::fromLatin1(dir.read(name)) : QString();
    }
    void deleteReleased() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TempWorkDir dir;
    FakeClock clock;
    LogFile logFile{clock};
    ControllerState state;
    MessageBoxRecorder boxes;
    RobotSender sender{state};
    QWidget window;
    QLabel* statusBarLabel = new QLabel(&window);
    QPushButton* SignIn = new QPushButton(QStringLiteral("Sign In"), &window);
    QTimer Timer3;
    QTimer startTimer;
    QTimer statusBarTimer;
    StatusLine statusLine{*statusBarLabel, statusBarTimer};
    QPointer<FakeLink> link;
};
