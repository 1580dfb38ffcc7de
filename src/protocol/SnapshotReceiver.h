#pragma once

#include "protocol/Recognizer.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class Clock;
class QAction;
class QTimer;
class RobotSender;
struct ControllerState;

// High-resolution snapshots: the request, and the file the robot sends back as text chunks after
// "SENDINGFILE". The file is stored in the Pictures folder under the robot's file name with a time
// stamp (never over another file) and, when it is a picture, opened with the desktop's viewer.
// While a file arrives the drive timer is stopped, so the robot gets no wheel commands and no
// probes; a transfer that stalls is abandoned after transferTimeoutMs.
class SnapshotReceiver : public QObject
{
    Q_OBJECT

public:
    static constexpr int chunkSize = 5120;
    // Announced sizes outside 1 byte .. 64 MiB are refused.
    static constexpr int maxTransferSize = 64 * 1024 * 1024;
    // A transfer with no chunk written for this long is abandoned.
    static constexpr int transferTimeoutMs = 10000;

    struct Widgets
    {
        QTimer* Timer1 = nullptr;                  // the drive timer; required
        QAction* HighResolutionPicture1 = nullptr; // menu item; may be null
    };

    using StatusDisplay = std::function<void(const QString& text, bool transient)>;

    // What the receiver asks of the window and the desktop. Unset members do nothing, except
    // picturesFolder (GetPicturesFolder) and openFile (the desktop's default viewer; false when
    // the desktop could not open the file). forceCameraClick may throw: a failure goes on to the
    // general error handler.
    struct Hooks
    {
        std::function<void()> disableButtons;
        std::function<void()> enableButtons;
        std::function<void()> forceCameraClick; // sends "F" and restarts the call's video; may throw
        std::function<QString()> picturesFolder;
        std::function<bool(const QString& path)> openFile;
    };

    SnapshotReceiver(const Widgets& widgets, ControllerState& state, RobotSender& sender, const Clock& clock,
                     StatusDisplay statusBarDisplay, Hooks hooks, QObject* parent = nullptr);
    ~SnapshotReceiver() override;

    // Connects the menu item to HighResolutionPicture1Click. Call once.
    void connectWidgets();

    // The request: menu item "High Resolution Snapshot" and the "P" key.
    void HighResolutionPicture1Click();

    // From the dispatcher: a text starting with "SENDINGFILE".
    void sendingFile(const QString& text);
    // From the dispatcher: "HIGHRESERR" or "HIGHRESCAMERR" (other kinds are ignored).
    void highResError(InboundKind kind);
    // From the dispatcher, for every inbound text while state.transferActive is set: a chunk, or
    // the end ("FINISHEDSENDING").
    void snapshotText(const QString& text);

    // transferTimer ran out: no chunk for transferTimeoutMs. The transfer is abandoned, the
    // partial file removed, driving and probing resume; a file that is complete but was never
    // ended with "FINISHEDSENDING" is kept as if it had been.
    void transferTimerTimer();

    // Ends a transfer without restarting the drive (the drive view is being left, the session is
    // reset): the partial file is removed and inbound texts go to the dispatcher again.
    void cancelTransfer();

    // The file name the robot announced, reduced to a bare name that stays inside the Pictures
    // folder; empty when the name cannot be used.
    static QString safeFileName(const QString& announced);
    // name with the time stamp "hhmmddMMyyyy" put before its first "."; from number 2 on, "-2",
    // "-3"… follow the stamp, so a name already taken is never overwritten.
    static QString stampedName(const QString& name, const QDateTime& time, int number = 1);
    // Only pictures are handed to the desktop's opener: the robot must not pick what it runs.
    static bool isPicture(const QString& path);

    QString transferPath() const { return m_path; }
    int transferSize() const { return m_size; }
    qint64 transferReceived() const { return m_received; }
    const QTimer& transferTimer() const { return *m_transferTimer; }

private:
    bool createFile(const QString& folder, const QString& name);
    void refuse(const QString& status);
    void chunk(const QString& text);
    void finishedSending();
    // Transfer over: drive timer, buttons and probing back, request done.
    void resumeDriving();
    void abandon(const QString& status);
    void discardFile();
    void restartVideo();
    QString receivingStatus() const;

    Widgets m_w;
    ControllerState& m_state;
    RobotSender& m_sender;
    const Clock& m_clock;
    StatusDisplay m_status;
    Hooks m_hooks;

    QString m_path;
    int m_size = 0;
    qint64 m_received = 0;
    QFile m_file;
    QTimer* m_transferTimer;
    std::array<uchar, chunkSize> m_buffer{};
};
