#pragma once

#include "orvoerror.h"
#include "printjobbuffer.h"

#include <QByteArray>
#include <QString>

// A delivery's handle to the bytes of its job. Taken from a control, it
// reads the control's print job buffer when the channel sends: a TCP/IP job
// still takes bytes appended after OrvoComm_Print until its connection is
// up, and keeps its own copy once the next job has begun. Made from bytes,
// it always gives those bytes.
class JobBytes
{
public:
    JobBytes() = default;
    // The buffer must outlive every delivery that holds the handle (the
    // control owns both).
    explicit JobBytes(const PrintJobBuffer &buffer) : m_buffer(&buffer) {}
    explicit JobBytes(QByteArray bytes) : m_fixed(std::move(bytes)) {}

    // The bytes to send, as they stand now.
    QByteArray take() const { return m_buffer ? m_buffer->toDeliver() : m_fixed; }

private:
    const PrintJobBuffer *m_buffer = nullptr;
    QByteArray m_fixed;
};

// What a channel needs to deliver one print: the control's settings, taken
// when the delivery starts, and the handle to the job's bytes. A channel
// reads only its own protocol's fields.
struct DeliveryOrder {
    qint32 protocol = 0;

    // Direct Parallel: 1 to 4, 0 when no port is chosen.
    qint16 parallelPort = 0;

    // Direct Serial: the port number (or why its text is none) and the list
    // positions of the line settings, as the properties hold them.
    Result<qint16> serialPort = qint16(0);
    qint32 baudIndex = 0;
    qint32 dataBitsIndex = 0;
    qint32 parityIndex = 0;

    // TCP/IP: the address and the port field's text as they stand.
    QString printerIp;
    QString tcpPortText;

    // Windows Spooler: the selected printer (empty when none is), the name
    // a host asked for that matched no printer, and why the printer list
    // could not be fetched.
    QString spoolPrinter;
    QString unmatchedSpoolPrinter;
    OrvoError printerListError;

    // Print To File.
    QString outputFile;

    JobBytes job;
};
