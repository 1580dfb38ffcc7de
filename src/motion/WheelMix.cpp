#include "motion/WheelMix.h"

#include <algorithm>
#include <cmath>

namespace WheelMix {

namespace {

// Round to nearest with halves to even (the default rounding mode).
template <typename T> long long roundEven(T value)
{
    return std::llrint(value);
}

long long roundEvenExtended(long double value)
{
    return std::llrintl(value);
}

template <typename Real>
Wheels mixIn(Real px, Real py, double scale, int sensitivity, Clamp clamp)
{
    const long long hw = roundEven(110.0 * scale);
    const long long hh = roundEven(80.0 * scale);
    if (hw <= 0 || hh <= 0)
        return {}; // no pad to speak of: stand still
    Real dx = px - static_cast<Real>(hw);
    Real dy = static_cast<Real>(hh) - py; // positive = forward
    if (clamp == Clamp::ToPad) {
        dx = std::clamp(dx, static_cast<Real>(-hw), static_cast<Real>(hw));
        dy = std::clamp(dy, static_cast<Real>(-hh), static_cast<Real>(hh));
    }

    // Turning is damped the further the point is from the horizontal middle line.
    long long r = 2;
    if (dy != 0) {
        const Real q = dy / static_cast<Real>(hh);
        const Real damping = q * q * static_cast<Real>(4 * sensitivity);
        r = std::llabs(roundEven(damping)) + 2;
    }
    const float t = static_cast<float>(dx / static_cast<Real>(2 * r));
    const long double a = std::fabs(static_cast<long double>(t) + static_cast<long double>(hw));

    // The full-scale term is rounded on its own, not taken as twice the half width.
    const long long full = roundEven(220.0 * scale);
    const long double forward = std::fabs(static_cast<long double>(dy + static_cast<Real>(hh))) * 1.375L;
    const long double backward = std::fabs(static_cast<long double>(dy - static_cast<Real>(hh))) * 1.375L;
    const long long l = roundEvenExtended(a + forward) - full;
    const long long rr = full - roundEvenExtended(a + backward);

    const auto percent = [hw](long long value) {
        const long long edge = std::clamp(value, -hw, hw);
        const float share = static_cast<float>(edge) / static_cast<float>(hw) * 100.0f;
        // 99, not 100: the command carries two digits.
        return static_cast<int>(std::clamp<long long>(roundEven(share), -99, 99));
    };
    return {percent(l), percent(rr)};
}

} // namespace

Wheels mix(double px, double py, double scale, int sensitivity, Clamp clamp, Offsets offsets)
{
    if (offsets == Offsets::Double)
        return mixIn<double>(px, py, scale, sensitivity, clamp);
    return mixIn<float>(static_cast<float>(px), static_cast<float>(py), scale, sensitivity, clamp);
}

} // namespace WheelMix
