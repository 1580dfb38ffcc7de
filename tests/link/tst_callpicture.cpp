/*
 * Checks the parts of the call picture that can run on still images and a fake clock, with no
 * camera or network. Frames built by scene() get a capture time painted in by FrameStamp, and that
 * time must read back intact, even after a JPEG round trip through lossy(). VideoHealth and
 * CallWindow each take a lambda clock over a local `now`, so a test moves time by assigning to it
 * and then asking again. CallWindow is driven through showFrame, refresh, keys and its mute
 * button, and the test checks its overlay text, signals and notes.
 */
#include "media/CallWindow.h"
#include "media/FrameStamp.h"
#include "media/VideoHealth.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

// The pieces of the call's picture that need no media: the capture-time stamp, the rule for a
// running picture, and the call window.
class TestCallPicture : public QObject
{
    Q_OBJECT

    static QImage scene(QSize size)
    {
        // A diagonal gradient rather than a flat fill: the stamp has to stand out from a varied
        // picture, and the unstamped scene must not read as a stamp.
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, QColor(200, 60, 40));
        gradient.setColorAt(1, QColor(30, 160, 220));
        painter.fillRect(image.rect(), gradient);
        return image;
    }

    // Through a lossy codec, as the call's encoder would treat it.
    static QImage lossy(const QImage& image, int quality)
    {
        // Encodes to JPEG in memory and decodes it again. Converting back to RGB32 gives the
        // reader the same pixel format that a freshly painted frame has.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", quality);
        return QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void stampRoundTrip_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<quint32>("ms");
        QTest::newRow("640x480 zero") << QSize(640, 480) << quint32(0);
        QTest::newRow("640x480 all ones") << QSize(640, 480) << quint32(0xFFFFFFFF);
        // Only the low 32 bits of a 64-bit millisecond count fit in the stamp, so the row masks
        // them off as a caller would.
        QTest::newRow("640x480 epoch") << QSize(640, 480) << quint32(1765571234567ULL & 0xFFFFFFFF);
        QTest::newRow("320x240") << QSize(320, 240) << quint32(0x5A5AA5A5);
        QTest::newRow("1280x720") << QSize(1280, 720) << quint32(123456789);
        QTest::newRow("160x120, smallest") << QSize(160, 120) << quint32(987654321);
    }
    void stampRoundTrip()
    {
        QFETCH(QSize, size);
        QFETCH(quint32, ms);
        QImage frame = scene(size);
        FrameStamp::paint(frame, ms);
        QCOMPARE(FrameStamp::read(frame), std::optional<quint32>(ms));
        // Quality 25 is harsh compression, and the stamp must come through it unchanged at every
        // size down to 160x120.
        QCOMPARE(FrameStamp::read(lossy(frame, 25)), std::optional<quint32>(ms));
    }

    void framesWithoutStamp()
    {
        QCOMPARE(FrameStamp::read(scene({640, 480})), std::nullopt);
        QImage white(640, 480, QImage::Format_RGB32);
        white.fill(Qt::white);
        QCOMPARE(FrameStamp::read(white), std::nullopt);
        QImage black(640, 480, QImage::Format_RGB32);
        black.fill(Qt::black);
        QCOMPARE(FrameStamp::read(black), std::nullopt);
        QCOMPARE(FrameStamp::read(QImage()), std::nullopt);
        // One block flipped by damage fails the check instead of giving a wrong time.
        QImage frame = scene({640, 480});
        FrameStamp::paint(frame, 1000);
        // The block size depends on the frame width. Painting block 5 of the top row white damages
        // one block of the stamp painted at 1000.
        const int size = FrameStamp::blockSize(640);
        QPainter(&frame).fillRect(5 * size, 0, size, size, Qt::white);
        QCOMPARE(FrameStamp::read(frame), std::nullopt);
    }

    void stampAgeAcrossTheWrap()
    {
        // The stamp holds 32 bits but the clock is 64-bit: a stamp of 0xFFFFFF00 read at
        // 0x100000010, just past the wrap, is 0x110 ms old rather than billions of milliseconds in
        // the future.
        QCOMPARE(FrameStamp::ageMs(0xFFFFFF00u, 0x100000010LL), qint64(0x110));
        QCOMPARE(FrameStamp::ageMs(1000, 1004), qint64(4));
        // A stamp later than the clock gives a negative age rather than wrapping to a huge one.
        QCOMPARE(FrameStamp::ageMs(1004, 1000), qint64(-4));
    }

    void videoRunsOnlyWhileFramesArrive()
    {
        qint64 now = 5000;
        VideoHealth health([&] { return now; });
        QVERIFY(!health.running());
        QVERIFY(!health.stalled());
        health.callActive();
        now += 700;
        // The call started at 5000 and is started again at 5700. The 750 checked below is measured
        // from 5000 to the frame at 5750.
        health.callActive(); // a second start keeps the first
        now += 50;
        health.frameArrived();
        QCOMPARE(health.firstFrameMs(), qint64(750));
        QVERIFY(health.running());
        // Exactly StaleAfterMs after the last frame still counts as running; one millisecond more
        // makes the picture stalled.
        now += VideoHealth::StaleAfterMs;
        QVERIFY(health.running());
        now += 1;
        QVERIFY(!health.running());
        QVERIFY(health.stalled());
        // A late frame revives the picture but leaves the first-frame time as it was, and the
        // frame count becomes 2.
        health.frameArrived();
        QVERIFY(health.running());
        QCOMPARE(health.firstFrameMs(), qint64(750));
        QCOMPARE(health.frames(), qint64(2));
    }

    void placedAboveTheMainWindow_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("expected");
        // The main window at the bottom centre of a 1920x1080 screen: 780 pixels above it.
        QTest::newRow("space decides") << QRect(660, 800, 600, 250) << QRect(0, 0, 1920, 1080) << QSize(640, 480)
                                       << QRect(426, 0, 1067, 800);
        // The space above the anchor is 2000 pixels, more than needed, so the picture stops at
        // twice 640x480, which is 1280x960. It sits centred in that space at (2000 − 960) / 2 =
        // 520.
        QTest::newRow("twice the picture at most")
            << QRect(1000, 2000, 600, 100) << QRect(0, 0, 3840, 2160) << QSize(640, 480) << QRect(659, 520, 1280, 960);
        // Only 700 pixels lie above the anchor, but the 800-pixel screen width limits the picture
        // to 800x600, centred vertically at (700 − 600) / 2 = 50.
        QTest::newRow("screen width decides") << QRect(100, 700, 300, 200) << QRect(0, 0, 800, 1000)
                                              << QSize(640, 480) << QRect(0, 50, 800, 600);
        // Centred on the anchor, the picture would start at about 100 − 400 = −300, off the
        // screen, so it is moved to x = 0. The 600 pixels above give 800x600 at y = 0.
        QTest::newRow("clamped to the screen's left edge")
            << QRect(0, 600, 200, 200) << QRect(0, 0, 1920, 1080) << QSize(640, 480) << QRect(0, 0, 800, 600);
        // The screen area starts at y = 30, so only 770 pixels lie above the anchor: the picture
        // is 770 high and 770 × 4 / 3 ≈ 1027 wide, at y = 30.
        QTest::newRow("panel on top") << QRect(660, 800, 600, 250) << QRect(0, 30, 1920, 1050) << QSize(640, 480)
                                      << QRect(446, 30, 1027, 770);
    }
    void placedAboveTheMainWindow()
    {
        QFETCH(QRect, anchor);
        QFETCH(QRect, screen);
        QFETCH(QSize, picture);
        QFETCH(QRect, expected);
        const QRect place = CallWindow::placeAbove(anchor, screen, picture);
        QCOMPARE(place, expected);
        // Whatever the row, the result must not cover the main window and must lie wholly within
        // the screen area.
        QVERIFY(!place.intersects(anchor));
        QVERIFY(screen.contains(place));
    }

    void windowShowsWhatThePictureDoes()
    {
        // Moving this `now` emits nothing, which is why refresh() is called after the jump below.
        qint64 now = 0;
        VideoHealth health([&] { return now; });
        CallWindow window(health);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.overlayText().contains("Waiting for the robot's camera"));

        // The spy starts only after the window is exposed, so it counts just the frame shown here.
        QSignalSpy painted(&window, &CallWindow::framePainted);
        QImage frame = scene({640, 480});
        health.frameArrived();
        window.showFrame(frame);
        QCOMPARE(painted.count(), 1);
        QVERIFY(window.overlayText().isEmpty());

        now += VideoHealth::StaleAfterMs + 1;
        // Past StaleAfterMs with no new frame, refresh() turns the overlay into the stalled
        // notice.
        window.refresh();
        QVERIFY(window.overlayText().contains("stopped"));
        QCOMPARE(window.lastFrame(), frame); // the last picture stays under the notice

        // Closing only hides the picture.
        window.close();
        QVERIFY(!window.isVisible());
    }

    void microphoneMuteByButtonOrKey()
    {
        VideoHealth health([] { return qint64(0); });
        CallWindow window(health);
        QSignalSpy muted(&window, &CallWindow::micMuteChanged);
        // The first press of M mutes the microphone.
        QTest::keyClick(&window, Qt::Key_M);
        QVERIFY(window.micMuted());
        // The last argument marks this press as an auto-repeat, which must not toggle mute back.
        // That is why micMuteChanged is counted twice in all: once for the key and once for the
        // button.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, "m", true);
        QApplication::sendEvent(&window, &repeat);
        QVERIFY(window.micMuted());
        auto* button = window.findChild<QAbstractButton*>("muteButton");
        QVERIFY(button);
        // The button's checked state follows a mute made from the keyboard.
        QVERIFY(button->isChecked());
        button->click();
        QVERIFY(!window.micMuted());
        QCOMPARE(muted.count(), 2);

        window.addNote("No sound: this computer has no audio output");
        window.addNote("No sound: this computer has no audio output");
        // A note added twice is kept only once.
        QCOMPARE(window.notes().size(), 1);
    }
};

// QTEST_MAIN creates a full application object, which showing the window needs.
QTEST_MAIN(TestCallPicture)
#include "tst_callpicture.moc"
