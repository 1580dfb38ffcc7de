#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

#include <functional>

// How long the embedded server holds back the answer to a failed sign-in, per remote address:
// the base delay (1 s) after the first failure, twice as long after each further one, at most
// 30 times the base (30 s). A successful sign-in from the address starts it over; so does an
// hour without a failure from it, after which its count is forgotten.
class SignInThrottle
{
public:
    static constexpr int DefaultBaseMs = 1000;
    static constexpr int CapFactor = 30;
    static constexpr qint64 ForgetAfterMs = 60 * 60 * 1000;

    // The delay before the answer to failure number `failures` (1 for the first) at base `baseMs`.
    static int delayFor(int failures, int baseMs = DefaultBaseMs);

    // The tests' base, so that they see the growth without waiting seconds; the cap scales with it.
    void setBaseMs(int ms) { m_baseMs = ms; }
    int baseMs() const { return m_baseMs; }
    // The tests' clock for the forgetting, in ms; a steady clock by default.
    void setClock(std::function<qint64()> nowMs) { m_now = std::move(nowMs); }

    // A sign-in from `address` failed: counts it and returns how long to wait before answering.
    int failed(const QHostAddress& address);
    // A sign-in from `address` succeeded: its count starts over.
    void succeeded(const QHostAddress& address);
    // The failures counted for `address` now.
    int failures(const QHostAddress& address) const;

private:
    struct Record
    {
        int failures = 0;
        qint64 lastMs = 0;
    };
    qint64 now() const;
    void forgetOld();

    int m_baseMs = DefaultBaseMs;
    std::function<qint64()> m_now;
    mutable QElapsedTimer m_steady;
    QHash<QString, Record> m_records; // by address, IPv4-mapped IPv6 as IPv4
};
