#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

// A job as a hex dump: an offset of at least eight lowercase hex digits, 16
// bytes a line in hex (a gap after the eighth), then the bytes 20 to 7E as
// ASCII characters between bars ('.' for the rest). Ends with the total
// length, "N bytes".
//
//     00000000  1b 64 30 41 0a                                    |.d0A.|
//     5 bytes

// Writes the dump a piece at a time, so that a job of any size needs only a
// small buffer: `sink` receives whole lines of ASCII text, a few tens of
// kilobytes at once, and returns false to stop. Returns whether the whole
// dump reached the sink.
bool writeHexDump(QByteArrayView bytes, const std::function<bool(QByteArrayView text)> &sink);

// The whole dump as one text, for messages and small jobs.
QString hexDump(QByteArrayView bytes);

// Bytes as a message shows them: printable ASCII as itself, every other
// byte as \xHH.
QString escapedBytes(QByteArrayView bytes);
