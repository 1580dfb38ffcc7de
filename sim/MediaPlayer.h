#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// The robot's player for its recorded media: lists the files of its media folder, plays one,
// pauses, seeks, stops and reports its progress once a second. It plays nothing audible; the
// texts are what a controller sees.
class MediaPlayer : public QObject
{
    Q_OBJECT

public:
    struct Media
    {
        QString name; // as shown, blanks included
        int seconds = 0;
    };

    static constexpr int TickMs = 1000;

    explicit MediaPlayer(QObject* parent = nullptr);

    void setLibrary(const QList<Media>& library) { m_library = library; }
    QList<Media> library() const { return m_library; }

    // One "B?" command; false when it is none the player knows.
    bool command(const QString& text);
    // One second of playback; public so that tests drive it without waiting.
    void tick();
    // Ends playback without a report, as when the controller is gone.
    void reset();

    bool playing() const { return m_timer.isActive(); }
    QString current() const { return m_current; }
    int elapsed() const { return m_elapsed; }
    int volume() const { return m_volume; }

signals:
    // A reply to a command, worth a log line.
    void answer(const QString& text);
    // A position report, one a second while playing.
    void progress(const QString& text);
    void logged(const QString& line);

private:
    const Media* find(const QString& name) const;
    void start();
    int total() const;
    QString position() const;

    QList<Media> m_library;
    QString m_current; // empty: nothing loaded
    int m_elapsed = 0;
    int m_volume = 10;
    QTimer m_timer;
};
