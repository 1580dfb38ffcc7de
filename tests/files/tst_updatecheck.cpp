/*
 * Tests UpdateCheck against a loopback HTTP server. CannedHttpServer answers each path with a
 * stored response, or a 404 page for any other path, and records the paths and User-Agent values
 * it was sent. Each Fixture points the check at that server's base URL. A startup check fetches
 * the controller version file. An on-demand check also fetches the robot version file when a robot
 * is connected. Each check compares version text with CompareText and reports through the recorded
 * boxes. The cases cover comparison order, which body line counts, failed and hanging downloads,
 * redirects, the temp.txt scratch file in the working directory, and an exception that must reach
 * the caller.
 */
#include "files/UpdateCheck.h"
#include "core/ControllerState.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <stdexcept>

// A loopback HTTP server that answers each path with a canned response.
class CannedHttpServer : public QObject
{
public:
    // status is the text after "HTTP/1.1". headers is raw header lines, each ending with CRLF.
    struct Response
    {
        QByteArray status = "200 OK";
        QByteArray body;
        QByteArray headers;
        bool hang = false; // announce more body than is sent and keep the connection open
    };

    // Listens on a free loopback port. Each new connection is drained in the loop. Each socket
    // serves as the context of its own readyRead connection, so that connection ends with the
    // socket.
    CannedHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
    }

    // Built from the port actually bound, since it is chosen at listen time.
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    // A later answer for the same path replaces the earlier one.
    void answer(const QString& path, const Response& response) { m_responses.insert(path, response); }
    void answer(const QString& path, const QByteArray& body) { answer(path, Response{"200 OK", body, {}, false}); }

    // Each served request adds its path in arrival order and its User-Agent value, if any.
    QStringList paths;
    QByteArrayList userAgents;

private:
    // A request may arrive over several reads, so bytes are gathered per socket until the blank
    // line after the headers. The path is the second word of the request line.
    void serve(QTcpSocket* socket)
    {
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = request.split('\n');
        const QString path = QString::fromLatin1(lines.first().split(' ').value(1));
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("user-agent:"))
                userAgents << line.mid(11).trimmed();
        paths << path;
        m_pending.remove(socket);

        const Response response =
            m_responses.value(path, Response{"404 Not Found", "<html>Not Found</html>", {}, false});
        // When hang is set, Content-Length claims 100 more bytes than are sent and the socket
        // stays open, so the client can only end by timing out.
        const int length = response.body.size() + (response.hang ? 100 : 0);
        socket->write("HTTP/1.1 " + response.status + "\r\nContent-Length: " + QByteArray::number(length) +
                      "\r\nConnection: close\r\n" + response.headers + "\r\n" + response.body);
        if (!response.hang)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Response> m_responses;
    // Holds partial requests keyed by socket; an entry is removed once its request is served.
    QHash<QTcpSocket*, QByteArray> m_pending;
};
// Lets Response be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(CannedHttpServer::Response)

namespace {

// Taken from UpdateCheck itself, so the served paths match whatever it requests.
const QString controllerPath = UpdateCheck::controllerVersionPath;
const QString robotPath = UpdateCheck::robotVersionPath;
const QString newerController = "A newer version of the Controller is available. Please visit the support site.";
const QString latestController = "You have the latest Controller Application.";
const QString loginForRobot = "Login to VelmoraBot to check for Robot Application updates.";
const QString newerRobot = "A newer version of the Robot Application is available. Please visit the support site.";
const QString latestRobot = "You have the latest Robot Application.";

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        TempWorkDir dir;
        ControllerState state;
        MessageBoxRecorder boxes;
        CannedHttpServer server;
        UpdateCheck check{state, boxes, server.base()};
    };

private slots:
    // The rows show text order, not numeric order. "1.66" is below "1.7" because '6' < '7', and
    // "1.100" is below "1.66". A proper prefix is smaller, and an empty right side makes the left
    // greater.
    void compareText_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("sign");
        QTest::newRow("same") << "1.66"
                              << "1.66" << 0;
        QTest::newRow("text, not number") << "1.66"
                                          << "1.7" << -1;
        QTest::newRow("prefix is smaller") << "1.66"
                                           << "1.66a" << -1;
        QTest::newRow("1.100 is older") << "1.66"
                                        << "1.100" << 1;
        QTest::newRow("empty line") << "1.66"
                                    << "" << 1;
        QTest::newRow("empty own text") << ""
                                        << "166" << -1;
        // ASCII letters compare equal regardless of case.
        QTest::newRow("ascii letters fold") << "1.66A"
                                            << "1.66a" << 0;
        // "a" compares below "_", as it does once folded to upper case: 'A' is below '_' in ASCII,
        // while 'a' is above it.
        QTest::newRow("folded letter above underscore") << "a"
                                                        << "_" << -1;
        // "é" compares above "É" because letters outside ASCII are not folded.
        QTest::newRow("other letters do not fold") << QString::fromUtf8("\u00e9") << QString::fromUtf8("\u00c9") << 1;
    }
    void compareText()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, sign);
        const int result = CompareText(left, right);
        // Only the sign is checked, since the magnitude CompareText returns is not part of the
        // rule.
        QCOMPARE((result > 0) - (result < 0), sign);
    }

    // As these rows show, the installed version compares equal to "1.66". Only the first line of
    // the body is used. "1.7" is newer and "1.100" is older by text, and an empty body shows
    // nothing.
    void startupCheck_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("current") << QByteArray("1.66\r\n") << QStringList();
        QTest::newRow("newer") << QByteArray("1.7") << QStringList{newerController};
        QTest::newRow("1.100 older") << QByteArray("1.100\r\n") << QStringList();
        QTest::newRow("first line only") << QByteArray("1.66\r\n9.99\r\n") << QStringList();
        // The trailing blank is kept, so "1.66 " sorts above "1.66" and counts as newer.
        QTest::newRow("line kept untrimmed") << QByteArray("1.66 \n") << QStringList{newerController};
        QTest::newRow("empty body") << QByteArray() << QStringList();
    }
    // Runs one startup check. A box appears only when the server's line is newer, and then it has
    // the "Updates" caption and a warning icon.
    void startupCheck()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, texts);
        Fixture f;
        f.server.answer(controllerPath, body);
        f.check.checkforUpdates();
        QCOMPARE(f.boxes.texts(), texts);
        if (!texts.isEmpty()) {
            QCOMPARE(f.boxes.boxes.first().caption, QString("Updates"));
            QCOMPARE(f.boxes.boxes.first().icon, MessageBoxes::Icon::Warning);
        }
        // A startup check makes exactly one request, for the controller file.
        QCOMPARE(f.server.paths, QStringList{controllerPath});
        QCOMPARE(f.server.userAgents, QByteArrayList{"velmorabotcontroller.exe"});
        // The scratch file used for the download is removed afterwards.
        QVERIFY(!QFile::exists("temp.txt"));
    }

    // Anything but a complete success answer is a failed download, never a version line.
    void failedDownload_data()
    {
        QTest::addColumn<CannedHttpServer::Response>("response");
        QTest::addColumn<bool>("oldFileKept");
        // A 404 page is never read as a version line, even though it has a body.
        QTest::newRow("404 page") << CannedHttpServer::Response{"404 Not Found", "<html>gone</html>", {}, false}
                                  << true;
        // A version-like body under a server error is still a failed download.
        QTest::newRow("server error") << CannedHttpServer::Response{"500 Internal Server Error", "9.9", {}, false}
                                      << true;
        // A redirect to a file: URL is not followed, so nothing local is read.
        QTest::newRow("redirect to file scheme")
            << CannedHttpServer::Response{"302 Found", "", "Location: file:///etc/hostname\r\n", false} << true;
        // The body never completes, so the timeout ends the download. The partial temp.txt it
        // began writing is removed, which is why oldFileKept is false for this row only.
        QTest::newRow("never ends") << CannedHttpServer::Response{"200 OK", "9.9\r\n", {}, true} << false;
    }
    void failedDownload()
    {
        QFETCH(CannedHttpServer::Response, response);
        QFETCH(bool, oldFileKept);
        Fixture f;
        // A pre-existing temp.txt shows whether a failed download deletes a file it did not write.
        f.dir.write("temp.txt", "left over");
        f.server.answer(controllerPath, response);
        // A short timeout keeps the hanging row quick. The 5 s bound below shows the timeout
        // actually ends the request.
        f.check.setTimeoutMs(300);
        QElapsedTimer elapsed;
        elapsed.start();
        f.check.checkforUpdates();
        QVERIFY(elapsed.elapsed() < 5000);
        QCOMPARE(f.boxes.boxes.size(), 1);
        QCOMPARE(f.boxes.boxes.first().caption, QString("Error Message"));
        QCOMPARE(f.boxes.boxes.first().text, QString("Error Contacting Server"));
        // Every failure shows the same one box: "Error Contacting Server" under the caption "Error
        // Message", with no icon.
        QCOMPARE(f.boxes.boxes.first().icon, MessageBoxes::Icon::None);
        // A file the download never started to write is not ours to delete; a partial one is removed.
        QCOMPARE(QFile::exists("temp.txt"), oldFileKept);
    }

    // A 301 to another path on the same http server is followed, and the moved file's "1.7" is
    // reported as newer.
    void redirectWithinSchemeIsFollowed()
    {
        Fixture f;
        f.server.answer(controllerPath, CannedHttpServer::Response{
                                            "301 Moved Permanently", "",
                                            "Location: " + f.server.base().toEncoded() + "/moved.txt\r\n", false});
        f.server.answer("/moved.txt", "1.7");
        f.check.checkforUpdates();
        QCOMPARE(f.boxes.texts(), QStringList{newerController});
    }

    // Per these rows, robotVersion from its seventh character on is compared with the robot file's
    // "166". "a3b4ff166xx" gives "166xx", which is not older. "a3b4ff165" gives "165", which is
    // older. A version of seven characters or fewer gives "1" or nothing, which is also older.
    void onDemand_data()
    {
        QTest::addColumn<QByteArray>("controllerLine");
        QTest::addColumn<bool>("robotConnected");
        QTest::addColumn<QString>("robotVersion");
        QTest::addColumn<QString>("summary");
        QTest::newRow("no robot, current")
            << QByteArray("1.66") << false << "" << latestController + "\r\n" + loginForRobot;
        QTest::newRow("no robot, newer") << QByteArray("1.7") << false << ""
                                         << newerController + "\r\n" + loginForRobot;
        QTest::newRow("robot current") << QByteArray("1.66") << true << "a3b4ff166xx"
                                       << latestController + "\r\n" + latestRobot;
        QTest::newRow("robot older") << QByteArray("1.66") << true << "a3b4ff165"
                                     << latestController + "\r\n" + newerRobot;
        QTest::newRow("short robot version")
            << QByteArray("1.66") << true << "a3b4ff1" << latestController + "\r\n" + newerRobot;
        QTest::newRow("robot version ends before 7")
            << QByteArray("1.66") << true << "a3b4" << latestController + "\r\n" + newerRobot;
    }
    // Label3Click shows one summary box joining the controller line and the robot line with CRLF.
    // The robot file is only fetched when a robot is connected, hence 2 requests or 1.
    void onDemand()
    {
        QFETCH(QByteArray, controllerLine);
        QFETCH(bool, robotConnected);
        QFETCH(QString, robotVersion);
        QFETCH(QString, summary);
        Fixture f;
        f.state.robotConnected = robotConnected;
        f.state.robotVersion = robotVersion;
        f.server.answer(controllerPath, controllerLine);
        // The robot file is answered in every row, so the request count alone shows whether it was
        // fetched.
        f.server.answer(robotPath, "166\r\n");
        f.check.Label3Click();
        QCOMPARE(f.boxes.texts(), QStringList{summary});
        QCOMPARE(f.boxes.boxes.first().caption, QString("Updates"));
        QCOMPARE(f.server.paths.size(), robotConnected ? 2 : 1);
        QVERIFY(!QFile::exists("temp.txt"));
    }

    // The controller file gets a 404, which gives its own error box. The robot line then appears
    // in a second box, still starting with the CRLF that would join it to the controller line.
    void onDemandControllerFailsRobotAnswers()
    {
        Fixture f;
        f.state.robotConnected = true;
        f.state.robotVersion = "a3b4ff166";
        f.server.answer(robotPath, "166");
        f.check.Label3Click(); // controller file answers 404
        QCOMPARE(f.boxes.texts(), (QStringList{"Error Contacting Server", "\r\n" + latestRobot}));
    }

    // The port is freed by closing the server, so connections are refused and both fetches produce
    // an error box.
    void onDemandServerUnreachable()
    {
        Fixture f;
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        f.check.setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        f.state.robotConnected = true;
        f.state.robotVersion = "a3b4ff166";
        f.check.Label3Click();
        QCOMPARE(f.boxes.texts(), (QStringList{"Error Contacting Server", "Error Contacting Server"}));
    }

    // A directory named temp.txt blocks the scratch file. The std::runtime_error escapes to the
    // caller without any box.
    void scratchFileThatCannotBeCreatedReachesTheCaller()
    {
        Fixture f;
        QVERIFY(QDir().mkdir("temp.txt"));
        f.server.answer(controllerPath, "1.7");
        QVERIFY_EXCEPTION_THROWN(f.check.checkforUpdates(), std::runtime_error);
        QVERIFY(f.boxes.boxes.isEmpty());
        // The guard against overlapping checks is released by the exception.
        QVERIFY(QDir().rmdir("temp.txt"));
        f.check.checkforUpdates();
        QCOMPARE(f.boxes.texts(), QStringList{newerController});
    }

    // The 100000 bytes after the first line are discarded; only "1.7" decides the result, and the
    // scratch file is still removed.
    void largeBodyKeepsOnlyFirstLine()
    {
        Fixture f;
        f.server.answer(controllerPath, "1.7\r\n" + QByteArray(100000, 'x'));
        f.check.checkforUpdates();
        QCOMPARE(f.boxes.texts(), QStringList{newerController});
        QVERIFY(!QFile::exists("temp.txt"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
