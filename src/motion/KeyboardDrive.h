#pragma once

#include <QObject>
#include <QString>

#include <functional>

class CameraHead;
class Laser;
class Mast;
class QSlider;
class QWidget;
struct ControllerState;

// One-key shortcuts of the drive view for the camera head, the stored camera and mast positions,
// the laser and the snapshot. They move the same sliders and call the same operations as the
// on-screen controls. A key acts once per press: a held key (auto-repeat) and a second key pressed
// while one is held do nothing until a key comes up.
class KeyboardDrive : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QSlider* panBar = nullptr;         // required
        QSlider* tiltBar = nullptr;        // required
        QSlider* mastControlBar = nullptr; // may be null: the mast keys do nothing
    };

    using StatusDisplay = std::function<void(const QString& text, bool transient)>;

    // driveViewShown: whether the drive view is shown; keys act only then.
    // highResolutionPicture: the snapshot request (SnapshotReceiver::HighResolutionPicture1Click).
    KeyboardDrive(const Widgets& widgets, ControllerState& state, CameraHead& camera, Laser& laser, Mast& mast,
                  std::function<void()> highResolutionPicture, std::function<bool()> driveViewShown,
                  StatusDisplay statusBarDisplay, QObject* parent = nullptr);

    // Watches the keys of `window` while the drive view is shown: installs this object as an
    // application event filter, so keys reach it whichever control of the window has the focus.
    // The keys still go on to that control afterwards.
    void install(QWidget* window);

    // The window's character press (the typed character, not the key code) and key release.
    void FormKeyDown(QChar key);
    void FormKeyUp();

    bool keyLatch() const { return m_keyLatch; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void centre();
    void recallMast(int n);

    Widgets m_w;
    ControllerState& m_state;
    CameraHead& m_camera;
    Laser& m_laser;
    Mast& m_mast;
    std::function<void()> m_highResolutionPicture;
    std::function<bool()> m_driveViewShown;
    StatusDisplay m_status;
    QWidget* m_window = nullptr;
    bool m_keyLatch = false;
};
