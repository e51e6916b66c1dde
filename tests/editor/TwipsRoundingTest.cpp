/*
 * Pins down three rounding helpers that turn floating-point sizes into qint32: to the nearest
 * whole number, to the nearest multiple of 15 and up to a multiple of 15. The tables concentrate
 * on ties, negative numbers and values out of range, where a plain cast or library rounding could
 * differ.
 */
#include "TwipsRounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using kavrel::Ceil15;
using kavrel::RoundHalfEven;
using kavrel::Snap15;

TEST(TwipsRounding, HalvesGoToEven) {
    const struct {
        double in;
        qint32 out;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5001, 3}, {0.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

// Infinity is treated like any value too large, while NaN, which has no nearest number, becomes 0.
TEST(TwipsRounding, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(RoundHalfEven(1.0e12), std::numeric_limits<qint32>::max());
    EXPECT_EQ(RoundHalfEven(-1.0e12), std::numeric_limits<qint32>::min());
    EXPECT_EQ(RoundHalfEven(std::numeric_limits<double>::infinity()),
              std::numeric_limits<qint32>::max());
    EXPECT_EQ(RoundHalfEven(std::nan("")), 0);
}

// Ties between multiples do not go to the even one: 37.5 is 2.5 x 15 and gives 45, not 30.
TEST(TwipsRounding, Snap15GoesToTheNearestMultiple) {
    const struct {
        float in;
        qint32 out;
    } cases[] = {
        {37.0f, 30},       {38.0f, 45},       {30.0f, 30},       {0.0f, 0},  {7.0f, 0},
        {8.0f, 15},        {37.5f, 45},       {36.5f, 30},       {-7.0f, 0}, {-8.0f, -15},
        {-115.0f, -120},   {1602.0f, 1605},   {535.0f, 540},     {7.5f, 15}, {6.5f, 0},
        {40000.0f, 40005}, {32767.0f, 32760}, {32768.0f, 32775},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Snap15(c.in), c.out) << c.in;
}

// A fraction is rounded away before the step up: 15.4 counts as 15 and stays, 15.5 counts as 16
// and goes to 30. Up means towards positive, so -14 gives 0.
TEST(TwipsRounding, Ceil15GoesUpToTheNextMultiple) {
    const struct {
        float in;
        qint32 out;
    } cases[] = {
        {16.0f, 30},     {30.0f, 30},       {31.0f, 45}, {3020.0f, 3030}, {3015.0f, 3015},
        {3015.5f, 3030}, {3014.5f, 3015},   {0.0f, 0},   {-16.0f, -15},   {-15.0f, -15},
        {-14.0f, 0},     {40001.0f, 40005}, {15.4f, 15}, {15.5f, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ceil15(c.in), c.out) << c.in;
    // The saturated result is the type's limit, which is not itself a multiple of 15.
    EXPECT_EQ(Ceil15(1.0e12f), std::numeric_limits<qint32>::max());
}
