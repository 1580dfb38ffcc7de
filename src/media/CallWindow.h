#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class QPushButton;
class VideoHealth;

// The call's own top-level window: the robot's live picture, kept in its aspect ratio and
// filling the window, what the picture is doing when there is none, and the microphone's mute.
// Closing it only hides it; the call goes on.
class CallWindow : public QWidget
{
    Q_OBJECT

public:
    // The picture size assumed before the first frame.
    static constexpr int DefaultWidth = 640;
    static constexpr int DefaultHeight = 480;

    explicit CallWindow(const VideoHealth& health, QWidget* parent = nullptr);

    // Where the window opens: centred above `anchor` (the main window's frame), as large as the
    // space above it allows inside `available` but at most twice the picture, in the picture's
    // aspect ratio, never reaching into the anchor.
    static QRect placeAbove(const QRect& anchor, const QRect& available, const QSize& picture);

    void showFrame(const QImage& frame);
    QImage lastFrame() const { return m_frame; }
    // A note under the picture that stays (no sound, no picture possible).
    void addNote(const QString& note);
    QStringList notes() const { return m_notes; }
    // The text drawn over the picture now; empty while it runs.
    QString overlayText() const;
    bool micMuted() const { return m_muted; }
    void setMicMuted(bool muted);
    // Re-reads the picture's health; run by the window's own timer.
    void refresh();

signals:
    void micMuteChanged(bool muted);
    // A frame has just been drawn on the screen.
    void framePainted(const QImage& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QRect pictureRect() const;

    const VideoHealth& m_health;
    QImage m_frame;
    QStringList m_notes;
    QLabel* m_noteLabel;
    QPushButton* m_muteButton;
    bool m_muted = false;
    bool m_newFrame = false;
    QString m_shownOverlay;
};
