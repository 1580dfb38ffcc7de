/*
 * Measures the controller's local costs without a network. These are decoding snapshot chunks
 * against a plain memcpy, classifying inbound texts, dispatching them through a session form, and
 * starting the controller binary up to its visible main window. Startup is judged from outside by
 * polling xdotool for the window and reading the process's resident memory afterwards. Every
 * function returns one figure per run.
 */
#include "LocalBench.h"

#include "Measure.h"
#include "ProcStat.h"
#include "protocol/Decode64.h"
#include "protocol/Recognizer.h"
#include "shell/SessionFixture.h"
#include "sim/RobotBrain.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {
namespace {

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed, so every run decodes the same data.
    QRandomGenerator random(11);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// A session's inbound mix: mostly reports, some echoes and replies.
const QStringList& inboundMix()
{
    // Built once and shared by classification and dispatch, so both work through the same texts.
    static const QStringList texts{
        QStringLiteral("PING"),
        QStringLiteral("K120:80:255:30:40:50"),
        QStringLiteral("b87:0"),
        QStringLiteral("W-55"),
        QStringLiteral("O35"),
        QStringLiteral("V12:3"),
        QStringLiteral("K121:81:250:31:41:51"),
        QStringLiteral("PD1"),
        QStringLiteral("ACKWIFI"),
        QStringLiteral("#user1:user2:user3"),
        QStringLiteral("%scanning:True%listen:False%"),
        QStringLiteral("MAILSETTING%ServerName=smtp.example.com"),
        QStringLiteral("HighResErr"),
        QStringLiteral("something else"),
        QStringLiteral("b90:1"),
        QStringLiteral("W-60"),
    };
    return texts;
}

// Asked from outside, as the operator's desktop sees it.
bool mainWindowMapped(bool visibleOnly = true)
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^VelmoraBot Controller")};
    // The option is inserted right after "search" so it comes before --name; success needs exit
    // code 0 and at least one window id printed.
    if (visibleOnly)
        arguments.insert(1, QStringLiteral("--onlyvisible"));
    QProcess search;
    search.start(QStringLiteral("xdotool"), arguments);
    search.waitForFinished();
    return search.exitCode() == 0 && !search.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

CodecFigures measureDecode64(int runs, int bytes)
{
    const QByteArray picture = randomBytes(bytes);
    QStringList chunks;
    for (int offset = 0; offset < picture.size(); offset += RobotBrain::ChunkBytes)
        chunks << RobotBrain::encodeChunk(picture.mid(offset, RobotBrain::ChunkBytes));
    // Each chunk decodes into one chunk-sized buffer, so only decoding is timed, not assembling
    // the picture.
    std::vector<uchar> buffer(RobotBrain::ChunkBytes);
    std::vector<uchar> target(size_t(picture.size()));
    const double megabytes = double(bytes) / 1e6;

    CodecFigures figures;
    // Results feed a volatile sink so the decode and copy loops cannot be left out as unused work.
    volatile qsizetype sink = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const int repeats = 5;
        for (int r = 0; r < repeats; ++r)
            for (const QString& chunk : chunks)
                sink = sink + Decode64(QStringView(chunk), buffer.data(), qsizetype(buffer.size()));
        // Five passes over all chunks per run: 5 MB decoded 5 times in 500 ms gives 50 MB/s.
        figures.decodeMBps << repeats * megabytes / (elapsedMs(timer) / 1000);

        timer.restart();
        const int copies = 50;
        for (int r = 0; r < copies; ++r) {
            std::memcpy(target.data(), picture.constData(), target.size());
            // Reading one byte of each copy keeps the copy observable.
            sink = sink + target[size_t(r) % target.size()];
        }
        figures.memcpyMBps << copies * megabytes / (elapsedMs(timer) / 1000);
    }
    return figures;
}

QVector<double> measureClassification(int runs)
{
    const QStringList& texts = inboundMix();
    QVector<double> perSecond;
    volatile int sink = 0;
    for (int run = 0; run < runs; ++run) {
        // 100000 rounds over the 16 texts of the mix gives 1.6 million classifications per run.
        const int rounds = 100000;
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r)
            for (const QString& text : texts)
                sink = sink + int(classify(text));
        perSecond << double(rounds) * texts.size() / (elapsedMs(timer) / 1000);
    }
    return perSecond;
}

QVector<double> measureDispatch(int runs)
{
    SessionFixture f;
    f.session();
    f.form->show();
    // Replies that open dialogs are left out: the rate of reports is what matters.
    QStringList texts;
    // Texts of these five kinds are skipped; every other text in the mix is dispatched.
    for (const QString& text : inboundMix()) {
        const InboundKind kind = classify(text);
        if (kind != InboundKind::Security && kind != InboundKind::MailSetting && kind != InboundKind::UserList &&
            kind != InboundKind::HighResErr && kind != InboundKind::AckWifi)
            texts << text;
    }
    QVector<double> perSecond;
    for (int run = 0; run < runs; ++run) {
        const int rounds = 5000;
        QElapsedTimer timer;
        timer.start();
        for (int r = 0; r < rounds; ++r)
            for (const QString& text : texts)
                f.form->dispatcher().dispatch(text);
        perSecond << double(rounds) * texts.size() / (elapsedMs(timer) / 1000);
        // The fixture's recorded writes and boxes are cleared between runs so they do not grow
        // over all runs.
        f.link->writes.clear();
        f.boxes.clear();
    }
    return perSecond;
}

StartupFigures measureStartup(int runs, const QString& controller)
{
    StartupFigures figures;
    for (int run = 0; run < runs; ++run) {
        // A fresh directory per run, used as HOME and working directory, so each start sees the
        // same settings files and nothing left by an earlier run.
        QTemporaryDir dir;
        const auto write = [&dir](const char* name, const QByteArray& content) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
            file.write(content);
        };
        write("Settings.ini", "Logging:TRUE\r\nAlwaysontop:FALSE\r\nautoAnswer:TRUE\r\ncheckForUpdates:FALSE\r\n"
                              "driveTimeOut:1000\r\nvideoPath:\r\n");
        write("velmorabot.ini", "#LastSelected:1\r\nDemo Lab,demobot@localhost,demobot@localhost,,,"
                                "30:30:30:30:30:30,0:0:0\r\n");
        write("link.ini", "jid=operator@localhost\r\npassword=operator\r\nhost=127.0.0.1\r\nport=15299\r\n"
                          "tls=disabled\r\n");
        // velmorabot.ini is limited to owner read and write.
        QFile::setPermissions(dir.filePath(QStringLiteral("velmorabot.ini")), QFile::ReadOwner | QFile::WriteOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removing the platform variable lets the controller use the default display, where its
        // window can actually map and be found by xdotool.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), dir.path());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.setProgram(controller);

        QElapsedTimer timer;
        timer.start();
        process.start();
        // A controller that cannot be started ends all remaining runs; figures already gathered
        // are returned.
        if (!process.waitForStarted())
            return figures;
        bool shown = false;
        // Polls until the window is visible, 20 s have passed or the process exits.
        while (!shown && timer.elapsed() < 20000 && process.state() == QProcess::Running)
            shown = mainWindowMapped();
        const double ms = elapsedMs(timer);
        if (shown) {
            // Resident memory once the first paint is done.
            QThread::msleep(500);
            figures.toMainViewMs << ms;
            figures.residentMB << residentMB(process.processId());
        } else {
            // The code is -1 when the process is still running, i.e. the 20 s ran out.
            std::fprintf(stderr, "bench: the controller's main window did not show (exit code %d)\n%s\n",
                         process.state() == QProcess::Running ? -1 : process.exitCode(),
                         process.readAllStandardError().constData());
        }
        // Asked to quit first, killed if it is still running after 3 s.
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished();
        }
        // The X server drops the window a moment after the process is gone; a controller started
        // before that would find it, hand over to it as to a running instance and leave.
        QElapsedTimer gone;
        gone.start();
        // Waits up to 5 s for any window of that name to go, visible or not.
        while (mainWindowMapped(false) && gone.elapsed() < 5000)
            QThread::msleep(10);
    }
    return figures;
}

} // namespace bench
