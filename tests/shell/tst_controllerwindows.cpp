/*
 * Builds the program's full set of windows over a temporary working folder and checks two things.
 * Robot messages and menu items must reach the dialogs and handlers they belong to. A link.ini
 * that others can read must be reported once, in the log and on the status line, without a message
 * box. World writes the settings and the robot list first. windows() builds ControllerWindows only
 * when called, so a test can add files such as link.ini before construction.
 */
#include "dialogs/HelpPage.h"
#include "dialogs/emailSetting.h"
#include "dialogs/securitySetting.h"
#include "files/addBot.h"
#include "protocol/Dispatcher.h"
#include "core/ControllerState.h"
#include "shell/ControllerWindows.h"
#include "shell/MainMenus.h"
#include "shell/StatusLine.h"
#include "support/FakeClock.h"
#include "support/FakeLink.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QAction>
#include <QFile>
#include <QtTest>

class TestControllerWindows : public QObject
{
    Q_OBJECT

    // The program's windows over a working folder with logging on and one robot.
    struct World
    {
        TempWorkDir dir;
        ControllerState state;
        MessageBoxRecorder boxes;
        FakeClock clock;
        std::unique_ptr<ControllerWindows> made;

        // Settings.ini turns logging on so that log.txt can be read back, and velmorabot.ini holds
        // a single robot entry.
        World()
        {
            dir.write(QStringLiteral("Settings.ini"), "Logging:TRUE\n");
            dir.write(QStringLiteral("velmorabot.ini"), "#LastSelected:1\nLab,labapp,labbot@localhost,,,,\n");
        }
        // Made once the folder holds what the test puts there.
        ControllerWindows& windows()
        {
            // No other running controller is ever found, so start-up goes on.
            TForm2Options options;
            options.dpi = 96;
            options.activateRunningInstance = [](const QString&) { return false; };
            // The exit callback ignores its code and the link factory yields no link; a test that
            // needs a link installs a FakeLink in state itself.
            made = std::make_unique<ControllerWindows>(
                state, boxes, clock, [](int) {}, [] { return std::unique_ptr<RobotLink>(); }, options);
            return *made;
        }
    };

private slots:
    void dialogsAreWiredToTheMainWindow()
    {
        World w;
        ControllerWindows& windows = w.windows();
        QVERIFY(windows.create());
        QVERIFY(windows.OKHelpBottomDlg());
        QVERIFY(windows.PagesDlg());

        // reset hands ownership of the link to state, so the test keeps only a raw pointer to it.
        auto* link = new FakeLink;
        w.state.skypeLink.reset(link);
        w.state.activeAppName = QStringLiteral("labapp");
        link->addStream(w.state.activeAppName);
        // Hooked before any message arrives, so the received texts below reach the dialogs.
        windows.Form2()->hookLinkEvents(*link);

        // The robot's settings open their dialogs.
        link->receive(w.state.activeAppName, QStringLiteral("%1:0:1"));
        // Each setting message is announced in a recorded box and opens its own dialog.
        QCOMPARE(w.boxes.texts(), QStringList{QStringLiteral("Opening Security Setting")});
        QVERIFY(windows.OKRightDlg1()->isVisible());
        link->receive(w.state.activeAppName, QStringLiteral("MAILSETTING:x"));
        QCOMPARE(w.boxes.texts().last(), QStringLiteral("Opening emailSettingMAILSETTING:x"));
        QVERIFY(windows.OKRightDlg2()->isVisible());

        // Menu items reach their handlers.
        w.state.isAdmin = true;
        // Admin is set before the security item is triggered, and the item is expected to write
        // SECREQ to the robot.
        windows.Form2()->menus().SecuitySettings1->trigger();
        QCOMPARE(link->writtenTexts().last(), QStringLiteral("SECREQ"));
        windows.Form2()->menus().About2->trigger();
        QVERIFY(windows.PagesDlg()->isVisible());
    }

    // link.ini holds the link account's password: when others may read it, the start says so,
    // once, in the log and on the status line.
    void exposedLinkAccountReported_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<bool>("reported");
        QTest::newRow("owner only") << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner) << false;
        QTest::newRow("group may read") << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup)
                                        << true;
        QTest::newRow("anyone may read") << int(QFileDevice::ReadOwner | QFileDevice::ReadOther) << true;
    }
    void exposedLinkAccountReported()
    {
        QFETCH(int, permissions);
        QFETCH(bool, reported);
        World w;
        // The file holds a password line, which is why its permissions matter.
        w.dir.write(QStringLiteral("link.ini"), "jid=operator@localhost\npassword=secret\n");
        // The permissions are set before the windows are built, so the start-up check sees them.
        QVERIFY(QFile::setPermissions(QStringLiteral("link.ini"), QFileDevice::Permissions(permissions)));
        ControllerWindows& windows = w.windows();
        QVERIFY(windows.create());
        const QString log = QString::fromLatin1(w.dir.read(QStringLiteral("log.txt")));
        // In the reported rows the warning appears exactly once in the log, and the status line
        // adds the chmod hint.
        QCOMPARE(log.count(QStringLiteral("link.ini can be read by other users")), reported ? 1 : 0);
        QCOMPARE(windows.Form2()->statusLine().caption(),
                 reported ? QStringLiteral("link.ini can be read by other users: chmod 600 link.ini") : QString());
        // The warning never takes the form of a message box.
        QVERIFY(w.boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(TestControllerWindows)
#include "tst_controllerwindows.moc"
