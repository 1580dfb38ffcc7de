/*
 * Draws the robot's frames in a top-level window, scaled to fit above a bar that holds notes and
 * the mute button. A 250 ms timer recomputes the overlay text from the shared VideoHealth and
 * repaints only when the text changes, so a stall shows even when no frames arrive. showFrame
 * repaints at once, and paintEvent emits framePainted once per new frame. The button and the M key
 * both go through setMicMuted, which emits micMuteChanged. The referenced VideoHealth must outlive
 * the window.
 */
#include "media/CallWindow.h"

#include "media/VideoHealth.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const char* const WaitingText = "Waiting for the robot's camera\u2026";
const char* const StalledText = "The robot's camera has stopped sending pictures";
constexpr int RefreshMs = 250;
} // namespace

CallWindow::CallWindow(const VideoHealth& health, QWidget* parent)
    : QWidget(parent, Qt::Window), m_health(health), m_noteLabel(new QLabel(this)),
      m_muteButton(new QPushButton(tr("Mute microphone (M)"), this))
{
    setObjectName(QStringLiteral("callWindow"));
    // paintEvent fills the whole rect in black, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The keys keep driving the robot: the main window stays the active one.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_muteButton->setObjectName(QStringLiteral("muteButton"));
    m_muteButton->setCheckable(true);
    // The button never takes keyboard focus, so the window's key handling and the active main
    // window are left as they are.
    m_muteButton->setFocusPolicy(Qt::NoFocus);
    m_noteLabel->setObjectName(QStringLiteral("callNotes"));
    m_noteLabel->setStyleSheet(QStringLiteral("color: white"));
    m_noteLabel->hide();

    auto* bar = new QHBoxLayout;
    bar->addWidget(m_noteLabel, 1);
    bar->addWidget(m_muteButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addStretch(1);
    layout->addLayout(bar);

    connect(m_muteButton, &QPushButton::toggled, this, &CallWindow::setMicMuted);

    auto* timer = new QTimer(this);
    timer->setInterval(RefreshMs);
    connect(timer, &QTimer::timeout, this, &CallWindow::refresh);
    timer->start();
    resize(DefaultWidth, DefaultHeight);
}

QRect CallWindow::placeAbove(const QRect& anchor, const QRect& available, const QSize& picture)
{
    const QSize source = picture.isEmpty() ? QSize(DefaultWidth, DefaultHeight) : picture;
    const int spaceHeight = qMax(0, anchor.top() - available.top());
    // Example: anchor zero-sized at (640,1024), available 1280x1024 at the origin, picture 640x480
    // gives scale min(2, 2, 2.13) = 2, so 1280x960; left = 639 - 640 = -1 clamps to 0; top = (1024
    // - 960) / 2 = 32.
    const double scale =
        std::min({2.0, double(available.width()) / source.width(), double(spaceHeight) / source.height()});
    const QSize size(qMax(1, qRound(source.width() * scale)), qBound(1, qRound(source.height() * scale), spaceHeight));
    int left = anchor.center().x() - size.width() / 2;
    // Keeps the window inside the available width; a window wider than that area is pinned to its
    // left edge.
    left = qBound(available.left(), left, qMax(available.left(), available.right() + 1 - size.width()));
    const int top = available.top() + (spaceHeight - size.height()) / 2;
    return QRect(QPoint(left, top), size);
}

void CallWindow::showFrame(const QImage& frame)
{
    m_frame = frame;
    m_newFrame = true;
    // Recorded so that the next timer tick does not repaint for an overlay that this frame's paint
    // already shows.
    m_shownOverlay = overlayText();
    // Drawn at once, not at the next idle moment: the time to the screen counts.
    if (isVisible())
        repaint();
}

void CallWindow::addNote(const QString& note)
{
    if (m_notes.contains(note))
        return;
    m_notes << note;
    m_noteLabel->setText(m_notes.join(QStringLiteral("  \u00b7  ")));
    m_noteLabel->show();
}

QString CallWindow::overlayText() const
{
    if (!m_health.anyFrame() || m_frame.isNull())
        return QString::fromUtf8(WaitingText);
    if (m_health.stalled())
        return QString::fromUtf8(StalledText);
    return QString();
}

void CallWindow::setMicMuted(bool muted)
{
    // setChecked below emits toggled, which calls back here; this check ends that second call.
    if (m_muted == muted)
        return;
    m_muted = muted;
    m_muteButton->setChecked(muted);
    m_muteButton->setText(muted ? tr("Microphone muted (M)") : tr("Mute microphone (M)"));
    emit micMuteChanged(muted);
}

void CallWindow::refresh()
{
    const QString overlay = overlayText();
    if (overlay != m_shownOverlay) {
        m_shownOverlay = overlay;
        update();
    }
}

QRect CallWindow::pictureRect() const
{
    // Above the bar with the notes and the mute button, so that they hide nothing of it.
    const QRect area = rect().adjusted(0, 0, 0, -(m_muteButton->sizeHint().height() + 12));
    const QSize source = m_frame.isNull() ? QSize(DefaultWidth, DefaultHeight) : m_frame.size();
    const QSize fitted = source.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted);
}

void CallWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QRect target = pictureRect();
    if (!m_frame.isNull())
        painter.drawImage(target, m_frame);
    // Only the first paint after showFrame counts, so repaints for the overlay or for resizing
    // never emit framePainted again for the same frame.
    const bool painted = m_newFrame && !m_frame.isNull();
    m_newFrame = false;
    const QString overlay = overlayText();
    if (!overlay.isEmpty()) {
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 1.5);
        painter.setFont(font);
        const QRect box = painter.fontMetrics().boundingRect(target, Qt::AlignCenter | Qt::TextWordWrap, overlay);
        painter.fillRect(box.adjusted(-12, -8, 12, 8), QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(target, Qt::AlignCenter | Qt::TextWordWrap, overlay);
    }
    if (painted)
        emit framePainted(m_frame);
}

void CallWindow::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is ignored, so holding M toggles only once.
    if (event->key() == Qt::Key_M && !event->isAutoRepeat()) {
        setMicMuted(!m_muted);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CallWindow::closeEvent(QCloseEvent* event)
{
    // The operator closes only the picture; the call is ended from the controller.
    event->ignore();
    hide();
}
