/*
 * Relays packets between two descriptors on a thread of its own, holding each one in a
 * per-direction queue until it is due. start creates an eventfd and launches run. stop sets the
 * stopping flag, writes to the eventfd so a blocked ppoll returns, then joins the thread and
 * closes the eventfd. run alternates between writing due packets to the opposite descriptor and
 * reading new ones into their direction's queue. Delay, jitter and outage are atomics read per
 * packet, so a change applies to the next packet.
 */
#include "DelayRelay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <poll.h>
#include <random>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// A queued packet: the time it may leave and a copy of its bytes.
struct Held
{
    Clock::time_point due;
    std::vector<char> bytes;
};

// Packets read per device and wake-up, so that one busy direction cannot starve the other.
constexpr int ReadBatch = 64;

} // namespace

DelayRelay::DelayRelay(int nearFd, int farFd) : m_fds{nearFd, farFd} {}

DelayRelay::~DelayRelay()
{
    // stop returns at once when the thread was never started or is already joined, so stop and
    // destruction may both run.
    stop();
}

bool DelayRelay::start(QString* error)
{
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        if (error)
            *error = QStringLiteral("eventfd: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Cleared so that the relay can be started again after a stop.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void DelayRelay::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    const quint64 one = 1;
    (void)::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    ::close(m_wakeFd);
    m_wakeFd = -1;
}

void DelayRelay::setDelay(int oneWayMs, int jitterMs)
{
    // Negative values become zero; 30 ms one way is stored as 30000 µs.
    m_delayUs = std::max(0, oneWayMs) * 1000;
    m_jitterUs = std::max(0, jitterMs) * 1000;
}

void DelayRelay::setOutage(bool on)
{
    m_outage = on;
}

DelayRelay::Counters DelayRelay::counters(Direction direction) const
{
    // Direction is 0 or 1 and indexes the counters directly.
    const AtomicCounters& c = m_counters[direction];
    Counters counters;
    counters.relayed = c.relayed;
    counters.outageDrops = c.outageDrops;
    counters.overflowDrops = c.overflowDrops;
    return counters;
}

void DelayRelay::run()
{
    // Queue d holds packets read from m_fds[d]; they are written to m_fds[1 - d].
    std::deque<Held> queues[2];
    // Due time of the last packet queued in each direction, so that a new packet is never due
    // earlier.
    Clock::time_point lastDue[2];
    std::mt19937 random(std::random_device{}());
    std::vector<char> buffer(65536);
    pollfd polled[3] = {{m_fds[0], POLLIN, 0}, {m_fds[1], POLLIN, 0}, {m_wakeFd, POLLIN, 0}};

    while (!m_stopping) {
        // Release what is due; an outage also takes the packets already on their way.
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (int d = 0; d < 2; ++d) {
            std::deque<Held>& queue = queues[d];
            while (!queue.empty() && queue.front().due <= now) {
                const std::vector<char>& bytes = queue.front().bytes;
                // During an outage due packets are counted as dropped instead of written. A short
                // or failed write is neither counted nor retried.
                if (m_outage)
                    ++m_counters[d].outageDrops;
                else if (::write(m_fds[1 - d], bytes.data(), bytes.size()) == ssize_t(bytes.size()))
                    ++m_counters[d].relayed;
                queue.pop_front();
            }
            if (!queue.empty())
                next = std::min(next, queue.front().due);
        }

        timespec wait{};
        // With nothing queued the timeout stays null and ppoll sleeps until a packet or the
        // wake-up arrives. Otherwise it waits until the earliest due time, clamped to zero if that
        // has passed.
        if (next != Clock::time_point::max()) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
            wait.tv_sec = std::max<long long>(0, ns) / 1000000000;
            wait.tv_nsec = std::max<long long>(0, ns) % 1000000000;
        }
        // An interrupted ppoll just loops; any other error ends the thread.
        if (::ppoll(polled, 3, next == Clock::time_point::max() ? nullptr : &wait, nullptr) < 0 && errno != EINTR)
            break;

        for (int d = 0; d < 2; ++d) {
            if (!(polled[d].revents & POLLIN))
                continue;
            for (int i = 0; i < ReadBatch; ++i) {
                // A read of zero or less ends this direction's batch.
                const ssize_t size = ::read(m_fds[d], buffer.data(), buffer.size());
                if (size <= 0)
                    break;
                if (m_outage) {
                    ++m_counters[d].outageDrops;
                    continue;
                }
                if (queues[d].size() >= size_t(QueueLimit)) {
                    ++m_counters[d].overflowDrops;
                    continue;
                }
                const int jitter = m_jitterUs;
                // With a 30000 µs delay and 5000 µs jitter the hold is drawn from 25000 to 35000
                // µs; a negative sum becomes 0.
                const int delayUs = std::max(
                    0, m_delayUs + (jitter > 0 ? std::uniform_int_distribution<int>(-jitter, jitter)(random) : 0));
                // Never before the packet ahead of it: the link is a queue, not a sorter.
                const Clock::time_point due = std::max(Clock::now() + std::chrono::microseconds(delayUs), lastDue[d]);
                lastDue[d] = due;
                queues[d].push_back({due, std::vector<char>(buffer.data(), buffer.data() + size)});
            }
        }
    }
}

} // namespace bench
