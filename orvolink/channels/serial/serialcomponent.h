#pragma once

#include "orvoerror.h"

#include <QObject>
#include <QString>

#include <optional>

// The serial port component that Direct Serial writes through: line settings
// as text, a port number, open and close, one byte per Output, and OnComm
// events with the code of what happened. The real one drives a tty; tests put
// a fake where no real line can show a case (a CTS change, a full transmit
// buffer, line settings a pty refuses).
class SerialComponent : public QObject
{
    Q_OBJECT

public:
    // CommEvent codes.
    enum : qint16 {
        // The transmit buffer has drained to its threshold: there is room again.
        comEvSend = 2,
        // The CTS line changed.
        comEvCTS = 3,
        // Output found the transmit buffer full (the byte is kept all the same).
        comEventTxFull = 1010,
    };

    // The component's own error numbers, which hosts name (ORVO_E_...).
    enum ErrorNumber : int {
        InvalidPortNumber = 8002,
        PortAlreadyOpen = 8005,
        DeviceNotOpen = 8012,
    };

    using QObject::QObject;

    // "9600,N,8,1": speed, parity letter, data bits, stop bits. Text the
    // component does not accept is refused with 380 and changes nothing.
    [[nodiscard]] virtual OrvoError setSettings(const QString &text) = 0;
    // 1 is the first port. A number the component does not accept is refused.
    [[nodiscard]] virtual OrvoError setCommPort(qint16 port) = 0;
    // Opening a port that is missing, or that something else holds, fails.
    // Closing this way closes at once; bytes still queued are dropped (see
    // closeWhenSent).
    [[nodiscard]] virtual OrvoError setPortOpen(bool open) = 0;
    // Closes once every queued byte has left the port: the transmit buffer,
    // then the driver's output queue. Returns at once; closed() follows with
    // no error, with Device timeout when the line takes nothing for the
    // stall deadline, or with the line's failure. The port is closed in
    // every case. An abort() meanwhile closes at once, and no closed() comes.
    virtual void closeWhenSent() = 0;
    virtual bool portOpen() const = 0;
    // Queues one byte. Fails once the line has failed (the device went away).
    [[nodiscard]] virtual OrvoError output(char byte) = 0;
    // Which event onComm() was called for; read it inside onComm().
    virtual qint16 commEvent() const = 0;
    // The CTS line's level, where the device can tell it.
    virtual std::optional<bool> ctsHolding() const = 0;
    // Closes at once, dropping whatever is queued: for a cancelled job.
    virtual void abort() = 0;

signals:
    void onComm();
    // Bytes that have left the component for the line, in total since open.
    void bytesSent(qint64 total);
    // The line failed after it was opened; reported once.
    void lineFailed(const OrvoError &error);
    // A closeWhenSent() has ended.
    void closed(const OrvoError &error);
};
