// The shared main of the Qt test programs: offscreen platform unless one is set, settings and
// data in a temporary XDG_CONFIG_HOME and XDG_DATA_HOME, the log in a temporary AppPath (and its
// fallback in a temporary XDG_STATE_HOME), and no real end of the process.

#include "AppPaths.h"
#include "EndProcess.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "cannot create a temporary folder for the test settings\n");
        return 2;
    }
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", scratch.filePath(QStringLiteral("state")).toLocal8Bit());

    QApplication application(argc, argv);
    kavrel::AppPath = scratch.path();
    // A window that would end the process during a test only records it; tests that care
    // install their own handler.
    kavrel::SetEndProcessHandler([](int) {});

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
