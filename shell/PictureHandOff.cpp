#include "PictureHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace kavrel {

namespace {

// One request: the picture's path in UTF-8 and a line end. The answer: one byte.
constexpr char Taken = 'y';
constexpr char Refused = 'n';
// Longer than any path a file system takes; anything longer is not a request.
constexpr qint64 MaxRequestBytes = 16 * 1024;
// A connection that has not said its line by then is dropped.
constexpr int RequestTimeoutMs = 2000;

HandedPictureReceiver& receiver() {
    static HandedPictureReceiver registered;
    return registered;
}

QPointer<QLocalServer>& server() {
    static QPointer<QLocalServer> listening;
    return listening;
}

// The picture a request names, or an empty string for one that is not a request.
QString requestedPicture(const QByteArray& line) {
    if (line.contains('\0'))
        return QString();
    const QString picture = QString::fromUtf8(line);
    return QDir::isAbsolutePath(picture) ? picture : QString();
}

void serve(QLocalSocket* connection) {
    connection->setReadBufferSize(MaxRequestBytes + 1);
    const auto drop = [connection] {
        connection->abort();
        connection->deleteLater();
    };
    auto* timeout = new QTimer(connection);
    timeout->setSingleShot(true);
    QObject::connect(timeout, &QTimer::timeout, connection, drop);
    QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection, timeout, drop] {
        if (!connection->canReadLine()) {
            if (connection->bytesAvailable() > MaxRequestBytes)
                drop();
            return;
        }
        // One request a connection.
        timeout->stop();
        QObject::disconnect(connection, &QLocalSocket::readyRead, connection, nullptr);
        const QByteArray line = connection->readLine().chopped(1); // without its line end
        const QString picture = requestedPicture(line);
        const bool taken = !picture.isEmpty() && receiver() && receiver()(picture);
        const char answer = taken ? Taken : Refused;
        connection->write(&answer, 1);
        connection->disconnectFromServer();
    });
    timeout->start(RequestTimeoutMs);
}

} // namespace

QString HandOffSocketPath(const QString& lockPath) {
    const QFileInfo lock(lockPath);
    return lock.absolutePath() + QLatin1Char('/') + lock.completeBaseName() +
           QStringLiteral(".socket");
}

void SetHandedPictureReceiver(HandedPictureReceiver newReceiver) {
    receiver() = std::move(newReceiver);
}

QString ListenForHandedPictures(const QString& socketPath) {
    StopListeningForHandedPictures();
    QLocalServer::removeServer(socketPath);
    auto listening = std::make_unique<QLocalServer>(QCoreApplication::instance());
    // Only this account may connect (the folder is its alone as well).
    listening->setSocketOptions(QLocalServer::UserAccessOption);
    if (!listening->listen(socketPath))
        return listening->errorString();
    QLocalServer* const raw = listening.get();
    QObject::connect(raw, &QLocalServer::newConnection, raw, [raw] {
        while (QLocalSocket* connection = raw->nextPendingConnection())
            serve(connection);
    });
    server() = listening.release();
    return QString();
}

void StopListeningForHandedPictures() {
    delete server().data();
}

bool HandPictureToRunningProgram(const QString& socketPath, const QString& picture, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(QFileInfo(picture).absoluteFilePath().toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    char answer = Refused;
    return socket.getChar(&answer) && answer == Taken;
}

} // namespace kavrel
