#include "app/CommandLine.h"
#include "app/ControllerApplication.h"
#include "app/X11Platform.h"
#include "joystick/JoystickSlots.h"
#include "joystick/SdlJoystickDevice.h"
#include "joystick/TickSource.h"
#include "joystick/VAZJoystick.h"
#include "media/XmppCallLink.h"
#include "core/Clock.h"
#include "core/ControllerState.h"
#include "shell/ControllerWindows.h"
#include "shell/QtMessageBoxes.h"
#include "shell/Unit2.h"

#include <QPointer>

int main(int argc, char** argv)
{
    if (const auto status = CommandLine::answer(argc, argv))
        return *status;
    // Nothing here draws with OpenGL. Without this Qt's X11 plugin sets up GLX at start, which on
    // a machine without a GPU driver loads Mesa's software renderer: some 50 MB and 25 ms more.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    ControllerApplication app(argc, argv);
    // On Qt's own connection, before any key arrives: a held key must act once, however busy the
    // machine is when its repeats come in.
    X11Platform::enableDetectableAutoRepeat();
    QtMessageBoxes boxes;
    app.setMessageBoxes(&boxes);

    ControllerState state;
    Clock clock;
    // The game controller layer, before the windows so that it outlives the component they use.
    JoystickSlots joystickSlots;
    SdlJoystickDevice joystickDevice;
    joystickDevice.setScreenSaverReset([] { X11Platform::resetScreenSaver(); });
    TickSource ticks;
    // The sign-in creates the link through this factory; its account is link.ini in the current
    // directory. The call's picture opens above the main window; the media's errors go to the log.
    ControllerWindows* windowsRef = nullptr;
    TForm2::LinkFactory linkFactory = [&windowsRef] {
        auto link = std::make_unique<XmppCallLink>();
        if (windowsRef && windowsRef->Form2()) {
            TForm2* form = windowsRef->Form2();
            link->setCallWindowAnchor(form);
            link->setMediaLog([form = QPointer<TForm2>(form)](const QString& text) {
                if (form)
                    form->writelogfile(text);
            });
        }
        return std::unique_ptr<RobotLink>(std::move(link));
    };
    ControllerWindows windows(state, boxes, clock, ControllerApplication::exitProgram, linkFactory);
    windowsRef = &windows;
    if (!windows.create())
        return 0;
    // The main window's joystick component, opened once here; without a device it stays silent.
    TNLDJoystick joystick(joystickSlots, joystickDevice, ticks);
    windows.Form2()->wireJoystick(joystick);
    windows.showMainWindow();
    return app.exec();
}
