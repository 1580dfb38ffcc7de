#include "FuzzSupport.h"
#include "core/RobotSender.h"
#include "protocol/SnapshotReceiver.h"
#include "core/ControllerState.h"
#include "support/FakeClock.h"
#include "support/FakeLink.h"

#include <QDir>
#include <QTimer>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    return 0;
}

// A snapshot transfer: the first line is the robot's announcement (given "SENDINGFILE " in front
// when it lacks it), each further line one text while the transfer runs, then the end. Files go
// to a Pictures folder in the temporary folder and are removed after each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString pictures = QDir::current().absoluteFilePath(QStringLiteral("Pictures"));
    {
        FakeClock clock;
        ControllerState state;
        auto fake = std::make_unique<FakeLink>();
        FakeLink* link = fake.get();
        state.skypeLink = std::move(fake);
        state.activeAppName = QStringLiteral("bot");
        link->addStream(QStringLiteral("bot"));
        link->addCall(QStringLiteral("bot@localhost"));
        RobotSender sender(state);
        QTimer Timer1;
        Timer1.start(250);
        SnapshotReceiver::Hooks hooks;
        hooks.picturesFolder = [&pictures] { return pictures; };
        hooks.openFile = [](const QString&) { return true; };
        SnapshotReceiver receiver(
            SnapshotReceiver::Widgets{&Timer1, nullptr}, state, sender, clock, [](const QString&, bool) {},
            std::move(hooks));

        QStringList lines = fuzz::text(data, size).split(QLatin1Char('\n'));
        QString announcement = lines.takeFirst();
        if (!announcement.startsWith(QLatin1String("SENDINGFILE")))
            announcement.prepend(QLatin1String("SENDINGFILE "));
        receiver.sendingFile(announcement);
        for (const QString& line : lines) {
            if (!state.transferActive)
                break;
            receiver.snapshotText(line);
        }
        if (state.transferActive)
            receiver.snapshotText(QStringLiteral("FINISHEDSENDING"));
        receiver.cancelTransfer();
    }
    QDir(pictures).removeRecursively();
    return 0;
}
