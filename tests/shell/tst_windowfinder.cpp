/*
 * Checks the window-finding functions against real top-level windows on the X display named by
 * DISPLAY, and skips each test when none can be opened. Windows are made with Xlib, titled as
 * WM_NAME or as a UTF-8 _NET_WM_NAME, mapped and synced, then looked up by substring of their
 * title. Titles end in the process id so that no other window of the display can match. init opens
 * the display for each test and cleanup destroys every window the test made before closing it, so
 * the list of windows lives only for one test.
 */
#include "shell/WindowFinder.h"

#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib's short macro names collide with Qt's.
#undef Bool
#undef Status
#undef None
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef FontChange
#undef Expose
#undef CursorShape
#undef Unsorted

// Real top-level windows on the X display named by DISPLAY; skipped without one.
class TestWindowFinder : public QObject
{
    Q_OBJECT

    Display* m_display = nullptr;
    // Every window made in the current test: destroyed in cleanup and the only ones topmostOfOurs
    // considers.
    QList<Window> m_windows;

    // With netName the title is a UTF-8 _NET_WM_NAME property, otherwise the classic name set by
    // XStoreName; the XSync makes sure the server has the window before a finder queries it.
    Window makeWindow(const QByteArray& title, bool netName)
    {
        const Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 40, 30, 0, 0, 0);
        if (netName)
            XChangeProperty(m_display, window, XInternAtom(m_display, "_NET_WM_NAME", False),
                            XInternAtom(m_display, "UTF8_STRING", False), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.constData()), title.size());
        else
            XStoreName(m_display, window, title.constData());
        XMapWindow(m_display, window);
        XSync(m_display, False);
        m_windows << window;
        return window;
    }

    // XQueryTree lists the root's children from bottom to top of the stacking order, so scanning
    // from the end finds the highest of this test's windows; 0 when none is listed.
    Window topmostOfOurs()
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count);
        Window top = 0;
        // i-- > 0 walks from count-1 down to 0 and never runs when count is 0; the loop ends at
        // the first match.
        for (unsigned int i = count; i-- > 0 && !top;)
            if (m_windows.contains(children[i]))
                top = children[i];
        XFree(children);
        return top;
    }

    // A title no other window of the display can have.
    static QByteArray unique(const char* text)
    {
        // For example "finder 4321" for process 4321, so a window of another run or program cannot
        // match.
        return QByteArray(text) + " " + QByteArray::number(QCoreApplication::applicationPid());
    }

private slots:
    void init()
    {
        m_display = XOpenDisplay(nullptr);
        // QSKIP in init skips the test function that follows.
        if (!m_display)
            QSKIP("no X display");
    }
    void cleanup()
    {
        // A skipped test never opened a display, so there is nothing to clean.
        if (!m_display)
            return;
        for (Window w : m_windows)
            XDestroyWindow(m_display, w);
        m_windows.clear();
        XCloseDisplay(m_display);
        m_display = nullptr;
    }

    void findsByCaseSensitiveSubstring()
    {
        const QByteArray title = "Remote - VelmoraBot Controller " + unique("finder");
        const Window window = makeWindow(title, false);
        // A substring from the middle of the title is enough to find the window.
        QCOMPARE(FindWindowByTitle(QString::fromLatin1("Controller " + unique("finder"))).value_or(0),
                 NativeWindow(window));
        // Only the case of the first letter differs, and no window is found.
        QVERIFY(!FindWindowByTitle(QString::fromLatin1("controller " + unique("finder"))));
    }

    void prefersTheUtf8NameAndStopsAt254Characters()
    {
        const QByteArray marker = unique("MARK");
        // 250 'a' followed by "MARK <pid>": the first 254 characters end right after "MARK".
        const Window window = makeWindow(QByteArray(254 - 4, 'a') + marker, true);
        // Only the first 254 characters count: "MARK" is in, the pid after it is not.
        QCOMPARE(FindWindowByTitle(QString(254 - 4, QLatin1Char('a')) + "MARK").value_or(0), NativeWindow(window));
        // The marker with its pid reaches past character 254, so it is not found.
        QVERIFY(!FindWindowByTitle(QString::fromLatin1(marker)));

        // The title holds a non-ASCII character as UTF-8 bytes, which the finder must decode the
        // same way QString::fromUtf8 does.
        const Window named = makeWindow(QByteArray("Velmora\xc3\xa9 ") + unique("utf8"), true);
        QCOMPARE(FindWindowByTitle(QString::fromUtf8("Velmora\xc3\xa9 ") + unique("utf8")).value_or(0),
                 NativeWindow(named));
    }

    void topmostMatchWinsAndIsBroughtToFront()
    {
        const QByteArray title = unique("twin");
        // Same title twice; the window made later is mapped on top.
        const Window lower = makeWindow(title, false);
        const Window upper = makeWindow(title, false);
        QCOMPARE(topmostOfOurs(), upper);
        // With two matches the topmost one is returned.
        QCOMPARE(FindWindowByTitle(QString::fromLatin1(title)).value_or(0), NativeWindow(upper));

        // Raising the lower window is checked through the stacking order the server reports.
        BringWindowToFront(lower);
        XSync(m_display, False);
        QCOMPARE(topmostOfOurs(), lower);
        QVERIFY(ActivateWindowByTitle(QString::fromLatin1(title)));
        // False when no window matches the title.
        QVERIFY(!ActivateWindowByTitle(QString::fromLatin1(unique("absent"))));
    }
};

QTEST_MAIN(TestWindowFinder)
#include "tst_windowfinder.moc"
