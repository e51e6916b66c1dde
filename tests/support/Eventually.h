#pragma once

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kavrel::test {

// Lets events run until read() gives the expected value, at most timeoutMs, and asserts on
// the last value. QTest's own QTRY_ macros report to a QTest run, which a GoogleTest body has
// not, so a failing one would pass unseen. The default ceiling is generous: it only bounds how
// long a failing test waits, and a sanitizer build on a loaded machine detects faces in seconds.
template <typename Read, typename Expected>
testing::AssertionResult Eventually(Read read, const Expected& expected, int timeoutMs = 30000) {
    static_cast<void>(QTest::qWaitFor([&] { return read() == expected; }, timeoutMs));
    const auto last = read();
    if (last == expected)
        return testing::AssertionSuccess();
    const std::unique_ptr<char[]> lastText(QTest::toString(last));
    const std::unique_ptr<char[]> expectedText(QTest::toString(expected));
    return testing::AssertionFailure()
           << "after " << timeoutMs << " ms the value is " << (lastText ? lastText.get() : "?")
           << ", expected " << (expectedText ? expectedText.get() : "?");
}

} // namespace kavrel::test
