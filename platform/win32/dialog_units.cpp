#include "platform/win32/dialog_units.h"

#include <cstdint>
#include <limits>

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0)
        return -1;
    const std::int64_t product = std::int64_t{number} * numerator;
    const std::int64_t magnitude = product < 0 ? -product : product;
    const std::int64_t divisor = denominator < 0 ? -std::int64_t{denominator} : denominator;
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    if (rounded > std::numeric_limits<int>::max())
        return -1;
    const bool negative = (product < 0) != (denominator < 0) && rounded != 0;
    return static_cast<int>(negative ? -rounded : rounded);
}

namespace orv {

PixelRect dialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits base) {
    return {MulDiv(x, base.x, 4), MulDiv(y, base.y, 8), MulDiv(cx, base.x, 4),
            MulDiv(cy, base.y, 8)};
}

} // namespace orv
