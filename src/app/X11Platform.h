#pragma once

struct xcb_connection_t;

// What the controller asks of the X server it runs on. Where the program does not run on X11
// (offscreen, Wayland) each of these does nothing.
namespace X11Platform {

// Asks the server to report a held key as repeated presses with no release in between (XKB
// detectable auto-repeat), on Qt's own connection: a held key then never looks like a new press,
// however late the program reads its events. Call once the QApplication exists. Returns whether
// the server took it.
bool enableDetectableAutoRepeat();
// Resets the server's screen-saver idle time, as the user's own input would.
void resetScreenSaver();

// The same on a given connection.
bool enableDetectableAutoRepeat(xcb_connection_t* connection);
void resetScreenSaver(xcb_connection_t* connection);

} // namespace X11Platform
