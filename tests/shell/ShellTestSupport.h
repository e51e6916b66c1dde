#pragma once

#include "AppPaths.h"
#include "EndProcess.h"
#include "ErrorLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace kavrel::test {

// Gives a test its own AppPath (so its own, initially missing, error log) and records the
// calls of EndProcess; restores both afterwards.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_scratch.isValid());
        m_savedAppPath = AppPath;
        AppPath = m_scratch.path();
        SetEndProcessHandler([this](int code) { endCodes.push_back(code); });
    }
    void TearDown() override {
        SetEndProcessHandler([](int) {});
        AppPath = m_savedAppPath;
    }

    QString scratchPath(const QString& name) const { return m_scratch.filePath(name); }

    static QByteArray logBytes() {
        QFile log(ErrorLogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return log.readAll();
    }
    static QString logText() { return QString::fromUtf8(logBytes()); }

    std::vector<int> endCodes;

private:
    QTemporaryDir m_scratch;
    QString m_savedAppPath;
};

} // namespace kavrel::test
