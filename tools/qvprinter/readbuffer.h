#pragma once

#include <QByteArray>

// The buffer the job sources read into before they hand the bytes to their
// printer. One for each thread: a chunk goes to the printer before the next
// read, and a shop of a thousand ports must not keep a thousand buffers.
namespace ReadBuffer {

constexpr qsizetype size = 256 * 1024;

// `size` bytes, the same ones at every call on this thread.
QByteArray &get();

} // namespace ReadBuffer
