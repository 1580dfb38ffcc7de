#pragma once

#include <QImage>
#include <QSize>

// The simulated robot's camera: a synthetic picture of a wide panorama that answers the head,
// the mast, the laser and the wheels, or of the floor ahead for the drive camera, with a small
// overlay of the head's position and the time, and the capture time stamped along the top.
class SceneCamera
{
public:
    struct Pose
    {
        int pan = 90;   // 0 (left) .. 180 (right)
        int tilt = 90;  // 0 (down) .. 120 (up)
        int mast = 0;   // 0 .. 99
        bool laser = false;
        bool driveCamera = false;
        int leftWheel = 0; // -99 .. 99
        int rightWheel = 0;
    };

    explicit SceneCamera(QSize size = QSize(640, 480));

    QSize size() const { return m_size; }
    // Moves the robot by its wheels for `ms` milliseconds.
    void advance(const Pose& pose, int ms);
    // One frame of the view now; `captureMs` is stamped into it.
    QImage render(const Pose& pose, qint64 captureMs);

    double heading() const { return m_heading; }
    double travelled() const { return m_travelled; }

private:
    void paintPanorama(QImage& frame, const Pose& pose);
    void paintFloor(QImage& frame);

    QSize m_size;
    double m_heading = 0;   // degrees, turned by the wheels
    double m_travelled = 0; // along the floor, in floor tiles
};
