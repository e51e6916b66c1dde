// The row pipeline's own rules: rows used in order, a stop from use, and a helper's failure
// thrown on the calling thread whenever it comes.

#include "RowPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavrel::jpeg {
namespace {

// Runs the pipeline on a thread of its own, so that a pipeline that never returns fails the
// test instead of hanging it.
template <typename Run> void withinAMinute(Run run) {
    auto done = std::async(std::launch::async, run);
    if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
        std::fputs("the row pipeline never returned\n", stderr);
        std::_Exit(EXIT_FAILURE);
    }
    done.get();
}

TEST(RunRowPipeline, UsesEveryRowInOrderAndStopsWhenUseSaysSo) {
    for (const int helpers : {0, 1, 3, 7}) {
        std::vector<int> made(200, -1);
        std::vector<int> used;
        withinAMinute([&] {
            RunRowPipeline(
                200, helpers, 4, [&](int row, int, int) { made[std::size_t(row)] = row; },
                [&](int row, int) {
                    EXPECT_EQ(made[std::size_t(row)], row);
                    used.push_back(row);
                    return row < 149;
                });
        });
        ASSERT_EQ(used.size(), 150u) << helpers << " helpers";
        for (std::size_t i = 0; i < used.size(); ++i)
            EXPECT_EQ(used[i], int(i));
    }
}

TEST(RunRowPipeline, AHelpersFailureWhileTheCallerUsesARowIsThrownThere) {
    for (const int helpers : {1, 2, 7}) {
        std::atomic<bool> thrown = false;
        const auto run = [&] {
            RunRowPipeline(
                200, helpers, 4,
                [&](int row, int, int worker) {
                    if (row >= 20 && worker > 0 && !thrown.exchange(true))
                        throw std::runtime_error("out of memory");
                },
                [](int, int) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return true;
                });
        };
        withinAMinute([&] { EXPECT_THROW(run(), std::runtime_error) << helpers << " helpers"; });
    }
}

} // namespace
} // namespace kavrel::jpeg
