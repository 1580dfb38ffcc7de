/*
 * Checks that SceneCamera's frame changes with each pose field and with wheel motion given to
 * advance, while FrameStamp still reads back the time passed to render. Comparisons use only the
 * middle band, with 40 rows dropped at the top and bottom, so the time stamp and overlay cannot
 * decide them.
 */
#include "media/FrameStamp.h"
#include "sim/SceneCamera.h"

#include <QtTest>

// The simulated robot's camera answers what the operator does.
class TestSceneCamera : public QObject
{
    Q_OBJECT

    static QRgb centre(const QImage& frame) { return frame.pixel(frame.width() / 2, frame.height() / 2); }
    // The picture below the time-stamp row and above the overlay, where the scene is.
    static QImage scenePart(const QImage& frame) { return frame.copy(0, 40, frame.width(), frame.height() - 80); }

private slots:
    void followsHeadMastLaserAndCamera()
    {
        SceneCamera camera(QSize(320, 240));
        SceneCamera::Pose pose;
        // The default Pose is the reference: each later case copies it and changes one field, so
        // any difference comes from that field alone.
        const QImage ahead = camera.render(pose, 1000);
        QCOMPARE(ahead.size(), QSize(320, 240));
        QCOMPARE(FrameStamp::read(ahead), std::optional<quint32>(1000));

        SceneCamera::Pose moved = pose;
        moved.pan = 0;
        QVERIFY(scenePart(camera.render(moved, 1000)) != scenePart(ahead));
        moved = pose;
        moved.tilt = 40;
        QVERIFY(scenePart(camera.render(moved, 1000)) != scenePart(ahead));
        moved = pose;
        moved.mast = 99;
        QVERIFY(scenePart(camera.render(moved, 1000)) != scenePart(ahead));

        moved = pose;
        moved.laser = true;
        const QColor dot(centre(camera.render(moved, 1000)));
        // The laser must show as a strongly red pixel at the exact centre of the frame.
        QVERIFY(dot.red() > 200 && dot.green() < 80 && dot.blue() < 80);

        moved = pose;
        moved.driveCamera = true;
        const QImage floor = camera.render(moved, 1000);
        QVERIFY(scenePart(floor) != scenePart(ahead));
        QCOMPARE(FrameStamp::read(floor), std::optional<quint32>(1000));
    }

    void wheelsMoveTheScene()
    {
        SceneCamera camera;
        SceneCamera::Pose pose;
        const QImage before = camera.render(pose, 0);
        camera.advance(pose, 1000); // standing still
        // Rendering at time 0 again means only state kept by advance could make the scene differ.
        QCOMPARE(scenePart(camera.render(pose, 0)), scenePart(before));

        // Opposite wheel speeds turn in place, and with the left wheel forward the heading must
        // become positive.
        pose.leftWheel = 99;
        pose.rightWheel = -99;
        camera.advance(pose, 500);
        QVERIFY(camera.heading() > 0);
        // The wheels are zeroed before rendering, so the changed scene comes from the heading
        // stored by advance, not from the pose.
        pose.leftWheel = pose.rightWheel = 0;
        QVERIFY(scenePart(camera.render(pose, 0)) != scenePart(before));

        pose.leftWheel = pose.rightWheel = 50;
        camera.advance(pose, 1000);
        QVERIFY(camera.travelled() > 0);
    }
};

QTEST_MAIN(TestSceneCamera)
#include "tst_scenecamera.moc"
