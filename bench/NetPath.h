#pragma once

#include "DelayRelay.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <memory>

namespace bench {

// An impaired path between this process's network namespace (the near side, the controller) and a
// second one it makes (the far side, the robot): a TUN device in each, joined by a relay that
// delays each packet (and drops all of them during an outage), nftables for random loss and tbf
// for a rate cap. Needs root (or a user namespace's root) inside a namespace made for the run.
class NetPath
{
public:
    using Direction = DelayRelay::Direction;
    using Counters = DelayRelay::Counters;

    static constexpr const char* NearDevice = "vmnear";
    static constexpr const char* FarDevice = "vmfar";

    NetPath();
    ~NetPath();
    NetPath(const NetPath&) = delete;
    NetPath& operator=(const NetPath&) = delete;

    // Makes the far namespace, both devices and the relay (no delay, loss, cap or outage yet).
    // On failure nothing made is left and *error says what could not be made.
    bool start(QString* error);
    // Undoes all of start(); a program still running in the far namespace keeps it alive, cut off.
    void stop();
    bool isRunning() const { return m_running; }

    // Each packet is held oneWayMs ± a uniform jitter, in both directions.
    void setDelay(int oneWayMs, int jitterMs = 0);
    // Random loss of percent of the packets in each direction; 0 takes the rule away.
    bool setLoss(int percent, QString* error = nullptr);
    // A token bucket on both devices' egress, its queue bounded to about 50 ms; 0 takes it away.
    bool setRateCap(int kbitPerSecond, QString* error = nullptr);
    // While on, every packet is dropped, including those already held.
    void setOutage(bool on);

    // The argv that runs a program in the far namespace: farPrefix() + {program, args...}.
    QStringList farPrefix() const;
    static QHostAddress nearAddress() { return QHostAddress(QStringLiteral("10.78.0.1")); }
    static QHostAddress farAddress() { return QHostAddress(QStringLiteral("10.78.0.2")); }

    // The far namespace's handle (for setns), or -1 when not running.
    int farNamespace() const { return m_farNamespace; }
    // Kept after stop() until the next start(), for the report.
    Counters counters(Direction direction) const;

private:
    bool makeFarSide(QString* error);
    bool configure(QString* error);
    bool runFar(const QStringList& argv, QString* error, const QByteArray& input = {}) const;

    int m_nearTun = -1;
    int m_farTun = -1;
    int m_farNamespace = -1;
    bool m_running = false;
    bool m_capped[2] = {false, false}; // near, far: which device carries a token bucket now
    std::unique_ptr<DelayRelay> m_relay;
};

} // namespace bench
