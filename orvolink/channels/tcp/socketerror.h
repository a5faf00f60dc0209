#pragma once

#include "orvoerror.h"
#include "socketnumbers.h"

#include <QAbstractSocket>
#include <QString>

// The socket layer's error kinds, numbered as hosts of the control know
// socket failures (platform/socketnumbers.h holds the numbers and the errno
// table) and described with the system's reason, then `context`: which
// printer, and how far the job got. The socket layer's error kinds are
// translated here and nowhere else.
namespace SocketError {

// An error the socket reported, with the text it gave.
OrvoError fromSocket(QAbstractSocket::SocketError kind, const QString &socketText, const QString &context);

} // namespace SocketError
