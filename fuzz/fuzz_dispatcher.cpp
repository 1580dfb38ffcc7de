#include "FuzzSupport.h"
#include "shell/SessionFixture.h"

namespace {
SessionFixture* fixture = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication();
    fixture = new SessionFixture;
    fixture->session();
    fixture->form->show();
    return 0;
}

// Each line of the input is one text the robot writes on the session's stream, read through the
// link's receiving event as in a session. The session goes on from one input to the next, as a
// long conversation with the robot would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SessionFixture& f = *fixture;
    if (!f.link || !f.state.skypeLink) // a text ended the session: start a new one
        f.session();
    const QStringList texts = fuzz::text(data, size).split(QLatin1Char('\n'));
    for (const QString& text : texts) {
        // A snapshot would be stored and opened with the desktop's viewer; its reader has a
        // target of its own.
        if (classify(text) == InboundKind::SendingFile)
            continue;
        if (!f.link)
            break;
        f.receive(text);
    }
    if (f.link)
        f.link->writes.clear();
    f.boxes.clear();
    f.waits.clear();
    f.exitCodes.clear();
    f.deleteReleased();
    return 0;
}
