/*
 * Finds a top-level X11 window whose title contains a given text and asks the window manager to
 * bring it to the front. FindWindowByTitle opens its own display connection and walks the windows
 * topmost first. It reads each title and returns the first window whose title contains the text.
 * BringWindowToFront raises the window and sends the window manager an activation request, and
 * ActivateWindowByTitle chains the two calls. Each of the first two installs a handler that drops
 * X errors, syncs, and then restores the previous handler, so a window that vanishes mid-walk ends
 * nothing.
 */
#include "shell/WindowFinder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <vector>

namespace {

// Titles are cut to this many characters before matching, so text that appears only beyond that
// point never matches.
constexpr int longestTitle = 254;

struct DisplayCloser
{
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// XOpenDisplay with no name uses the DISPLAY environment variable and returns null when no server
// can be reached; the deleter closes a non-null display when the pointer goes out of scope.
DisplayPtr openDisplay()
{
    return DisplayPtr(XOpenDisplay(nullptr));
}

// Reads a property of 8-bit items (a text) or 32-bit items (a window list).
bool readProperty(Display* display, Window window, Atom property, Atom type, std::vector<unsigned char>& bytes,
                  int& format, unsigned long& count)
{
    Atom actualType = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, so up to 1<<20 of them are requested; whatever lies
    // beyond that is not read.
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &format, &count, &after,
                           &data) != Success)
        return false;
    // An actual type of 0 (None) means the window has no such property; nothing is copied and the
    // caller gets false.
    const bool ok = data && actualType != 0;
    if (ok) {
        // Xlib hands back 32-bit items as C longs, so on a 64-bit build each item takes 8 bytes: a
        // format-32 reply with count 3 copies 24 bytes.
        const size_t itemSize = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
        bytes.assign(data, data + count * itemSize);
    }
    if (data)
        XFree(data);
    return ok;
}

// The window manager's client list, topmost first, when there is one.
std::vector<Window> stackingTopFirst(Display* display)
{
    std::vector<Window> windows;
    const Window root = DefaultRootWindow(display);
    // Passing True yields 0 when no client has created the atom, which is the case without a
    // window manager that publishes a stacking list.
    const Atom stacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", True);
    std::vector<unsigned char> bytes;
    int format = 0;
    unsigned long count = 0;
    if (stacking != 0 && readProperty(display, root, stacking, XA_WINDOW, bytes, format, count) && format == 32 &&
        count > 0) {
        const auto* list = reinterpret_cast<const long*>(bytes.data());
        // The stacking list runs bottom to top, so it is read backwards: with count 3, i takes 2,
        // 1, 0 and the topmost window comes first.
        for (unsigned long i = count; i-- > 0;)
            windows.push_back(static_cast<Window>(list[i]));
        return windows;
    }
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    // The fallback uses the root's children, which XQueryTree also returns bottom to top, so they
    // are reversed the same way.
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &childCount)) {
        for (unsigned int i = childCount; i-- > 0;)
            windows.push_back(children[i]);
        if (children)
            XFree(children);
    }
    return windows;
}

QString titleOf(Display* display, Window window)
{
    std::vector<unsigned char> bytes;
    int format = 0;
    unsigned long count = 0;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
    // The UTF-8 _NET_WM_NAME is preferred; WM_NAME is read only when that property is missing or
    // is not 8-bit text.
    if (netName != 0 && utf8 != 0 && readProperty(display, window, netName, utf8, bytes, format, count) && format == 8)
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));

    XTextProperty text{};
    if (!XGetWMName(display, window, &text) || !text.value)
        return QString();
    QString title;
    char** list = nullptr;
    int listCount = 0;
    // The conversion returns Success or a positive count of characters it could not convert, so >=
    // Success also accepts a partial conversion; otherwise the raw bytes are read as Latin-1.
    if (Xutf8TextPropertyToTextList(display, &text, &list, &listCount) >= Success && list && listCount > 0)
        title = QString::fromUtf8(list[0]);
    else
        title = QString::fromLatin1(reinterpret_cast<const char*>(text.value), static_cast<int>(text.nitems));
    if (list)
        XFreeStringList(list);
    XFree(text.value);
    return title;
}

// A window that disappears while we look at it must not end the program.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

std::optional<NativeWindow> FindWindowByTitle(const QString& windowTitle)
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return std::nullopt;
    // The error handler is process-wide, so it is swapped in only for this walk and swapped back
    // afterwards.
    const auto previous = XSetErrorHandler(ignoreErrors);
    std::optional<NativeWindow> found;
    for (Window window : stackingTopFirst(display.get())) {
        if (titleOf(display.get(), window).left(longestTitle).contains(windowTitle, Qt::CaseSensitive)) {
            found = window;
            break;
        }
    }
    // XSync waits until every queued request has been answered, so errors from windows that
    // vanished reach ignoreErrors before the previous handler returns.
    XSync(display.get(), False);
    XSetErrorHandler(previous);
    return found;
}

void BringWindowToFront(NativeWindow window)
{
    const DisplayPtr display = openDisplay();
    if (!display)
        return;
    const auto previous = XSetErrorHandler(ignoreErrors);
    Display* d = display.get();
    // XRaiseWindow alone may be overridden by the window manager; the client message below asks
    // the manager itself to activate the window.
    XRaiseWindow(d, window);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // from an application
    // CurrentTime stands in for the timestamp of the user action that caused the request.
    event.xclient.data.l[1] = CurrentTime;
    // An _NET_ACTIVE_WINDOW request is sent to the root with these masks so that the window
    // manager, not the target window, receives it.
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(d, False);
    XSetErrorHandler(previous);
}

bool ActivateWindowByTitle(const QString& windowTitle)
{
    // Finding and raising each open their own display connection; the window id stays valid across
    // both. True means only that a window matched, not that the manager acted on the request.
    const auto window = FindWindowByTitle(windowTitle);
    if (!window)
        return false;
    BringWindowToFront(*window);
    return true;
}
