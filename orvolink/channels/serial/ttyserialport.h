#pragma once

#include "devicemap.h"
#include "serialcomponent.h"
#include "ttyline.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// The serial port component over a tty line (a real port, a USB adapter or
// a pty). The component takes the members hosts know (the Settings text, a
// port number, one byte per Output) and drives the line below it with typed
// settings and whole buffers: bytes queue in a transmit buffer that a write
// notifier hands to the line; the modem lines are polled where the device
// has them, so a CTS change is an event.
class TtySerialPort : public SerialComponent
{
    Q_OBJECT

public:
    struct Options {
        // Where port n's device is (the usual answer is /dev/ttyS(n-1)), and
        // what errors about it start with ("COM3 (from .../devices.conf)").
        std::function<Result<DeviceMap::Device>(qint16 port)> device;
        // The transmit buffer: Output past this raises comEventTxFull, and
        // draining back to the threshold raises comEvSend.
        qsizetype outBufferSize = 64 * 1024;
        qsizetype sendThreshold = 16 * 1024;
        // Closing gives up when the line takes nothing for this long.
        int drainStallMs = 10000;
        // How many bytes the driver still holds for the line (TIOCOUTQ by
        // default); a close waits until it is 0.
        TtyLine::QueueCall driverQueue;
    };

    explicit TtySerialPort(Options options, QObject *parent = nullptr);
    ~TtySerialPort() override;

    OrvoError setSettings(const QString &text) override;
    OrvoError setCommPort(qint16 port) override;
    OrvoError setPortOpen(bool open) override;
    void closeWhenSent() override;
    bool portOpen() const override { return m_line != nullptr; }
    OrvoError output(char byte) override;
    qint16 commEvent() const override { return m_event; }
    std::optional<bool> ctsHolding() const override;
    void abort() override;

    // The line settings a Settings text gives; exposed for tests of the text's parsing.
    static Result<LineSettings> parseSettings(const QString &text);

private:
    OrvoError open();
    OrvoError close();
    // One look at a close under way: done, stalled, or still draining.
    void checkDrained();
    void endClose(const OrvoError &error);
    void writeSome();
    void compact();
    void fail(const OrvoError &error);
    void raise(qint16 event);
    void pollModemLines();
    void closeDescriptor();
    // `error` as it reaches the caller: after the port and the map that chose its device.
    OrvoError onPort(const OrvoError &error) const;

    Options m_options;
    LineSettings m_settings;
    qint16 m_port = 1;
    QString m_path;
    QString m_origin;
    std::unique_ptr<TtyLine> m_line;
    std::vector<char> m_queue;
    qsizetype m_queueStart = 0;
    qsizetype m_sinceWrite = 0;
    qint64 m_sent = 0;
    qint16 m_event = 0;
    bool m_full = false;
    OrvoError m_failure;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_modemPoll;
    std::optional<bool> m_cts;
    // A closeWhenSent() under way, looked at every few milliseconds.
    QTimer m_drainPoll;
    bool m_closing = false;
    QElapsedTimer m_sinceDrainProgress;
    qint64 m_drainLastSent = 0;
    int m_drainLastQueue = -1;
};
