#pragma once

// A main window over real settings and robot list files with a scriptable link: the link the
// sign-in creates is a FakeLink the test can reach, or a session can be set up directly.

#include "files/RobotList.h"
#include "protocol/Dispatcher.h"
#include "shell/CallStatus.h"
#include "core/ControllerState.h"
#include "shell/StatusLine.h"
#include "shell/Unit2.h"
#include "support/FakeClock.h"
#include "support/FakeLink.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSlider>
#include <QTabWidget>

#include <functional>
#include <memory>

struct SessionFixture : FakeLinkFactory
{
    static inline const QString robot = QStringLiteral("labbot@localhost");
    static inline const QString app = QStringLiteral("labapp");

    explicit SessionFixture(const QByteArray& settings = "Logging:TRUE\nautoAnswer:TRUE\nmastMute:TRUE\n"
                                                         "speedToMute:5\ndriveTimeOut:1000\n",
                            const QByteArray& robots = "#LastSelected:1\nLab,labapp,labbot@localhost,,,"
                                                       "10:11:12:13:14:15,20:30:40\n")
    {
        dir.write(QStringLiteral("Settings.ini"), settings);
        dir.write(QStringLiteral("velmorabot.ini"), robots);
        TForm2Options options;
        options.dpi = 96;
        options.activateRunningInstance = [](const QString&) { return false; };
        options.blockingWait = [this](int ms) {
            waits << ms;
            if (duringWait)
                duringWait();
        };
        // Snapshots stay in the test's folder and are never handed to a real viewer.
        options.picturesFolder = [this] { return dir.path() + QStringLiteral("/Pictures"); };
        options.openFile = [this](const QString& path) {
            opened << path;
            return true;
        };
        form = std::make_unique<TForm2>(
            state, boxes, clock, [this](int code) { exitCodes << code; },
            factory([this](FakeLink* made) { link = made; }),
            options);
        form->setUpdateCheck([] {});
        if (!form->FormCreate())
            qFatal("FormCreate failed");
    }

    template <typename T = QWidget> T* w(const char* name) const
    {
        auto* widget = form->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QString status() { return form->statusLine().caption(); }

    // A signed-in session as the sign-in leaves it: a link with the robot's stream open.
    FakeLink& session()
    {
        auto* made = new FakeLink;
        state.skypeLink.reset(made);
        link = made;
        state.activeAppName = app;
        state.lastSelected = 1;
        made->applications.insert(app);
        made->addStream(app);
        form->hookLinkEvents(*made);
        return *made;
    }
    void receive(const QString& text) { link->receive(app, text); }
    QStringList writes() const { return link ? link->writtenTexts() : QStringList(); }
    void deleteReleased() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    TempWorkDir dir;
    ControllerState state;
    MessageBoxRecorder boxes;
    FakeClock clock;
    QList<int> exitCodes;
    QList<int> waits;
    // Runs inside each blocking wait.
    std::function<void()> duringWait;
    QStringList opened;
    QPointer<FakeLink> link;
    std::unique_ptr<TForm2> form;
};
