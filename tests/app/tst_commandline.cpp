/*
 * Tests the controller's command line in two ways: in process through CommandLine::request, and
 * end to end by starting the built controller and simulated robot with no display.
 * runWithoutDisplay strips the display variables, runs one program and returns its exit code and
 * standard output. Two further checks compare the simulated robot's --help options and fault
 * names, and the keys of link.ini, against the manual pages and the README in the source tree.
 */
#include "app/CommandLine.h"
#include "files/UpdateCheck.h"
#include "link/LinkAccount.h"
#include "sim/RobotBrain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <QtTest>

namespace {

// Outcome of one child run; the defaults, exit code -1 and empty output, are also what a timed-out
// run returns.
struct Run
{
    int exitCode = -1;
    QString out;
};

// Runs an installed-style program as from a terminal without any display.
Run runWithoutDisplay(const QString& program, const QStringList& arguments)
{
    // Without these four variables Qt finds no X11 or Wayland display and no forced platform, as
    // in a terminal over ssh.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // A run longer than 30 s is killed and returned as the default Run, so the test fails on its
    // exit code instead of hanging.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // A crash is reported as -1 so that it can never compare equal to a clean exit 0.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromLocal8Bit(process.readAllStandardOutput())};
}

} // namespace

// The controller's and the simulated robot's command lines, as an operator or a packaging check
// uses them.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void request_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("expected");
        using R = CommandLine::Request;
        QTest::newRow("none") << QStringList{} << int(R::Start);
        QTest::newRow("--help") << QStringList{"--help"} << int(R::Help);
        QTest::newRow("-h") << QStringList{"-h"} << int(R::Help);
        QTest::newRow("--version") << QStringList{"--version"} << int(R::Version);
        QTest::newRow("-v") << QStringList{"-v"} << int(R::Version);
        // Qt's own options start the controller: none of their letters is a request.
        QTest::newRow("-stylesheet") << QStringList{"-stylesheet", "look.qss"} << int(R::Start);
        QTest::newRow("-platform") << QStringList{"-platform", "offscreen"} << int(R::Start);
        QTest::newRow("unknown") << QStringList{"--drive-fast"} << int(R::Start);
        // A request is still found after one of Qt's options and its value.
        QTest::newRow("version after Qt's") << QStringList{"-style", "fusion", "--version"} << int(R::Version);
    }
    void request()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, expected);
        // request expects argv with the program name first, so each row gets one in front.
        arguments.prepend(QStringLiteral("velmorabot-controller"));
        QCOMPARE(int(CommandLine::request(arguments)), expected);
    }

    // Both programs answer --help and --version on a machine without a display (a package's
    // installation check, a terminal over ssh), and the version is the one the controller shows.
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expected");
        // These macros hold the built programs' paths, which QProcess starts directly.
        const QString controller = QStringLiteral(VELMORA_CONTROLLER);
        const QString sim = QStringLiteral(VELMORA_SIM);
        const QString version = controllerVersionText;
        // With ^, the trailing \n and $, the output must be exactly this one line.
        QTest::newRow("controller --version") << controller << "--version"
                                              << "^velmorabot-controller " + version + "\n$";
        QTest::newRow("controller -v") << controller << "-v"
                                       << "^velmorabot-controller " + version + "\n$";
        // (.|\n)* lets the match run across lines, because . does not match a newline by default.
        QTest::newRow("controller --help") << controller << "--help"
                                           << "Settings.ini.*link.ini(.|\n)*-v, --version";
        QTest::newRow("sim --version") << sim << "--version"
                                       << "^velmorabot-sim " + version + "\n$";
        QTest::newRow("sim --help") << sim << "--help"
                                    << "-v, --version(.|\n)*--serve(.|\n)*--fault";
    }
    void answersWithoutADisplay()
    {
        QFETCH(QString, program);
        QFETCH(QString, argument);
        QFETCH(QString, expected);
        // The build's version and the version text the controller shows must agree before either
        // is compared with the program's output.
        QCOMPARE(QStringLiteral(VELMORA_VERSION), controllerVersionText);
        const Run run = runWithoutDisplay(program, {argument});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(QRegularExpression(expected)), qPrintable(run.out));
    }

    // The simulated robot's manual page describes every option and fault it knows.
    void simManualPageCoversItsOptions()
    {
        QFile page(QStringLiteral(VELMORA_SOURCE_DIR "/docs/man/velmorabot-sim.1.in"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        const Run help = runWithoutDisplay(QStringLiteral(VELMORA_SIM), {QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QStringList names;
        auto options =
            QRegularExpression(QStringLiteral("^ +(?:-\\w, )?--([\\w-]+)"), QRegularExpression::MultilineOption)
                .globalMatch(help.out);
        while (options.hasNext())
            names << options.next().captured(1);
        // More than ten names makes sure the expression still matches the help layout; with no
        // names the loop below would pass on nothing.
        QVERIFY(names.size() > 10);
        for (const QString& name : names) {
            // Manual pages write each hyphen as \-, so an option a-b is searched for as \-\-a\-b.
            const QString escaped = QString(name).replace(QLatin1Char('-'), QLatin1String("\\-"));
            QVERIFY2(text.contains(QStringLiteral("\\-\\-") + escaped), qPrintable("--" + name));
        }
        // fault is taken by value so replace can change it; each fault must stand alone on a .B
        // line.
        for (QString fault : RobotBrain::faultNames())
            QVERIFY2(
                text.contains(QStringLiteral(".B ") + fault.replace(QLatin1Char('-'), QLatin1String("\\-")) + "\n"),
                qPrintable(fault));
    }

    // The controller's manual page and the README's table describe every key link.ini knows.
    void linkIniKeysAreDocumented()
    {
        QFile page(QStringLiteral(VELMORA_SOURCE_DIR "/docs/man/velmorabot-controller.1.in"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString man = QString::fromUtf8(page.readAll());
        QFile readme(QStringLiteral(VELMORA_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        // The table is the README text between the "### link.ini" heading and the next ###
        // heading, or the end.
        const QString table = QString::fromUtf8(readme.readAll())
                                  .section(QStringLiteral("### link.ini"), 1)
                                  .section(QStringLiteral("\n### "), 0, 0);
        const QStringList keys = LinkAccount::keys();
        // Checking two known keys first ensures keys() is not empty, so the loop checks something.
        QVERIFY(keys.contains(QStringLiteral("ca_file")) && keys.contains(QStringLiteral("pin_sha256")));
        for (const QString& key : keys) {
            // Keys are escaped so that any regular-expression characters in them match literally.
            const QString escaped = QRegularExpression::escape(key);
            QVERIFY2(
                man.contains(QRegularExpression(QStringLiteral("^\\.BR? (.* )?") + escaped + QStringLiteral("( |$)"),
                                                QRegularExpression::MultilineOption)),
                qPrintable(key));
            // In the README, each key must appear in backticks on a table row, a line that starts
            // with |.
            QVERIFY2(table.contains(QRegularExpression(QStringLiteral("^\\|.*`") + escaped + QStringLiteral("`.*\\|"),
                                                       QRegularExpression::MultilineOption)),
                     qPrintable(key));
        }
    }
};

// No GUI application is needed, because both programs run as separate processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
