#pragma once

#include <QImage>
#include <QObject>

#include <memory>

typedef struct _GstPad GstPad;

// Takes the decoded picture of a call's video stream out of its pipeline: converts it to 32-bit
// frames in an appsink and hands the newest one to the user-interface thread. The pipeline calls
// in on its own threads; only a queued hand-over reaches this object.
class CallVideoSink : public QObject
{
    Q_OBJECT

public:
    struct Shared;

    explicit CallVideoSink(QObject* parent = nullptr);
    ~CallVideoSink() override;

    // For the decoded picture's pad, on a streaming thread; safe to keep after this object is gone.
    std::function<void(GstPad*)> receivePadCallback();

signals:
    void frame(const QImage& image);
    void failed(const QString& why);

private:
    Q_INVOKABLE void deliver();

    std::shared_ptr<Shared> m_shared;
};
