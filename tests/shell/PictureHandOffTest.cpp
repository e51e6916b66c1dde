// The local socket a later start hands its picture over: what the running side takes, and
// what it refuses or drops.

#include "PictureHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>

namespace kavrel {
namespace {

// Runs a blocking client on its own thread while this thread serves.
template <typename Client> auto whileServing(Client client) {
    auto future = std::async(std::launch::async, client);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

// Sends the raw bytes and returns every byte that comes back before the server hangs up.
QByteArray ask(const QString& socketPath, const QByteArray& request) {
    return whileServing([&] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(3000))
            return QByteArray("no connection");
        socket.write(request);
        socket.waitForBytesWritten(3000);
        QByteArray answer;
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer + socket.readAll();
    });
}

class PictureHandOff : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        SetHandedPictureReceiver([this](const QString& picture) {
            handed << picture;
            return !picture.endsWith(QStringLiteral("busy.jpg"));
        });
        ASSERT_EQ(ListenForHandedPictures(socketPath), QString());
    }
    void TearDown() override {
        StopListeningForHandedPictures();
        SetHandedPictureReceiver({});
    }

    QTemporaryDir m_folder;
    const QString socketPath = m_folder.filePath(QStringLiteral("kavrel.socket"));
    QStringList handed;
};

TEST_F(PictureHandOff, TakesOneAbsolutePathALineAndRefusesOrDropsAnythingElse) {
    struct Case {
        QByteArray request;
        QByteArray answer;
        QStringList handed;
    };
    const Case cases[] = {
        {"/photos/a b.jpg\n", "y", {QStringLiteral("/photos/a b.jpg")}},
        {"/photos/busy.jpg\n", "n", {QStringLiteral("/photos/busy.jpg")}}, // no window free
        {"/photos/a.jpg\n/photos/b.jpg\n", "y", {QStringLiteral("/photos/a.jpg")}}, // one only
        {"photos/a.jpg\n", "n", {}},                                                // not absolute
        {QByteArray("/photos/a\0b.jpg\n", 16), "n", {}},
        {QByteArray(20000, 'a'), "", {}}, // no line end within any path's length: dropped
        {"/photos/a.jpg", "", {}},        // never ends its line: dropped after a while
    };
    for (const Case& c : cases) {
        handed.clear();
        EXPECT_EQ(ask(socketPath, c.request), c.answer) << c.request.left(40).toStdString();
        EXPECT_EQ(handed, c.handed) << c.request.left(40).toStdString();
    }
}

TEST_F(PictureHandOff, TheSecondStartHandsItsPictureAbsoluteAndHearsTheAnswer) {
    EXPECT_TRUE(whileServing([&] { return HandPictureToRunningProgram(socketPath, "a.jpg"); }));
    EXPECT_EQ(handed, QStringList{QDir::current().absoluteFilePath(QStringLiteral("a.jpg"))});
    EXPECT_FALSE(
        whileServing([&] { return HandPictureToRunningProgram(socketPath, "/p/busy.jpg"); }));

    // Nothing listening: no wait for the time-out.
    const QString none = m_folder.filePath(QStringLiteral("none.socket"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HandPictureToRunningProgram(none, QStringLiteral("/p/a.jpg")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(PictureHandOff, OnlyThisAccountCanConnectAndALeftSocketIsReplaced) {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;

    // As after a crash: the socket file stays, nothing listens; the next start listens again.
    StopListeningForHandedPictures();
    QFile left(socketPath);
    if (!left.exists()) {
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.close();
    }
    ASSERT_EQ(ListenForHandedPictures(socketPath), QString());
    EXPECT_EQ(ask(socketPath, "/p/a.jpg\n"), "y");
}

} // namespace
} // namespace kavrel
