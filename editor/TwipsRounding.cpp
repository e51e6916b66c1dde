#include "TwipsRounding.h"

#include <cmath>
#include <limits>

namespace kavrel {

namespace {

constexpr qint64 gridStep = 15;

qint64 floorMod(qint64 value, qint64 step) {
    const qint64 rest = value % step;
    return rest < 0 ? rest + step : rest;
}

qint32 saturate(qint64 value) {
    if (value > std::numeric_limits<qint32>::max())
        return std::numeric_limits<qint32>::max();
    if (value < std::numeric_limits<qint32>::min())
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(value);
}

} // namespace

qint32 RoundHalfEven(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    // The default floating-point environment rounds to nearest, ties to even.
    return static_cast<qint32>(std::nearbyint(value));
}

qint32 Snap15(float v) {
    const qint64 whole = RoundHalfEven(v);
    const qint64 rest = floorMod(whole, gridStep);
    // A whole number is never exactly between two multiples of 15, so there is no tie here.
    return saturate(rest <= gridStep / 2 ? whole - rest : whole - rest + gridStep);
}

qint32 Ceil15(float v) {
    const qint64 whole = RoundHalfEven(v);
    const qint64 rest = floorMod(whole, gridStep);
    return saturate(rest == 0 ? whole : whole - rest + gridStep);
}

} // namespace kavrel
