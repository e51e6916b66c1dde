#pragma once

#include <QVariant>

namespace kavrel::roster {

// The socket of an open PostgreSQL connection, from the handle Qt's driver gives (a PGconn*),
// or -1.
int ServerSocketOf(const QVariant& driverHandle);
// Shuts both directions of a connected socket, so that a call blocked on it returns at once
// (the descriptor stays open; its owner closes it).
void ShutDownSocket(int socket);

} // namespace kavrel::roster
