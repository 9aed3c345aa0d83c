// Dialog units: the font-relative measure of dialog templates. A horizontal
// unit is a quarter of the dialog font's average character width, a vertical
// unit an eighth of its height, as Windows lays dialogs out.
#pragma once

#include "platform/win32/win_types.h"

// number * numerator / denominator through a 64-bit product, rounded to the
// nearest integer (halves away from zero); -1 when denominator is 0 or the
// result does not fit, as Windows has it.
int MulDiv(int number, int numerator, int denominator);

namespace orv {

struct DialogBaseUnits {
    int x; // average character width in pixels
    int y; // character height in pixels
};

// The base units of a font, from the width in pixels of "A".."Z" followed by
// "a".."z" and the font's height, rounding the average of the 52 as Windows does.
constexpr DialogBaseUnits baseUnitsFromFont(int widthOfAlphabets, int height) {
    return {(widthOfAlphabets / 26 + 1) / 2, height};
}

struct PixelRect {
    int x, y, width, height;
};

// Each coordinate on its own: x and width by base.x / 4, y and height by base.y / 8.
PixelRect dialogUnitsToPixels(int x, int y, int cx, int cy, DialogBaseUnits base);

} // namespace orv
