#include "app/X11Platform.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

// The requests to the X server, against an Xvfb of the test's own (local socket only), and where
// the program runs without X11.
class TestX11Platform : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        m_xvfb.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
        // Xvfb writes its display number once it accepts clients.
        QByteArray display;
        while (!display.contains('\n') && m_xvfb.waitForReadyRead(10000))
            display += m_xvfb.readAllStandardOutput();
        if (!display.contains('\n'))
            return;
        m_connection = xcb_connect(":" + display.trimmed(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }

    void cleanupTestCase()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(5000))
                m_xvfb.kill();
            m_xvfb.waitForFinished(5000);
        }
    }

    // Offscreen (this test's own platform), or no connection at all: nothing is asked, nothing fails.
    void nothingWithoutX11()
    {
        QVERIFY(!X11Platform::enableDetectableAutoRepeat());
        X11Platform::resetScreenSaver();
        QVERIFY(!X11Platform::enableDetectableAutoRepeat(nullptr));
        X11Platform::resetScreenSaver(nullptr);
    }

    // The flag is set on the connection that asked, and the server says so.
    void detectableAutoRepeat()
    {
        if (!m_connection)
            QSKIP("no Xvfb to try against");
        QVERIFY(!autoRepeatFlag());
        QVERIFY(X11Platform::enableDetectableAutoRepeat(m_connection));
        QVERIFY(autoRepeatFlag());
    }

    void screenSaverIdleTimeReset()
    {
        if (!m_connection)
            QSKIP("no Xvfb to try against");
        QThread::msleep(300); // nobody types on this server: its idle time grows
        QVERIFY(idleMs() >= 250);
        X11Platform::resetScreenSaver(m_connection);
        QVERIFY(idleMs() < 250);
    }

private:
    bool autoRepeatFlag()
    {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        // Announcing the version again is harmless; a query changes no flag.
        std::free(xcb_xkb_use_extension_reply(
            m_connection, xcb_xkb_use_extension(m_connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
        auto* reply = xcb_xkb_per_client_flags_reply(
            m_connection, xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 0, 0, 0), nullptr);
        const bool set = reply && (reply->value & flag);
        std::free(reply);
        return set;
    }

    uint32_t idleMs()
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        auto* reply =
            xcb_screensaver_query_info_reply(m_connection, xcb_screensaver_query_info(m_connection, root), nullptr);
        const uint32_t idle = reply ? reply->ms_since_user_input : 0;
        std::free(reply);
        return idle;
    }

    QProcess m_xvfb;
    xcb_connection_t* m_connection = nullptr;
};

QTEST_MAIN(TestX11Platform)
#include "tst_x11platform.moc"
