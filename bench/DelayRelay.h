#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace bench {

// Moves IP packets between two TUN devices on a thread of its own, holding each one for a delay.
// Each direction is a queue: a packet never leaves before the one read before it, so jitter
// stretches the gaps but never reorders. The setters may be called from any thread while it runs.
class DelayRelay
{
public:
    enum Direction
    {
        NearToFar = 0,
        FarToNear = 1
    };
    struct Counters
    {
        quint64 relayed = 0;
        quint64 outageDrops = 0;
        quint64 overflowDrops = 0; // the queue was full (a delay far beyond what the traffic allows)
    };

    // The descriptors stay the caller's; they must be non-blocking and outlive stop().
    DelayRelay(int nearFd, int farFd);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    bool start(QString* error);
    void stop();

    void setDelay(int oneWayMs, int jitterMs);
    void setOutage(bool on);
    Counters counters(Direction direction) const;

    // Packets held per direction before new ones are dropped: bounds the memory, never reached
    // at the delays and rates a call sees.
    static constexpr int QueueLimit = 20000;

private:
    struct AtomicCounters
    {
        std::atomic<quint64> relayed{0};
        std::atomic<quint64> outageDrops{0};
        std::atomic<quint64> overflowDrops{0};
    };

    void run();

    const int m_fds[2];
    int m_wakeFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_delayUs{0};
    std::atomic<int> m_jitterUs{0};
    std::atomic<bool> m_outage{false};
    AtomicCounters m_counters[2];
};

} // namespace bench
