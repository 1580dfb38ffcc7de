/*
 * Counts failed sign-ins per remote address and turns each count into a growing delay before the
 * answer. failed records a failure and returns delayFor of the new count, and succeeded drops the
 * record. Records idle for ForgetAfterMs are pruned on each failure and ignored by failures. Time
 * comes from an injected clock or from a steady timer started on first use.
 */
#include "link/SignInThrottle.h"

namespace {
QString keyOf(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}
} // namespace

int SignInThrottle::delayFor(int failures, int baseMs)
{
    // The cap is computed in 64 bits, so a large baseMs times 30 does not overflow.
    const qint64 cap = qint64(baseMs) * CapFactor;
    if (failures <= 0)
        return 0;
    // Doubling past the cap needs no more than a few steps: stop before the shift overflows.
    qint64 delay = baseMs;
    // Example with base 1000: failures 1 to 6 give 1000, 2000, 4000, 8000, 16000, and then 32000,
    // which is capped to 30000.
    for (int i = 1; i < failures && delay < cap; ++i)
        delay *= 2;
    return int(qMin(delay, cap));
}

qint64 SignInThrottle::now() const
{
    // An injected clock wins. Otherwise the steady timer starts on the first call, so times count
    // from then.
    if (m_now)
        return m_now();
    if (!m_steady.isValid())
        m_steady.start();
    return m_steady.elapsed();
}

void SignInThrottle::forgetOld()
{
    const qint64 t = now();
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (t - it->lastMs >= ForgetAfterMs)
            it = m_records.erase(it);
        else
            ++it;
    }
}

int SignInThrottle::failed(const QHostAddress& address)
{
    forgetOld();
    Record& r = m_records[keyOf(address)];
    ++r.failures;
    r.lastMs = now();
    return delayFor(r.failures, m_baseMs);
}

void SignInThrottle::succeeded(const QHostAddress& address)
{
    m_records.remove(keyOf(address));
}

int SignInThrottle::failures(const QHostAddress& address) const
{
    const auto it = m_records.constFind(keyOf(address));
    // Being const, this does not prune, but a record past ForgetAfterMs reads as 0, just as if it
    // had been forgotten.
    if (it == m_records.cend() || now() - it->lastMs >= ForgetAfterMs)
        return 0;
    return it->failures;
}
