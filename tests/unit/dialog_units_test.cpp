/*
 * Tests the arithmetic that turns dialog units into pixels, from its rounding helper upwards.
 * MulDiv is checked first for rounding, signs and failure, then the base units taken from a font's
 * measured width and height, and last a whole rectangle scaled with given base units.
 */
#include "platform/win32/dialog_units.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct MulDivCase {
    const char* name;
    int number, numerator, denominator;
    int expected;
};

// The expected value is number times numerator over denominator, rounded to the nearest integer
// with halves going away from zero. So 3 * 1 / 4 = 0.75 gives 1, and -2 * 1 / 4 = -0.5 gives -1.
// Failure is also reported as -1, so that result alone does not tell the two apart.
const MulDivCase kMulDivCases[] = {
    {"Exact", 8, 6, 4, 12},
    {"QuarterRoundsDown", 1, 1, 4, 0},
    {"HalfRoundsUp", 2, 1, 4, 1},
    {"ThreeQuartersRoundUp", 3, 1, 4, 1},
    {"NegativeHalfRoundsAwayFromZero", -2, 1, 4, -1},
    {"NegativeQuarterIsZero", -1, 1, 4, 0},
    {"NegativeDenominator", 6, 1, -4, -2},
    {"BothNegative", -6, 1, -4, 2},
    {"ZeroDenominatorFails", 5, 5, 0, -1},
    {"OverflowFails", INT_MAX, 2, 1, -1},
    {"ProductBeyond32BitsIsKept", INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    {"OddDenominatorRounds", 2, 1, 3, 1},
};

class MulDivTest : public testing::TestWithParam<MulDivCase> {};

TEST_P(MulDivTest, RoundsAsWindowsDoes) {
    const MulDivCase& c = GetParam();
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, MulDivTest, testing::ValuesIn(kMulDivCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BaseUnitCase {
    const char* name;
    int widthOfAlphabets; // pixels for "A".."Za".."z"
    int expectedX;
};

// The average over 52 characters, rounded to the nearest pixel.
const BaseUnitCase kBaseUnitCases[] = {
    {"WholeAverage", 312, 6},  // 6.0
    {"JustBelowHalf", 337, 6}, // 6.48
    {"Half", 338, 7},          // 6.5
    {"LargeFont", 520, 10},    // 10.0
};

class BaseUnitTest : public testing::TestWithParam<BaseUnitCase> {};

TEST_P(BaseUnitTest, AverageCharacterWidthIsRounded) {
    const BaseUnitCase& c = GetParam();
    const orv::DialogBaseUnits units = orv::baseUnitsFromFont(c.widthOfAlphabets, 13);
    EXPECT_EQ(units.x, c.expectedX);
    // The height is passed through as given; only the width is averaged.
    EXPECT_EQ(units.y, 13);
}

INSTANTIATE_TEST_SUITE_P(Table, BaseUnitTest, testing::ValuesIn(kBaseUnitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Horizontally 10 * 6 / 4 = 15 and 50 * 6 / 4 = 75; vertically 10 * 13 / 8 = 16.25 and 14 * 13 / 8
// = 22.75, each rounded to the nearest pixel.
TEST(DialogUnitsTest, EachCoordinateIsScaledOnItsOwn) {
    // Base units 6 x 13: a horizontal unit is 1.5 px, a vertical one 1.625 px.
    const orv::PixelRect rect = orv::dialogUnitsToPixels(10, 10, 50, 14, {6, 13});
    EXPECT_EQ(rect.x, 15);
    EXPECT_EQ(rect.y, 16); // 16.25
    EXPECT_EQ(rect.width, 75);
    EXPECT_EQ(rect.height, 23); // 22.75
}

} // namespace
