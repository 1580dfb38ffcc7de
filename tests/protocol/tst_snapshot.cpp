/*
 * Tests the high-resolution snapshot path of SnapshotReceiver: a request sends HIGHRES, a
 * "SENDINGFILE name;SIZE:n" announcement opens a stamped file and answers READYTORECEIVE, chunks
 * fill the file, and FINISHEDSENDING or the 10 s transfer timer ends the transfer. Rig builds the
 * receiver over a LinkRig, with hooks that record button, camera and opener calls. Shared
 * ControllerState flags (snapshotPending, transferActive, pingAnswered) and the drive timer Timer1
 * show whether driving is suspended or has resumed. Every ending, whether success, refusal, error,
 * stall, cancel or destruction, must restart Timer1 and leave no partial file behind.
 */
#include "core/ELinkError.h"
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

// Turns raw bytes into chunk text through encodeChunk, read as Latin-1, so tests can feed it to
// snapshotText like a line from the robot.
QString encode(const QByteArray& bytes)
{
    return QString::fromLatin1(encodeChunk(bytes));
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeding with the size makes the bytes repeat for equal sizes, so randomBytes(5120) gives the
    // same chunk on every call and each failing run can be reproduced.
    QRandomGenerator random(size);
    for (char& b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// The receiver in a drive view with a call, storing into a Pictures folder of its own.
struct Rig : LinkRig<>
{
    // Snapshots land under the rig's temporary folder, so filesUnderHome can check that nothing
    // else was written.
    QString pictures = dir.path() + QStringLiteral("/Pictures");
    // Stands for the drive timer: an accepted announcement must stop it, and every ending of a
    // transfer must restart it.
    QTimer Timer1;
    // Action the receiver connects to its request handler; the request test triggers it the way a
    // menu click would.
    QAction HighResolutionPicture1{QStringLiteral("High Resolution Snapshot"), nullptr};
    // Hook calls are recorded in order, so a test can require "disable" before "force" on
    // announcement and a single "enable" at the end.
    QStringList calls; // disable, enable, force
    QStringList opened;
    // Value the openFile hook returns; when false, the receiver has to report that no program
    // could open the picture.
    bool openSucceeds = true;
    // Makes the force hook throw ELinkError after recording itself, so a test can check how the
    // receiver behaves when restarting the video fails.
    bool forceFails = false;
    std::unique_ptr<SnapshotReceiver> receiver;

    Rig()
    {
        // A call to the robot is present, so requests pass the receiver's call check unless a test
        // clears link->calls.
        link->addCall(QStringLiteral("labbot@localhost"));
        Timer1.setInterval(250);
        // Timer1 runs from the start, so Timer1.isActive() tells whether the receiver stopped or
        // restarted it.
        Timer1.start();
        SnapshotReceiver::Hooks hooks;
        hooks.disableButtons = [this] { calls << QStringLiteral("disable"); };
        hooks.enableButtons = [this] { calls << QStringLiteral("enable"); };
        hooks.forceCameraClick = [this] {
            calls << QStringLiteral("force");
            if (forceFails)
                throw ELinkError(QStringLiteral("No active call"));
        };
        hooks.picturesFolder = [this] { return pictures; };
        hooks.openFile = [this](const QString& path) {
            opened << path;
            return openSucceeds;
        };
        // The state, sender, clock and status sink come from LinkRig; the sink records (text,
        // transient) pairs in statuses, which the tests read through .first and .second.
        receiver = std::make_unique<SnapshotReceiver>(SnapshotReceiver::Widgets{&Timer1, &HighResolutionPicture1},
                                                      state, sender, clock, statusSink(), std::move(hooks));
        // Without this connection, triggering HighResolutionPicture1 would reach no handler and
        // the request test would see no HIGHRES write.
        receiver->connectWidgets();
    }

    // Gives an empty string when nothing has been reported, which the request rows with no status
    // compare against.
    QString lastStatus() const { return statuses.isEmpty() ? QString() : statuses.last().first; }
    // Hands a text over the way the dispatcher does.
    void inbound(const QString& text)
    {
        // Text reaches the receiver only while a transfer is active. Tests that call snapshotText
        // directly skip this gate to check that the receiver ignores stray text on its own.
        if (state.transferActive)
            receiver->snapshotText(text);
    }
    void announce(const QString& name, int size)
    {
        // Builds the announcement, for example "SENDINGFILE snap.jpg;SIZE:12000".
        receiver->sendingFile(QStringLiteral("SENDINGFILE %1;SIZE:%2").arg(name).arg(size));
    }
    // Everything in the working folder, relative to it.
    QStringList filesUnderHome() const
    {
        QStringList files;
        // Hidden and Subdirectories make dot files and the contents of Pictures count. Only files
        // are listed, so an empty Pictures folder still gives an empty list.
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
        // Columns: the pending flag, stream and call before the click, whether link writes fail,
        // the writes expected, the last status, and whether a request is pending afterwards.
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("stream");
        QTest::addColumn<bool>("call");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("pendingAfter");
        const QString taking = QStringLiteral("Taking high resolution snapshot. Video will resume soon.");
        // The normal case writes HIGHRES, shows a transient status and leaves the request pending
        // until the picture or an error reply arrives.
        QTest::newRow("sent") << false << true << true << false << QStringList{"HIGHRES"} << taking << true;
        // A pending request blocks a second HIGHRES but still gets a transient status.
        QTest::newRow("second request") << true << true << true << false << QStringList{}
                                        << "High resolution snapshot already in progress." << true;
        QTest::newRow("no stream") << false << false << true << false << QStringList{} << QString() << false;
        QTest::newRow("no call") << false << true << false << false << QStringList{} << QString() << false;
        // A failed HIGHRES write shows nothing and leaves no request pending, so the next click
        // can try again.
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
        // The transient flag is checked only for rows that expect a status.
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
        // The buttons are disabled before the camera is forced; the order of hook calls shows
        // this.
        QCOMPARE(rig.calls, (QStringList{"disable", "force"}));
        // The clock stamp goes in front of the last dot of the announced name.
        QCOMPARE(rig.receiver->transferPath(), rig.pictures + "/snap" + stamp + ".jpg");
        QVERIFY(QFile::exists(rig.receiver->transferPath()));
        QCOMPARE(rig.receiver->transferSize(), 12000);
        // The first progress line is not transient and ends in a space after "0%", unlike the
        // later lines.
        QCOMPARE(rig.statuses.last(), qMakePair("Receiving: snap" + stamp + ".jpg 0% ", false));
        QVERIFY(rig.receiver->transferTimer().isActive());
        // The transfer timer is the 10 s stall guard that stalledTransferIsAbandoned exercises.
        QCOMPARE(rig.receiver->transferTimer().interval(), 10000);
    }

    void transfer_data()
    {
        QTest::addColumn<int>("size");
        // Each row lists chunk sizes. A chunk is taken only if it is exactly 5120 bytes or exactly
        // the bytes still missing; other sizes are dropped without a status.
        QTest::addColumn<QList<int>>("chunks"); // byte counts; -1 stands for a battery report
        QTest::addColumn<QStringList>("percentages");
        QTest::addColumn<bool>("complete");
        // Progress truncates: 5120 of 12000 is 42.67, shown as 42; 10240 is 85.33, shown as 85;
        // 12000 is 100.
        QTest::newRow("12000 bytes") << 12000 << QList<int>{5120, 5120, 1760} << QStringList{"42", "85", "100"} << true;
        QTest::newRow("exact multiple of the chunk")
            << 10240 << QList<int>{5120, 5120} << QStringList{"50", "100"} << true;
        QTest::newRow("report between chunks is dropped")
            << 12000 << QList<int>{5120, -1, 5120, 1760} << QStringList{"42", "85", "100"} << true;
        // After 10240 bytes, 1760 are missing, so 1759 is dropped. The file stays short, and
        // FINISHEDSENDING turns into a receive error.
        QTest::newRow("final chunk one byte short")
            << 12000 << QList<int>{5120, 5120, 1759} << QStringList{"42", "85"} << false;
        // The 3000-byte chunk is dropped. The receiver then misses 6880 bytes, so the 1760-byte
        // chunk is dropped too, and only 42 is shown.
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
        // Clearing statuses removes the 0% line, so only progress from chunks is compared.
        rig.statuses.clear();
        QByteArray expectedFile;
        int offset = 0;
        for (int n : chunks) {
            if (n < 0) {
                rig.inbound(QStringLiteral("b100"));
                continue;
            }
            rig.inbound(encode(data.mid(offset, n)));
            // Follows the receiver's rule for these rows: only full chunks or the exact remainder
            // reach the file.
            if (n == 5120 || n == size - offset)
                expectedFile += data.mid(offset, n);
            offset += n;
        }
        QStringList shown;
        for (const auto& [text, transient] : rig.statuses) {
            // Progress lines are never transient.
            QVERIFY(!transient);
            shown << text;
        }
        QStringList expected;
        for (const QString& p : percentages)
            expected << "Receiving: snap" + stamp + ".jpg " + p + "%";
        QCOMPARE(shown, expected);

        // Clears READYTORECEIVE, so the final check shows that finishing writes nothing to the
        // robot.
        rig.takeWrites();
        // Cleared so that the finish must add exactly one "enable".
        rig.calls.clear();
        rig.inbound(QStringLiteral("FINISHEDSENDING"));
        const QString path = rig.pictures + "/snap" + stamp + ".jpg";
        if (complete) {
            // A whole file gives a transient success status and goes to the opener.
            QCOMPARE(rig.statuses.last(), qMakePair("High resolution image received. Saved as " + path, true));
            QCOMPARE(rig.opened, QStringList{path});
        } else {
            // A short file gives a non-transient error, is deleted and is not opened.
            QCOMPARE(rig.statuses.last(), qMakePair(QStringLiteral("File receive error"), false));
            QVERIFY(rig.opened.isEmpty());
        }
        if (complete) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), expectedFile);
            // Confirms that the rows marked complete delivered every byte in order.
            QCOMPARE(expectedFile, data);
        } else {
            // A truncated picture is not left behind in the Pictures folder.
            QVERIFY(rig.filesUnderHome().isEmpty());
        }
        // Either way the drive comes back and the request is over.
        QVERIFY(!rig.state.transferActive);
        QVERIFY(rig.Timer1.isActive());
        QCOMPARE(rig.calls, QStringList{"enable"});
        // Finishing sets pingAnswered, so the ping check does not count the transfer time against
        // the robot.
        QVERIFY(rig.state.pingAnswered);
        QVERIFY(!rig.state.snapshotPending);
        // transferSize goes back to 0, while transferPath and transferReceived keep their last
        // values (see the cancel and stall tests).
        QCOMPARE(rig.receiver->transferSize(), 0);
        QVERIFY(rig.takeWrites().isEmpty());
        QVERIFY(!rig.receiver->transferTimer().isActive());
    }

    void oversizedChunkIsDropped()
    {
        Rig rig;
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        rig.statuses.clear();
        // 5121 bytes is more than one chunk, so the receiver drops it without writing, counting or
        // reporting anything.
        rig.inbound(encode(randomBytes(5121)));
        QCOMPARE(rig.receiver->transferReceived(), qint64(0));
        QVERIFY(rig.statuses.isEmpty());
        QCOMPARE(QFileInfo(rig.receiver->transferPath()).size(), qint64(0));
    }

    // Only 1 byte to 64 MiB is taken: nothing is created, nothing is sent, the drive goes on.
    void announcedSize_data()
    {
        QTest::addColumn<QString>("announcement");
        QTest::addColumn<bool>("accepted");
        // Accepted sizes run from 1 to 67108864 (64 × 1048576). 0, negative numbers, text, values
        // past 32 bits, a missing field and 67108865 are all refused.
        QTest::newRow("SIZE:0") << "SENDINGFILE x.jpg;SIZE:0" << false;
        QTest::newRow("negative") << "SENDINGFILE x.jpg;SIZE:-5" << false;
        QTest::newRow("not a number") << "SENDINGFILE x.jpg;SIZE:abc" << false;
        QTest::newRow("past 32 bits") << "SENDINGFILE x.jpg;SIZE:99999999999" << false;
        QTest::newRow("no SIZE: field") << "SENDINGFILE x.jpg;" << false;
        QTest::newRow("64 MiB and one byte") << "SENDINGFILE x.jpg;SIZE:67108865" << false;
        QTest::newRow("one byte") << "SENDINGFILE x.jpg;SIZE:1" << true;
        QTest::newRow("64 MiB") << "SENDINGFILE x.jpg;SIZE:67108864" << true;
    }
    void announcedSize()
    {
        QFETCH(QString, announcement);
        QFETCH(bool, accepted);
        Rig rig;
        rig.state.snapshotPending = true;
        rig.receiver->sendingFile(announcement);
        QCOMPARE(rig.state.transferActive, accepted);
        QCOMPARE(rig.takeWrites(), accepted ? QStringList{"READYTORECEIVE"} : QStringList{});
        // The drive keeps running when the announcement is refused and stops only when it is
        // accepted.
        QCOMPARE(rig.Timer1.isActive(), !accepted);
        if (accepted)
            return;
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(rig.calls.isEmpty()); // no "F": no file is coming
        QVERIFY(rig.filesUnderHome().isEmpty());
        QCOMPARE(rig.statuses.last(),
                 qMakePair(QStringLiteral("Snapshot refused: the robot announced an unusable size "
                                          "(1 byte to 64 MiB are accepted)."),
                           false));
    }

    // Data past the announced size ends the transfer as a failure; nothing of it stays on disk.
    void dataPastTheAnnouncedSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("fullChunks");
        // A full 5120-byte chunk is more than 1000 announced bytes, so the transfer fails at once.
        QTest::newRow("full chunk after SIZE:1000") << 1000 << 1;
        // The first chunk fits in 6000 bytes, leaving 880; the second full chunk goes past that.
        QTest::newRow("second full chunk after SIZE:6000") << 6000 << 2;
        // The first chunk completes all 5120 bytes, so any further chunk goes past the end.
        QTest::newRow("a chunk after the last byte") << 5120 << 2;
    }
    void dataPastTheAnnouncedSize()
    {
        QFETCH(int, size);
        QFETCH(int, fullChunks);
        Rig rig;
        rig.state.snapshotPending = true;
        rig.announce(QStringLiteral("snap.jpg"), size);
        rig.calls.clear();
        const QString chunk = encode(randomBytes(5120));
        for (int i = 0; i < fullChunks; ++i)
            rig.inbound(chunk);
        QVERIFY(!rig.state.transferActive);
        QCOMPARE(rig.statuses.last(),
                 qMakePair(QStringLiteral("File receive error: the robot sent more than the %1 bytes it announced.")
                               .arg(size),
                           false));
        // The chunk that goes past the end is not counted, so received never exceeds the announced
        // size.
        QVERIFY(rig.receiver->transferReceived() <= size);
        QVERIFY(rig.filesUnderHome().isEmpty());
        QVERIFY(rig.opened.isEmpty());
        QVERIFY(rig.Timer1.isActive());
        QCOMPARE(rig.calls, QStringList{"enable"});
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(!rig.receiver->transferTimer().isActive());
    }

    // 4195 full chunks are past 21,474,836 bytes, where bytes times 100 leaves 32 bits.
    void percentageOfALargeFile()
    {
        Rig rig;
        // maxTransferSize is the 64 MiB upper limit accepted on announcement.
        rig.announce(QStringLiteral("big.raw"), SnapshotReceiver::maxTransferSize);
        const QString chunk = encode(randomBytes(5120));
        for (int i = 0; i < 4195; ++i)
            rig.inbound(chunk);
        QCOMPARE(rig.receiver->transferReceived(), qint64(4195) * 5120);
        // 4195 × 5120 = 21,478,400 bytes; times 100 that is 2,147,840,000, above 2,147,483,647;
        // divided by 67,108,864 it gives 32.
        QCOMPARE(rig.lastStatus(), "Receiving: big" + stamp + ".raw 32%");
    }

    // A robot that stops sending: after 10 s without a chunk the transfer is given up, and what
    // the robot sends next is dispatched as usual again.
    void stalledTransferIsAbandoned()
    {
        Rig rig;
        rig.state.snapshotPending = true;
        // Starts false, so the test can see that abandoning the transfer sets it again.
        rig.state.pingAnswered = false;
        rig.announce(QStringLiteral("snap.jpg"), 12000);
        const QString path = rig.receiver->transferPath();
        rig.inbound(encode(randomBytes(5120)));
        rig.inbound(QStringLiteral("b100")); // not a chunk
        // A battery report between chunks does not stop the transfer timer.
        QVERIFY(rig.receiver->transferTimer().isActive());
        rig.calls.clear();

        // Calls the timeout slot directly instead of waiting 10 s.
        rig.receiver->transferTimerTimer();
        QVERIFY(!rig.state.transferActive);
        QCOMPARE(rig.statuses.last(),
                 qMakePair(QStringLiteral("Snapshot abandoned: nothing came from the robot for 10 seconds."), false));
        // The partial file is deleted, not kept.
        QVERIFY(!QFile::exists(path));
        QVERIFY(rig.filesUnderHome().isEmpty());
        QVERIFY(rig.Timer1.isActive());
        QCOMPARE(rig.calls, QStringList{"enable"});
        QVERIFY(rig.state.pingAnswered);
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(rig.opened.isEmpty());
        QVERIFY(!rig.receiver->transferTimer().isActive());

        // A late chunk, the end, or a late timer change nothing any more.
        rig.statuses.clear();
        // Called directly, past Rig::inbound's gate: the receiver itself ignores chunks, the end
        // marker and timeouts once it has abandoned a transfer.
        rig.receiver->snapshotText(encode(randomBytes(5120)));
        rig.receiver->snapshotText(QStringLiteral("FINISHEDSENDING"));
        rig.receiver->transferTimerTimer();
        QVERIFY(rig.statuses.isEmpty());
        // Still 5120: the late chunk was not counted.
        QCOMPARE(rig.receiver->transferReceived(), qint64(5120));
    }

    void completeTransferWithoutItsEndIsKept()
    {
        Rig rig;
        const QByteArray data = randomBytes(3000);
        rig.announce(QStringLiteral("snap.jpg"), data.size());
        rig.inbound(encode(data));
        // A timeout after every announced byte has arrived keeps and opens the file, just as
        // FINISHEDSENDING would.
        rig.receiver->transferTimerTimer();
        QVERIFY(!rig.state.transferActive);
        const QString path = rig.pictures + "/snap" + stamp + ".jpg";
        QCOMPARE(rig.opened, QStringList{path});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
        QVERIFY(rig.Timer1.isActive());
    }

    // Every snapshot is kept: a name already taken gets "-2", "-3"… before its extension, and
    // the file that was there is left as it was.
    void snapshotsNeverOverwrite()
    {
        Rig rig;
        // The existing file takes the plain stamped name, so the two new snapshots must get
        // suffixes.
        QDir().mkpath(rig.pictures);
        QFile existing(rig.pictures + "/snap" + stamp + ".jpg");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("older picture");
        existing.close();
        QStringList paths;
        for (int i = 0; i < 2; ++i) {
            rig.announce(QStringLiteral("snap.jpg"), 3);
            rig.inbound(encode("abc"));
            rig.inbound(QStringLiteral("FINISHEDSENDING"));
            paths << rig.receiver->transferPath();
        }
        // With no dot, the stamp goes in front of the whole name, giving stamp + "snap".
        rig.announce(QStringLiteral("snap"), 3); // no dot: the whole name is the extension
        rig.inbound(encode("abc"));
        rig.inbound(QStringLiteral("FINISHEDSENDING"));
        // The suffix goes before the extension and counts up from 2 while names are taken.
        QCOMPARE(paths, (QStringList{rig.pictures + "/snap" + stamp + "-2.jpg", rig.pictures + "/snap" + stamp + "-3.jpg"}));
        QCOMPARE(rig.opened, paths);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("older picture"));
        // The older picture, the -2 and -3 copies, and the one with the stamp first.
        QCOMPARE(rig.filesUnderHome().size(), 4);
        QVERIFY(QFile::exists(rig.pictures + "/" + stamp + "snap"));
        rig.announce(QStringLiteral("snap"), 3);
        // With the stamp-first name taken, the suffix goes after the stamp: stamp + "-2snap".
        QCOMPARE(rig.receiver->transferPath(), rig.pictures + "/" + stamp + "-2snap");
    }

    // Only pictures go to the desktop's opener; anything else is kept and the status says where.
    void onlyPicturesAreOpened_data()
    {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<bool>("picture");
        // Only the last extension counts, without regard to case: "a.desktop.jpg" is a picture and
        // "a.jpg.desktop" is not.
        for (const char* name : {"a.jpg", "a.JPG", "a.jpeg", "a.png", "a.bmp", "a.Gif", "a.desktop.jpg"})
            QTest::newRow(name) << QString::fromLatin1(name) << true;
        // svg, html, a missing extension and a trailing dot are not opened, but the file is still
        // kept.
        for (const char* name : {"run.desktop", "a.jpg.desktop", "a.sh", "a.svg", "a.html", "noext", "a.jpg."})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
    }
    void onlyPicturesAreOpened()
    {
        QFETCH(QString, announced);
        QFETCH(bool, picture);
        Rig rig;
        rig.announce(announced, 3);
        const QString path = rig.receiver->transferPath();
        rig.inbound(encode("abc"));
        rig.inbound(QStringLiteral("FINISHEDSENDING"));
        // Files that are not pictures are saved all the same.
        QVERIFY(QFile::exists(path));
        QCOMPARE(rig.opened, picture ? QStringList{path} : QStringList{});
        if (!picture)
            QCOMPARE(rig.statuses.last(),
                     qMakePair("Snapshot saved as " + path + "; not opened, as it is not a picture.", false));
        QVERIFY(rig.Timer1.isActive());
    }

    void desktopCannotOpenThePicture()
    {
        Rig rig;
        rig.openSucceeds = false;
        rig.announce(QStringLiteral("snap.jpg"), 3);
        rig.inbound(encode("abc"));
        rig.inbound(QStringLiteral("FINISHEDSENDING"));
        const QString path = rig.pictures + "/snap" + stamp + ".jpg";
        // The opener is still called; its false result only changes the status.
        QCOMPARE(rig.opened, QStringList{path});
        QCOMPARE(rig.statuses.last(),
                 qMakePair("High resolution image saved as " + path + ", but no program could open it.", false));
    }

    // A failure to restart the video is not swallowed: it reaches the general error handler,
    // and the transfer it interrupted is under way all the same.
    void forceVideoFailureIsRaised()
    {
        Rig rig;
        rig.forceFails = true;
        // The ELinkError from the force hook leaves sendingFile uncaught.
        QVERIFY_EXCEPTION_THROWN(rig.announce(QStringLiteral("snap.jpg"), 12000), ELinkError);
        QCOMPARE(rig.calls, (QStringList{"disable", "force"}));
        // The file, the drive stop and the transfer timer are all set up before the camera is
        // forced, so they stay in place after the throw.
        QVERIFY(rig.state.transferActive);
        QVERIFY(!rig.Timer1.isActive());
        QVERIFY(rig.receiver->transferTimer().isActive());
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("announced");
        // An empty stored name means the announcement must be refused.
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("plain") << "snap.jpg"
                               << "snap" + stamp + ".jpg";
        QTest::newRow("no dot: stamp first") << "snap" << stamp + "snap";
        QTest::newRow("two dots") << "snap.tar.gz"
                                  << "snap" + stamp + ".tar.gz";
        // A leading dot leaves an empty base, so the name is just the stamp plus ".jpg".
        QTest::newRow("leading dot") << ".jpg" << stamp + ".jpg";
        // Only the last component of a path is kept; "/" and "\" both separate, so climbing out of
        // Pictures is impossible.
        QTest::newRow("parent folder") << "../x.jpg"
                                       << "x" + stamp + ".jpg";
        QTest::newRow("backslash path") << "a\\..\\b" << stamp + "b";
        QTest::newRow("absolute path") << "/etc/cron.d/job" << stamp + "job";
        QTest::newRow("deep climb") << "../../../../tmp/evil.sh"
                                    << "evil" + stamp + ".sh";
        // Names that are empty, "." or "..", that end in a separator, or whose last component is
        // "..", are refused.
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("dot") << "." << QString();
        QTest::newRow("dot dot") << ".." << QString();
        QTest::newRow("dot dot after a folder") << "a/.." << QString();
        QTest::newRow("folder only") << "pics/" << QString();
        // Control characters are refused, from tab and line feed to NUL, DEL and the C1 range.
        QTest::newRow("tab") << "a\tb.jpg" << QString();
        QTest::newRow("line feed") << "a\nb.jpg" << QString();
        // The explicit length keeps the embedded NUL inside the string.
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
        // A refusal sends nothing, resumes the drive, clears the request and calls no hooks.
        if (stored.isEmpty()) {
            QVERIFY(rig.takeWrites().isEmpty());
            QVERIFY(!rig.state.transferActive);
            QVERIFY(!rig.state.snapshotPending);
            QVERIFY(rig.Timer1.isActive());
            QCOMPARE(rig.statuses.last(),
                     qMakePair(QStringLiteral("Snapshot refused: the robot sent an unusable file name."), false));
            QVERIFY(rig.filesUnderHome().isEmpty());
            QVERIFY(rig.calls.isEmpty()); // no "F": no file is coming
        } else {
            QCOMPARE(rig.takeWrites(), QStringList{"READYTORECEIVE"});
            rig.inbound(encode("abc"));
            rig.inbound(QStringLiteral("FINISHEDSENDING"));
            // Exactly one file exists, directly in Pictures, which shows that no path part
            // escaped.
            QCOMPARE(rig.filesUnderHome(), QStringList{"Pictures/" + stored});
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
        // A file that cannot be created is refused before READYTORECEIVE, so the robot is never
        // told to send.
        QVERIFY(rig.takeWrites().isEmpty());
        QVERIFY(!rig.state.transferActive);
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(rig.Timer1.isActive());
        QVERIFY(rig.lastStatus().startsWith("Snapshot not saved: cannot create "));
        QVERIFY(!rig.statuses.last().second);
        QVERIFY(rig.calls.isEmpty()); // no "F": no file is coming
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
        // 5120 bytes are already written. 6000 lets the file grow only part way, so the 10240-byte
        // mark cannot be reached and the second chunk's write fails.
        limited.rlim_cur = 6000;
        setrlimit(RLIMIT_FSIZE, &limited);
        rig.inbound(encode(data.mid(5120, 5120)));
        // The limit and the signal handler are restored in reverse order, before any check can
        // return early.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!rig.state.transferActive);
        QVERIFY(rig.lastStatus().startsWith("Snapshot not saved: cannot write "));
        QVERIFY(!rig.statuses.last().second);
        QVERIFY(rig.Timer1.isActive());
        QCOMPARE(rig.calls, QStringList{"enable"});
        QVERIFY(!rig.state.snapshotPending);
        QVERIFY(rig.opened.isEmpty());
        // The partly written file is deleted after the write error.
        QVERIFY(rig.filesUnderHome().isEmpty());
        // What follows is no longer taken for file data.
        rig.receiver->snapshotText(encode(data.mid(10240)));
        QCOMPARE(rig.receiver->transferReceived(), qint64(5120));
    }

    void readyToReceiveCannotBeSent()
    {
        Rig rig;
        rig.state.snapshotPending = true;
        // The READYTORECEIVE write fails, so the announcement must be undone: no transfer, no
        // file, and the drive resumes.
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
        // A general error reply clears the pending request and says that video resumes.
        rig.receiver->highResError(InboundKind::HighResErr);
        QCOMPARE(rig.statuses.last(),
                 qMakePair(QStringLiteral("High resolution snapshot error. Resuming Video."), true));
        QVERIFY(!rig.state.snapshotPending);

        rig.receiver->HighResolutionPicture1Click();
        QCOMPARE(rig.takeWrites(), QStringList{"HIGHRES"});
        // A camera error keeps the request pending, so the next click is refused as already in
        // progress.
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
        // The first chunk is already on disk before the cancel.
        QCOMPARE(QFileInfo(rig.receiver->transferPath()).size(), qint64(5120));
        rig.receiver->cancelTransfer();
        QVERIFY(!rig.state.transferActive);
        rig.receiver->snapshotText(encode(randomBytes(5120)));
        // Data arriving after the cancel is not counted.
        QCOMPARE(rig.receiver->transferReceived(), qint64(5120));
        // transferPath still names the cancelled file, which has been removed.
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

        // A new announcement while a transfer is running replaces it and deletes the unfinished
        // file.
        rig.announce(QStringLiteral("second.jpg"), 12000);
        const QString secondPath = rig.receiver->transferPath();
        rig.inbound(encode(randomBytes(5120)));
        rig.announce(QStringLiteral("third.jpg"), 12000);
        QVERIFY(!QFile::exists(secondPath));
        rig.inbound(encode(randomBytes(5120)));
        QVERIFY(QFile::exists(rig.receiver->transferPath()));

        // Destroying the receiver deletes the unfinished third file.
        rig.receiver.reset(); // the program closes mid-transfer
        // Only the first, complete picture is left.
        QCOMPARE(rig.filesUnderHome(), QStringList{"Pictures/" + QFileInfo(keptPath).fileName()});
        QFile kept(keptPath);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), whole);
    }
};

// Creates the application object and runs each private slot of TestSnapshot, with its data rows.
QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
