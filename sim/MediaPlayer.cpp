/*
 * Simulates the robot's media player, driven by "B?" texts. command dispatches on each text's
 * prefix and changes the loaded name, the elapsed seconds, the volume and the one-second timer,
 * whose activity is the playing state. Each timeout runs tick, which advances the position and
 * emits a report. At the end of the media it resets and answers "V?STOP". Library lookups ignore
 * letter case.
 */
#include "sim/MediaPlayer.h"

#include <QRegularExpression>

namespace {
// File and folder names travel with "|" for every blank.
QString toWire(QString name)
{
    // "front door.wav" travels as "front|door.wav"; fromWire undoes this, so a name that really
    // contains "|" comes back with a blank.
    return name.replace(QLatin1Char(' '), QLatin1Char('|'));
}

QString fromWire(QString name)
{
    return name.replace(QLatin1Char('|'), QLatin1Char(' '));
}

// A plain decimal number, or nothing.
bool readNumber(const QString& text, int* value)
{
    // After trimming, 1 to 6 digits are allowed, so there is no sign and at most 999999. " 12 "
    // gives 12; "-3" or "1234567" is refused and leaves *value untouched.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,6}$"));
    if (!digits.match(text.trimmed()).hasMatch())
        return false;
    *value = text.trimmed().toInt();
    return true;
}
} // namespace

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent)
{
    // This is the default library, which setLibrary replaces.
    m_library = {
        {QStringLiteral("hallway patrol.avi"), 30},
        {QStringLiteral("front door.wav"), 20},
        {QStringLiteral("greeting.mp3"), 40},
    };
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &MediaPlayer::tick);
}

// The returned pointer points into m_library and lasts only until setLibrary. With duplicate
// names, the first match wins.
const MediaPlayer::Media* MediaPlayer::find(const QString& name) const
{
    // The robot's file system ignores letter case.
    for (const Media& media : m_library)
        if (media.name.compare(name, Qt::CaseInsensitive) == 0)
            return &media;
    return nullptr;
}

int MediaPlayer::total() const
{
    const Media* media = find(m_current);
    // The total is 0 when nothing is loaded or when the loaded name has left the library.
    return media ? media->seconds : 0;
}

QString MediaPlayer::position() const
{
    return QStringLiteral("V?POSITION?%1:%2").arg(m_elapsed).arg(total());
}

bool MediaPlayer::command(const QString& text)
{
    if (text.startsWith(QLatin1String("B?LIST?"))) {
        // Every folder holds the robot's one media library.
        QString list = QStringLiteral("V?LIST");
        for (const Media& media : qAsConst(m_library))
            list += QLatin1Char('?') + toWire(media.name);
        emit answer(list);
    } else if (text.startsWith(QLatin1String("B?PLAY?"))) {
        const QString path = text.mid(7);
        // Either kind of slash ends a folder. "C:\Media\front|door.wav" yields "front door.wav";
        // with no slash, the index is -1 and the whole path is the name.
        const int slash = qMax(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        const QString name = fromWire(path.mid(slash + 1));
        const Media* media = find(name);
        // The timer is stopped before the lookup, so even a failed PLAY ends what was playing.
        m_timer.stop();
        if (!media) {
            emit logged(QStringLiteral("* no media \"%1\": nothing to play").arg(name));
            m_current.clear();
            emit answer(QStringLiteral("V?STOP"));
            return true;
        }
        // The library's spelling is kept, not the request's letter case.
        m_current = media->name;
        m_elapsed = 0;
        emit logged(QStringLiteral("* playing %1 (%2 s)").arg(m_current).arg(media->seconds));
        start();
    } else if (text == QLatin1String("B?PAUSE")) {
        // Pausing keeps m_current and m_elapsed, so that RESUME goes on from there.
        if (m_timer.isActive()) {
            m_timer.stop();
            emit logged(QStringLiteral("* paused at %1 s").arg(m_elapsed));
        }
    } else if (text.startsWith(QLatin1String("B?POS?"))) {
        int seconds = 0;
        if (m_current.isEmpty() || !readNumber(text.mid(6), &seconds)) {
            emit logged(QStringLiteral("* seek ignored"));
            return true;
        }
        // A seek past the end stops at the total. It neither starts playback nor sends a report,
        // so it also works while paused.
        m_elapsed = qMin(seconds, total());
    } else if (text == QLatin1String("B?RESUME")) {
        if (m_current.isEmpty() || m_timer.isActive())
            return true;
        emit logged(QStringLiteral("* resuming %1 at %2 s").arg(m_current).arg(m_elapsed));
        start();
    } else if (text == QLatin1String("B?STOP")) {
        if (!m_current.isEmpty())
            emit logged(QStringLiteral("* stopped %1").arg(m_current));
        // Stops without any answer.
        reset();
    } else if (text.startsWith(QLatin1String("B?VOL?"))) {
        int volume = 0;
        if (!readNumber(text.mid(6), &volume)) {
            emit logged(QStringLiteral("* volume ignored"));
            return true;
        }
        // The controller awaits no reply to a volume change.
        m_volume = qMin(volume, 100);
        emit logged(QStringLiteral("* volume %1").arg(m_volume));
    } else {
        // Any other text returns false, and the caller logs it as unknown.
        return false;
    }
    return true;
}

void MediaPlayer::start()
{
    m_timer.start();
    // The first report shows the starting position at once, before the first tick.
    emit progress(position());
}

void MediaPlayer::tick()
{
    if (m_current.isEmpty() || !m_timer.isActive())
        return;
    // For a 20-second file, elapsed goes from 19 to 20 and the report reads "V?POSITION?20:20";
    // then the end branch resets and answers "V?STOP". If the file left the library, the total is
    // 0 and the first tick ends playback.
    m_elapsed = qMin(m_elapsed + 1, total());
    emit progress(position());
    if (m_elapsed >= total()) {
        emit logged(QStringLiteral("* end of %1").arg(m_current));
        reset();
        emit answer(QStringLiteral("V?STOP"));
    }
}

void MediaPlayer::reset()
{
    m_timer.stop();
    m_current.clear();
    m_elapsed = 0;
}
