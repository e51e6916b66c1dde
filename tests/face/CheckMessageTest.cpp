// How a failed check shows its figure beside its limit: never reading as the limit itself.

#include "CheckPhoto.h"

#include <gtest/gtest.h>

namespace kavrel::face {
namespace {

TEST(ShowFailed, TheFigureReadsBeyondTheLimitOnTheSideItFailed) {
    const struct {
        double measured;
        double limit;
        bool above;
        int decimals;
        double scale;
        const char* figure;
        const char* limitText;
    } cases[] = {
        {0.80, 0.72, true, 0, 100.0, "80", "72"},          // whole per cent where that is plain
        {0.7231, 0.72, true, 0, 100.0, "72.3", "72"},      // was "72%，应不大于 72%"
        {0.72004, 0.72, true, 0, 100.0, "72.01", "72"},    // a hair above: two decimals, up
        {0.5779, 0.58, false, 0, 100.0, "57.8", "58"},     // too small
        {0.57999, 0.58, false, 0, 100.0, "57.99", "58"},   // a hair below: two decimals, down
        {0.7251, 0.725f, true, 0, 100.0, "72.51", "72.5"}, // a limit keeps its own decimal
        {79.6, 80.0, false, 0, 1.0, "79.6", "80"},     // luminance: never "80，应不低于 80"
        {11.96, 12.0, false, 1, 1.0, "11.96", "12.0"}, // sharpness, one decimal
        {15.4, 15.0, true, 0, 1.0, "15.4", "15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.figure);
        const FailedFigures shown = ShowFailed(c.measured, c.limit, c.above, c.decimals, c.scale);
        EXPECT_EQ(shown.measured, QString::fromLatin1(c.figure));
        EXPECT_EQ(shown.limit, QString::fromLatin1(c.limitText));
    }
}

} // namespace
} // namespace kavrel::face
