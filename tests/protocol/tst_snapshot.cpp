#include "protocol/Decode64.h"
#include "protocol/SnapshotReceiver.h"
#include "support/ChunkEncoder.h"
#include "support/LinkRig.h"

#include <QAction>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {
// FakeClock stands at 14:03 on 5 January 2026.
const QString stamp = QStringLiteral("140305012026");

QString encode(const QByteArray& bytes)
{
    return QString::fromLatin1(encodeChunk(bytes));
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(size);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// The receiver in a drive view with a call, storing into a Pictures folder of its own.
struct Rig : LinkRig<>
{
    QString pictures = dir.path() + QStringLiteral("/Pictures");
    QTimer Timer1;
    QAction HighResolutionPicture1{QStringLiteral("High Resolution Snapshot"), nullptr};
    QStringList calls; // disable, enable, force
    QStringList opened;
    std::unique_ptr<SnapshotReceiver> receiver;

    Rig()
    {
        link->addCall(QStringLiteral("labbot@localhost"));
        Timer1.setInterval(250);
        Timer1.start();
        SnapshotReceiver::Hooks hooks;
        hooks.disableButtons = [this] { calls << QStringLiteral("disable"); };
        hooks.enableButtons = [this] { calls << QStringLiteral("enable"); };
        hooks.forceCameraClick = [this] { calls << QStringLiteral("force"); };
        hooks.picturesFolder = [this] { return pictures; };
        hooks.openFile = [this](const QString& path) { opened << path; };
        receiver = std::make_unique<SnapshotReceiver>(SnapshotReceiver::Widgets{&Timer1, &HighResolutionPicture1},
                                                      state, sender, clock, statusSink(), std::move(hooks));
        receiver->connectWidgets();
    }

    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last().first; }
    // Hands a text over the way the dispatcher does.
    void inbound(const QString& text)
    {
        if (state.transferActive)
            receiver->snapshotText(text);
    }
    void announce(const QString& name, int size)
    {
        receiver->sendingFile(QStringLiteral("SENDINGFILE %1;SIZE:%2").arg(name).arg(size));
    }
    // Everything in the working folder, relative to it.
    QStringList filesUnderHome() const
    {
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(dir.path()).relativeFilePath(it.next());
        return files;
    }
};
} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void request_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("stream");
        QTest::addColumn<bool>("call");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("pendingAfter");
        const QString taking = QStringLiteral("Taking high resolution snapshot. Video will resume soon.");
        QTest::newRow("sent") << false << true << true << false << QStringList{"HIGHRES"} << taking << true;
        QTest::newRow("second request") << true << true << true << false << QStringList{}
                                        << "High resolution snapshot already in progress." << true;
        QTest::newRow("no stream") << false << false << true << false << QStringList{} << QString() << false;
        QTest::newRow("no call") << false << true << false << false << QStringList{} << QString() << false;
        QTest::newRow("failed send is silent") << false << true << true << true << QStringList{} << QString() << false;
    }
    void request()
    {
        QFETCH(bool, pending);
        QFETCH(bool, stream);
        QFETCH(bool, call);
        QFETCH(bool, writeFails);
        QFETCH(QStringList, writes);
        QFETCH(QString, status);
        QFETCH(bool, pendingAfter);
        Rig rig;
        rig.state.snapshotPending = pending;
        if (!stream)
            rig.link->appStreams.clear();
        if (!call)
            rig.link->calls.clear();
        if (writeFails)
            rig.link->failing << QStringLiteral("write");
        rig.HighResolutionPicture1.trigger();
        QCOMPARE(rig.takeWrites(), writes);
        QCOMPARE(rig.lastStatus(), status);
        if (!status.isEmpty())
            QVERIFY(rig.statuses.last().second);
        QCOMPARE(rig.state.snapshotPending, pendingAfter);
    }

    void announcementOpensTheFileAndSuspendsDriving()
    {
        Rig rig;
        rig.state.snapshotPending = true;
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        QCOMPARE(rig.takeWrites(), QStringList{"READYTORECEIVE"});
        QVERIFY(rig.state.transferActive);
        QVERIFY(!rig.Timer1.isActive());
        QCOMPARE(rig.calls, (QStringList{"disable", "force"}));
        QCOMPARE(rig.receiver->transferPath(), rig.pictures + "/snap" + stamp + ".jpg");
        QVERIFY(QFile::exists(rig.receiver->transferPath()));
        QCOMPARE(rig.receiver->transferSize(), 12000);
        QCOMPARE(rig.statuses.last(), qMakePair("Receiving: snap" + stamp + ".jpg 0% ", false));
    }

    void transfer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("chunks"); // byte counts; -1 stands for a battery report
        QTest::addColumn<QStringList>("percentages");
        QTest::addColumn<bool>("complete");
        QTest::newRow("12000 bytes") << 12000 << QList<int>{5120, 5120, 1760} << QStringList{"42", "85", "100"} << true;
        QTest::newRow("exact multiple of the chunk")
            << 10240 << QList<int>{5120, 5120} << QStringList{"50", "100"} << true;
        QTest::newRow("report between chunks is dropped")
            << 12000 << QList<int>{5120, -1, 5120, 1760} << QStringList{"42", "85", "100"} << true;
        QTest::newRow("final chunk one byte short")
            << 12000 << QList<int>{5120, 5120, 1759} << QStringList{"42", "85"} << false;
        QTest::newRow("chunk of the wrong length")
            << 12000 << QList<int>{5120, 3000, 1760} << QStringList{"42"} << false;
    }
    void transfer()
    {
        QFETCH(int, size);
        QFETCH(QList<int>, chunks);
        QFETCH(QStringList, percentages);
        QFETCH(bool, complete);
        Rig rig;
        rig.state.snapshotPending = true;
        const QByteArray data = randomBytes(size);
        rig.announce(QStringLiteral("snap.jpg"), size);
        rig.statuses.clear();
        QByteArray expectedFile;
        int offset = 0;
        for (int n : chunks) {
            if (n < 0) {
                rig.inbound(QStringLiteral("b100"));
                continue;
            }
            rig.inbound(encode(data.mid(offset, n)));
            if (n == 5120 || n == size - offset)
                expectedFile += data.mid(offset, n);
            offset += n;
        }
        QStringList shown;
        for (const auto& [text, transient] : rig.statuses) {
            QVERIFY(!transient);
            shown << text;
        }
        QStringList expected;
        for (const QString& p : percentages)
            expected << "Receiving: snap" + stamp + ".jpg " + p + "%";
        QCOMPARE(shown, expected);

        rig.takeWrites();
        rig.calls.clear();
        rig.inbound(QStringLiteral("FINISHEDSENDING"));
        const QString path = rig.pictures + "/snap" + stamp + ".jpg";
        if (complete) {
            QCOMPARE(rig.statuses.last(), qMakePair(QStringLiteral("High resolution image received."), true));
            QCOMPARE(rig.opened, QStringList{path});
        } else {
            QCOMPARE(rig.statuses.last(), qMakePair(QStringLiteral("File receive error"), false));
            QVERIFY(rig.opened.isEmpty());
        }
        if (complete) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), expectedFile);
            QCOMPARE(expectedFile, data);
        } else {
            // A truncated picture is not left behind in the Pictures folder.
            QVERIFY(rig.filesUnderHome().isEmpty());
        }
        // Either way the drive comes back and the request is over.
        QVERIFY(!rig.state.transferActive);
        QVERIFY(rig.Timer1.isActive());
        QCOMPARE(rig.calls, QStringList{"enable"});
        QVERIFY(rig.state.pingAnswered);
        QVERIFY(!rig.state.snapshotPending);
        QCOMPARE(rig.receiver->transferSize(), 0);
        QVERIFY(rig.takeWrites().isEmpty());
    }

    void oversizedChunkIsDropped()
    {
        Rig rig;
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        rig.statuses.clear();
        rig.inbound(encode(randomBytes(5121)));
        QCOMPARE(rig.receiver->transferReceived(), qint64(0));
        QVERIFY(rig.statuses.isEmpty());
        QCOMPARE(QFileInfo(rig.receiver->transferPath()).size(), qint64(0));
    }

    // No size, or a size of 0: nothing divides by zero, full chunks are still kept.
    void unknownSize_data()
    {
        QTest::addColumn<QString>("announcement");
        QTest::newRow("SIZE:0") << "SENDINGFILE x.jpg;SIZE:0";
        QTest::newRow("no SIZE: field") << "SENDINGFILE x.jpg;";
        QTest::newRow("size not a number") << "SENDINGFILE x.jpg;SIZE:abc";
    }
    void unknownSize()
    {
        QFETCH(QString, announcement);
        Rig rig;
        rig.receiver->sendingFile(announcement);
        QVERIFY(rig.state.transferActive);
        const QByteArray data = randomBytes(5120);
        rig.inbound(encode(data));
        QCOMPARE(rig.lastStatus(), "Receiving: x" + stamp + ".jpg 0%");
        rig.inbound(QStringLiteral("FINISHEDSENDING"));
        QCOMPARE(rig.lastStatus(), QStringLiteral("High resolution image received."));
        QFile file(rig.receiver->transferPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
    }

    // 4195 full chunks are past 21,474,836 bytes, where bytes times 100 leaves 32 bits.
    void percentageOfALargeFile()
    {
        Rig rig;
        rig.announce(QStringLiteral("big.raw"), 2147483647);
        const QString chunk = encode(randomBytes(5120));
        for (int i = 0; i < 4195; ++i)
            rig.inbound(chunk);
        QCOMPARE(rig.receiver->transferReceived(), qint64(4195) * 5120);
        QCOMPARE(rig.lastStatus(), "Receiving: big" + stamp + ".raw 1%");
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("plain") << "snap.jpg"
                               << "snap" + stamp + ".jpg";
        QTest::newRow("no dot: stamp first") << "snap" << stamp + "snap";
        QTest::newRow("two dots") << "snap.tar.gz"
                                  << "snap" + stamp + ".tar.gz";
        QTest::newRow("leading dot") << ".jpg" << stamp + ".jpg";
        QTest::newRow("parent folder") << "../x.jpg"
                                       << "x" + stamp + ".jpg";
        QTest::newRow("backslash path") << "a\\..\\b" << stamp + "b";
        QTest::newRow("absolute path") << "/etc/cron.d/job" << stamp + "job";
        QTest::newRow("deep climb") << "../../../../tmp/evil.sh"
                                    << "evil" + stamp + ".sh";
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("dot") << "." << QString();
        QTest::newRow("dot dot") << ".." << QString();
        QTest::newRow("dot dot after a folder") << "a/.." << QString();
        QTest::newRow("folder only") << "pics/" << QString();
        QTest::newRow("tab") << "a\tb.jpg" << QString();
        QTest::newRow("line feed") << "a\nb.jpg" << QString();
        QTest::newRow("NUL") << QString::fromLatin1("a\0b.jpg", 7) << QString();
        QTest::newRow("DEL") << "a\x7f.jpg" << QString();
        QTest::newRow("C1 control") << QString::fromUtf8("a\xc2\x85.jpg") << QString();
    }
    void fileNames()
    {
        QFETCH(QString, announced);
        QFETCH(QString, stored);
        Rig rig;
        rig.state.snapshotPending = true;
        rig.announce(announced, 3);
        if (stored.isEmpty()) {
            QVERIFY(rig.takeWrites().isEmpty());
            QVERIFY(!rig.state.transferActive);
            QVERIFY(!rig.state.snapshotPending);
            QVERIFY(rig.Timer1.isActive());
            QCOMPARE(rig.statuses.last(),
                     qMakePair(QStringLiteral("Snapshot refused: the robot sent an unusable file name."), false));
            QVERIFY(rig.filesUnderHome().isEmpty());
        } else {
            QCOMPARE(rig.takeWrites(), QStringList{"READYTORECEIVE"});
            rig.inbound(encode("abc"));
            rig.inbound(QStringLiteral("FINISHEDSENDING"));
            QCOMPARE(rig.filesUnderHome(), QStringList{"Pictures/" + stored});
            QCOMPARE(rig.opened, QStringList{rig.pictures + "/" + stored});
        }
    }

    void fileThatCannotBeCreated()
    {
        Rig rig;
        rig.state.snapshotPending = true;
        // A file where the folder should be: nothing can be created in it, not even as root.
        QFile blocker(rig.pictures);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        QVERIFY(rig.takeWrites().isEmpty());
        QVERIFY(!rig.state.transferActive);
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(rig.Timer1.isActive());
        QVERIFY(rig.lastStatus().startsWith("Snapshot not saved: cannot create "));
        QVERIFY(!rig.statuses.last().second);
        QCOMPARE(rig.calls, QStringList{"force"});
    }

    void fileThatCannotBeWritten()
    {
        Rig rig;
        rig.state.snapshotPending = true;
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        rig.calls.clear();
        const QByteArray data = randomBytes(12000);
        rig.inbound(encode(data.left(5120)));
        // A file size limit makes the next write fail as a full disk would.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = 6000;
        setrlimit(RLIMIT_FSIZE, &limited);
        rig.inbound(encode(data.mid(5120, 5120)));
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!rig.state.transferActive);
        QVERIFY(rig.lastStatus().startsWith("Snapshot not saved: cannot write "));
        QVERIFY(!rig.statuses.last().second);
        QVERIFY(rig.Timer1.isActive());
        QCOMPARE(rig.calls, QStringList{"enable"});
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(rig.opened.isEmpty());
        QVERIFY(rig.filesUnderHome().isEmpty());
        // What follows is no longer taken for file data.
        rig.receiver->snapshotText(encode(data.mid(10240)));
        QCOMPARE(rig.receiver->transferReceived(), qint64(5120));
    }

    void readyToReceiveCannotBeSent()
    {
        Rig rig;
        rig.state.snapshotPending = true;
        rig.link->failing << QStringLiteral("write");
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        QVERIFY(!rig.state.transferActive);
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(rig.Timer1.isActive());
        QVERIFY(rig.filesUnderHome().isEmpty());
    }

    void failureReplies()
    {
        Rig rig;
        rig.state.snapshotPending = true;
        rig.receiver->highResError(InboundKind::HighResErr);
        QCOMPARE(rig.statuses.last(),
                 qMakePair(QStringLiteral("High resolution snapshot error. Resuming Video."), true));
        QVERIFY(!rig.state.snapshotPending);

        rig.receiver->HighResolutionPicture1Click();
        QCOMPARE(rig.takeWrites(), QStringList{"HIGHRES"});
        rig.receiver->highResError(InboundKind::HighResCamErr);
        QCOMPARE(rig.statuses.last(),
                 qMakePair(QStringLiteral("Remote camera error. Can not take high resolution snapshot."), true));
        QVERIFY(rig.state.snapshotPending);
        rig.receiver->HighResolutionPicture1Click();
        QVERIFY(rig.takeWrites().isEmpty());
        QCOMPARE(rig.lastStatus(), QStringLiteral("High resolution snapshot already in progress."));
    }

    // Leaving the drive view mid-transfer: the next session's messages are not file data, and
    // what was already written is removed.
    void cancelledTransfer()
    {
        Rig rig;
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        rig.inbound(encode(randomBytes(5120)));
        QCOMPARE(QFileInfo(rig.receiver->transferPath()).size(), qint64(5120));
        rig.receiver->cancelTransfer();
        QVERIFY(!rig.state.transferActive);
        rig.receiver->snapshotText(encode(randomBytes(5120)));
        QCOMPARE(rig.receiver->transferReceived(), qint64(5120));
        QVERIFY(!QFile::exists(rig.receiver->transferPath()));
        QVERIFY(rig.filesUnderHome().isEmpty());
    }

    // Interrupted by a new announcement or by closing the program: the unfinished file goes,
    // a picture received whole earlier stays.
    void interruptedTransferLeavesOnlyWholePictures()
    {
        Rig rig;
        const QByteArray whole = randomBytes(3000);
        rig.announce(QStringLiteral("first.jpg"), whole.size());
        rig.inbound(encode(whole));
        rig.inbound(QStringLiteral("FINISHEDSENDING"));
        const QString keptPath = rig.receiver->transferPath();
        QCOMPARE(rig.opened, QStringList{keptPath});

        rig.announce(QStringLiteral("second.jpg"), 12000);
        const QString secondPath = rig.receiver->transferPath();
        rig.inbound(encode(randomBytes(5120)));
        rig.announce(QStringLiteral("third.jpg"), 12000);
        QVERIFY(!QFile::exists(secondPath));
        rig.inbound(encode(randomBytes(5120)));
        QVERIFY(QFile::exists(rig.receiver->transferPath()));

        rig.receiver.reset(); // the program closes mid-transfer
        QCOMPARE(rig.filesUnderHome(), QStringList{"Pictures/" + QFileInfo(keptPath).fileName()});
        QFile kept(keptPath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), whole);
    }
};

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
