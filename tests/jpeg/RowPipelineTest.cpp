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
        std::vector<int> inSlot(4, -1);
        std::vector<int> used;
        withinAMinute([&] {
            RunRowPipeline(
                200, helpers, 4, [&](int row, int slot, int) { inSlot[std::size_t(slot)] = row; },
                [&](int row, int slot) {
                    EXPECT_EQ(inSlot[std::size_t(slot)], row);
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

// A helper that stops for a long time in the middle of a row (as one the system deschedules)
// holds nothing up: the row is made once more elsewhere, every row is used in order long
// before the helper goes on, and no slot is ever made into while it is made into or used.
TEST(RunRowPipeline, AHelperStoppedInARowHoldsNothingUp) {
    constexpr auto Stop = std::chrono::seconds(2);
    std::atomic<bool> stopped = false;
    std::vector<std::atomic<int>> busy(9);
    std::vector<int> inSlot(9, -1);
    std::vector<int> used;
    std::chrono::steady_clock::duration allUsed{};
    const auto start = std::chrono::steady_clock::now();
    withinAMinute([&] {
        RunRowPipeline(
            300, 3, 9,
            [&](int row, int slot, int worker) {
                EXPECT_EQ(busy[std::size_t(slot)]++, 0) << "slot " << slot << " shared";
                if (row >= 40 && worker > 0 && !stopped.exchange(true)) {
                    std::this_thread::sleep_for(Stop);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                inSlot[std::size_t(slot)] = row;
                --busy[std::size_t(slot)];
            },
            [&](int row, int slot) {
                EXPECT_EQ(busy[std::size_t(slot)]++, 0) << "slot " << slot << " shared";
                EXPECT_EQ(inSlot[std::size_t(slot)], row);
                used.push_back(row);
                --busy[std::size_t(slot)];
                if (row == 299) {
                    allUsed = std::chrono::steady_clock::now() - start;
                }
                return true;
            });
    });
    ASSERT_TRUE(stopped);
    ASSERT_EQ(used.size(), 300u);
    for (std::size_t i = 0; i < used.size(); ++i) {
        EXPECT_EQ(used[i], int(i));
    }
    // 300 rows of 0.2 ms on four threads take a fraction of a second, even on a loaded machine.
    EXPECT_LT(allUsed, Stop / 2);
}

} // namespace
} // namespace kavrel::jpeg
