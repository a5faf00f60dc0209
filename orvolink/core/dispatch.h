#pragma once

#include "orvoerror.h"

#include <QByteArray>
#include <QString>

// The channels that deliver a print job inside one call of OrvoComm_Print.
// Each returns the error that stopped the delivery, or none.
namespace Dispatch {

// Port 1 to 4 (0: none chosen, which fails at the open).
OrvoError directParallel(int port, const QByteArray &job);
// The path is used unchanged; the file is created or emptied.
OrvoError printToFile(const QString &path, const QByteArray &job);
// A channel this build cannot deliver over.
OrvoError notAvailable(qint32 protocol);

} // namespace Dispatch
