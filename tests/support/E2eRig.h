#pragma once

#include "core/Clock.h"
#include "core/ControllerState.h"
#include "link/EmbeddedServer.h"
#include "media/XmppCallLink.h"
#include "motion/DrivePad.h"
#include "shell/Unit2.h"
#include "sim/RobotBrain.h"
#include "sim/SimRobot.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

// The world of an end-to-end test: an XMPP server in this process (or a Server elsewhere) with
// the robot's and the operator's accounts, a working folder with the controller's files pointing
// at that server, and the simulated robot logged in. The controller's windows are the test's own;
// they take their options and link from here. Header only, so that only the end-to-end tests need
// the robot.
class E2eRig
{
public:
    static inline const QString robotJid = QStringLiteral("robot@localhost");

    // Where the accounts live when the server is not the one in this process: the robot logs in
    // through robotNodes, the controller through link.ini's `host` (linkHosts) with TLS trusting
    // caFile. The accounts robot/robotpw and operator/operator must exist there.
    struct Server
    {
        QString domain;
        QList<SimRobot::Node> robotNodes;
        QString linkHosts;
        quint16 linkPort = 5222;
        QString caFile;
    };

    // extraSettings are appended to Settings.ini; setUpRobot adjusts the robot before it logs in
    // (its only user is demo/demo, an administrator).
    explicit E2eRig(const QByteArray& extraSettings = {}, const std::function<void(RobotBrain&)>& setUpRobot = {})
    {
        server.addAccount(QStringLiteral("robot"), QStringLiteral("robotpw"));
        server.addAccount(QStringLiteral("operator"), QStringLiteral("operator"));
        if (!server.listen())
            qFatal("no port for the server");
        prepare(Server{QStringLiteral("localhost"),
                       {{QStringLiteral("127.0.0.1"), server.port()}},
                       QStringLiteral("127.0.0.1"),
                       server.port(),
                       {}},
                extraSettings, setUpRobot);
    }
    E2eRig(const Server& where, const QByteArray& extraSettings = {},
           const std::function<void(RobotBrain&)>& setUpRobot = {})
    {
        prepare(where, extraSettings, setUpRobot);
    }
    // The test's windows are gone by now; the link they used goes last.
    ~E2eRig() { state.skypeLink.reset(); }

    // Options for the main window: no other instance to activate, short blocking waits.
    static TForm2Options formOptions()
    {
        TForm2Options options;
        options.dpi = 96;
        options.activateRunningInstance = [](const QString&) { return false; };
        options.blockingWait = [](int) { QThread::msleep(20); };
        return options;
    }
    static TForm2::LinkFactory xmppLink()
    {
        return [] { return std::unique_ptr<RobotLink>(std::make_unique<XmppCallLink>()); };
    }
    // The controller's main window over this world: created, its files read, the robot's user
    // typed in and shown; `prepare` runs before it is shown.
    std::unique_ptr<TForm2> openController(const TForm2Options& options = formOptions(),
                                           const std::function<void(TForm2&)>& prepare = {})
    {
        auto form = std::make_unique<TForm2>(
            state, boxes, clock, [](int) {}, xmppLink(), options);
        form->setUpdateCheck([] {});
        if (!form->FormCreate())
            qFatal("FormCreate failed");
        if (prepare)
            prepare(*form);
        setCredentials(form.get(), QStringLiteral("demo"), QStringLiteral("demo"));
        form->show();
        return form;
    }
    // formOptions, with pictures saved into the working folder's Pictures and the files the
    // controller would open recorded in `opened`.
    TForm2Options driveOptions()
    {
        TForm2Options options = formOptions();
        options.picturesFolder = [this] { return dir.path() + QStringLiteral("/Pictures"); };
        options.openFile = [this](const QString& path) {
            opened << path;
            return true;
        };
        return options;
    }
    // The main window for driving: driveOptions, and the pad's cursor left where it is.
    std::unique_ptr<TForm2> openDriveController()
    {
        return openController(driveOptions(), [](TForm2& f) { f.drivePad().setCursorMover([](const QPoint&) {}); });
    }
    static void setCredentials(QWidget* form, const QString& user, const QString& password)
    {
        form->findChild<QLineEdit*>(QStringLiteral("UserName"))->setText(user);
        form->findChild<QLineEdit*>(QStringLiteral("PassWord"))->setText(password);
    }

    // How often the robot received exactly this text.
    int received(const QString& text) const
    {
        return int(std::count_if(robotLog.cbegin(), robotLog.cend(),
                                 [&](const QString& line) { return line.endsWith(QStringLiteral("< ") + text); }));
    }
    bool receivedStartingWith(const QString& prefix) const
    {
        return std::any_of(robotLog.cbegin(), robotLog.cend(),
                           [&](const QString& line) { return line.contains(QStringLiteral("< ") + prefix); });
    }
    // The last text the robot received beginning with prefix.
    QString lastReceived(const QString& prefix) const
    {
        const QString mark = QStringLiteral("< ") + prefix;
        for (int i = robotLog.size() - 1; i >= 0; --i) {
            const int at = robotLog[i].indexOf(mark);
            if (at >= 0)
                return robotLog[i].mid(at + 2);
        }
        return {};
    }

    TempWorkDir dir;
    EmbeddedServer server;
    Clock clock;
    RobotBrain brain{clock};
    SimRobot robot{brain};
    ControllerState state;
    MessageBoxRecorder boxes;
    QStringList robotLog;
    QStringList opened; // by windows with driveOptions

private:
    void prepare(const Server& where, const QByteArray& extraSettings,
                 const std::function<void(RobotBrain&)>& setUpRobot)
    {
        const QString robotAccount = QStringLiteral("robot@") + where.domain;
        dir.write(QStringLiteral("Settings.ini"),
                  "Logging:TRUE\nautoAnswer:TRUE\nspeedToMute:5\ndriveTimeOut:1000\nmastMute:FALSE\n" + extraSettings);
        dir.write(QStringLiteral("velmorabot.ini"),
                  QStringLiteral("#LastSelected:1\nLab,%1,%1,,,30:30:30:30:30:30,0:0:0\n").arg(robotAccount).toUtf8());
        const QString security = where.caFile.isEmpty() ? QStringLiteral("tls=disabled\n")
                                                        : QStringLiteral("ca_file=%1\n").arg(where.caFile);
        dir.write(QStringLiteral("link.ini"), QStringLiteral("[account]\njid=operator@%1\npassword=operator\n"
                                                             "host=%2\nport=%3\n%4")
                                                  .arg(where.domain, where.linkHosts)
                                                  .arg(where.linkPort)
                                                  .arg(security)
                                                  .toUtf8());
        // It holds the account's password, so it is kept as a user would keep it.
        QFile::setPermissions(dir.path() + QStringLiteral("/link.ini"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        brain.setUsers({{QStringLiteral("demo"), QStringLiteral("demo"), true}});
        if (setUpRobot)
            setUpRobot(brain);
        QObject::connect(&brain, &RobotBrain::logged, [this](const QString& line) { robotLog << line; });
        if (!where.caFile.isEmpty()) {
            QFile ca(where.caFile);
            if (!ca.open(QIODevice::ReadOnly))
                qFatal("cannot read the authority's certificate");
            robot.setCaCertificates(QSslCertificate::fromData(ca.readAll(), QSsl::Pem));
        }
        QSignalSpy online(&robot, &SimRobot::loggedIn);
        robot.start(robotAccount, QStringLiteral("robotpw"), where.robotNodes);
        if (!online.wait(10000))
            qFatal("the simulated robot did not log in");
    }
};
