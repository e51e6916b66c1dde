/*
 * Takes the socket out of the PGconn* that a QVariant wraps, and shuts a socket down.
 */
#include "ServerSocket.h"

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace kavrel::roster {

int ServerSocketOf(const QVariant& driverHandle) {
    // The cast below is unchecked, so a handle of another type must stop here.
    if (!driverHandle.isValid() || qstrcmp(driverHandle.typeName(), "PGconn*") != 0)
        return -1;
    PGconn* connection = *static_cast<PGconn* const*>(driverHandle.constData());
    return connection ? PQsocket(connection) : -1;
}

void ShutDownSocket(int socket) {
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

} // namespace kavrel::roster
