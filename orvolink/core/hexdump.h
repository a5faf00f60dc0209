#pragma once

#include <QByteArray>
#include <QString>

// A job as a hex dump: an eight-digit offset, 16 bytes a line in hex, then
// the printable ASCII characters ('.' for the rest). Ends with the total length.
QString hexDump(const QByteArray &bytes);
