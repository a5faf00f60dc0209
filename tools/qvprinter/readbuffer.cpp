/*
 * Gives each calling thread its own read buffer, built uninitialized on first use.
 */
#include "readbuffer.h"

namespace ReadBuffer {

QByteArray &get()
{
    static thread_local QByteArray buffer(size, Qt::Uninitialized);
    return buffer;
}

} // namespace ReadBuffer
