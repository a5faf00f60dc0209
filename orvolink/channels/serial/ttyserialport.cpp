/*
 * Queues single bytes and feeds them to a tty line from the event loop, raising events as the
 * queue fills and drains. output() appends to m_queue, and writeSome() offers the line what lies
 * past m_queueStart; when the line takes nothing, the write notifier calls writeSome() again
 * later. A failed write or modem poll goes through fail(), which closes the line and keeps the
 * error in m_failure until the next open. closeWhenSent() starts a poll that runs checkDrained()
 * until both the queue and the driver are empty, the line fails or progress stalls.
 */
#include "ttyserialport.h"


#include <QSocketNotifier>
#include <QStringList>


namespace {

constexpr int kModemPollMs = 20;
// Output writes to the line once this much is queued, so a long job never
// piles up whole in memory when the line keeps up.
constexpr qsizetype kWriteChunk = 4096;

// The match is exact: a speed outside this list is refused while parsing, before any line is asked
// about it.
const QList<int> kSpeeds = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800,
                            38400, 56000, 57600, 115200, 128000, 230400, 256000};

} // namespace

TtySerialPort::TtySerialPort(Options options, QObject *parent)
    : SerialComponent(parent), m_options(std::move(options))
{
    m_modemPoll.setInterval(kModemPollMs);
    connect(&m_modemPoll, &QTimer::timeout, this, &TtySerialPort::pollModemLines);
    m_drainPoll.setInterval(kModemPollMs);
    connect(&m_drainPoll, &QTimer::timeout, this, &TtySerialPort::checkDrained);
}

TtySerialPort::~TtySerialPort()
{
    closeDescriptor();
}

Result<LineSettings> TtySerialPort::parseSettings(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4)
        return badSettings(text, QStringLiteral("write speed,parity,data bits,stop bits (9600,N,8,1)"));
    LineSettings s;
    bool ok = false;
    s.speed = fields[0].toInt(&ok);
    // Comparing with the number printed back refuses spellings that toInt() accepts, such as
    // "09600" or "+9600". A text like "9600,n,8,1" passes and gives 9600, 'N', 8 and 1, the parity
    // in upper case.
    if (!ok || !kSpeeds.contains(s.speed) || fields[0] != QString::number(s.speed))
        return badSettings(text, QStringLiteral("the speed '%1' is not one of the port's speeds").arg(fields[0]));
    if (fields[1].size() != 1 || !QStringLiteral("NOEMS").contains(fields[1].at(0).toUpper()))
        return badSettings(text, QStringLiteral("the parity '%1' is not N, O, E, M or S").arg(fields[1]));
    s.parity = char(fields[1].at(0).toUpper().unicode());
    s.dataBits = fields[2].toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8 || fields[2].size() != 1)
        return badSettings(text, QStringLiteral("the data bits '%1' are not 5, 6, 7 or 8").arg(fields[2]));
    if (fields[3] == QLatin1String("1"))
        s.stopBits = 1;
    else if (fields[3] == QLatin1String("2"))
        s.stopBits = 2;
    else
        return badSettings(text, QStringLiteral("the stop bits '%1' are not 1 or 2").arg(fields[3]));
    return s;
}

OrvoError TtySerialPort::setSettings(const QString &text)
{
    const Result<LineSettings> parsed = parseSettings(text);
    if (!parsed.ok())
        return parsed.error();
    // An open line must accept the settings before they are stored, so a refusal leaves m_settings
    // as it was. With the port closed they are only stored, and open() applies them.
    if (portOpen()) {
        if (const int err = m_line->apply(parsed.value()))
            return onPort(refusedSettings(text, m_path, err));
    }
    m_settings = parsed.value();
    return {};
}

OrvoError TtySerialPort::setCommPort(qint16 port)
{
    if (portOpen())
        return {PortAlreadyOpen, QStringLiteral("Port already open: close port %1 before choosing another").arg(m_port)};
    if (port < 1 || port > 255)
        return {InvalidPortNumber, QStringLiteral("Invalid port number: %1 (the ports are 1 to 255)").arg(port)};
    m_port = port;
    return {};
}

OrvoError TtySerialPort::setPortOpen(bool open)
{
    // Closing a closed port succeeds, while opening an open one is an error.
    if (open == portOpen())
        return open ? OrvoError{PortAlreadyOpen, QStringLiteral("Port already open: '%1'").arg(m_path)} : OrvoError{};
    return open ? this->open() : close();
}

OrvoError TtySerialPort::open()
{
    const Result<DeviceMap::Device> device = m_options.device(m_port);
    if (!device.ok())
        return device.error();
    // Set before the line is opened, because onPort() needs m_origin to put the port in front of a
    // failed open's error.
    m_path = device.value().path;
    m_origin = device.value().origin;
    Result<std::unique_ptr<TtyLine>> line = TtyLine::open(m_path, m_settings, m_options.driverQueue);
    if (!line.ok())
        return onPort(line.error());
    m_line = std::move(line).value();
    m_queue.clear();
    m_queueStart = 0;
    m_sent = 0;
    m_full = false;
    m_failure = {};
    m_writable = std::make_unique<QSocketNotifier>(m_line->descriptor(), QSocketNotifier::Write);
    // A line with room counts as writable, so an enabled notifier would fire over and over with
    // nothing to send. writeSome() enables it only when the line takes nothing.
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &TtySerialPort::writeSome);

    // The level found here is the starting point and raises no event. Failing to read it only
    // means no polling, whereas a failure in a later poll counts as a failed line.
    if (const Result<bool> cts = m_line->cts(); cts.ok()) {
        m_cts = cts.value();
        m_modemPoll.start();
    } else {
        // A pty or an adapter without modem lines: CTS cannot be read.
        m_cts.reset();
    }
    return {};
}

OrvoError TtySerialPort::output(char byte)
{
    // Checked before portOpen(), because fail() and abort() also close the port and DeviceNotOpen
    // would hide the real reason.
    if (m_failure.isError())
        return m_failure;
    if (!portOpen())
        return {DeviceNotOpen, QStringLiteral("The device is not open")};
    m_queue.push_back(byte);
    // The line is offered what has queued once a chunk has come together:
    // trying for every byte would cost a system call each.
    if (++m_sinceWrite >= kWriteChunk)
        writeSome();
    // m_full makes this one event per filling. With the default sizes it is raised when 65536
    // bytes wait, and not again until the queue has drained to 16384 or fewer and comEvSend has
    // cleared the flag.
    if (!m_failure.isError() && !m_full && qsizetype(m_queue.size()) - m_queueStart >= m_options.outBufferSize) {
        m_full = true;
        raise(comEventTxFull);
    }
    return {};
}

void TtySerialPort::writeSome()
{
    m_sinceWrite = 0;
    // Handlers of the signals sent below may queue more bytes or close the port, so the line and
    // the queue's size are looked at afresh on each round.
    while (m_line && m_queueStart < qsizetype(m_queue.size())) {
        const Result<qsizetype> taken = m_line->write(
            QByteArrayView(m_queue.data() + m_queueStart, qsizetype(m_queue.size()) - m_queueStart));
        if (!taken.ok()) {
            fail(taken.error());
            return;
        }
        if (taken.value() == 0) {
            m_writable->setEnabled(true);
            compact();
            return;
        }
        m_queueStart += taken.value();
        m_sent += taken.value();
        emit bytesSent(m_sent);
        if (m_full && qsizetype(m_queue.size()) - m_queueStart <= m_options.sendThreshold) {
            m_full = false;
            raise(comEvSend);
        }
    }
    if (m_writable)
        m_writable->setEnabled(false);
    m_queue.clear();
    m_queueStart = 0;
}

void TtySerialPort::compact()
{
    // What has left the port is dropped from the front now and then, so the
    // buffer holds only what is still to go.
    if (m_queueStart >= kWriteChunk * 16) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + m_queueStart);
        m_queueStart = 0;
    }
}

OrvoError TtySerialPort::close()
{
    // Closing through PortOpen drops what is still queued.
    const OrvoError failure = m_failure;
    std::unique_ptr<TtyLine> line = std::move(m_line);
    m_writable.reset();
    m_modemPoll.stop();
    m_queue.clear();
    m_queueStart = 0;
    if (failure.isError())
        return failure;
    if (const OrvoError error = line->close())
        return onPort(error);
    return {};
}

void TtySerialPort::closeWhenSent()
{
    if (!portOpen()) {
        // Queued, so closed() arrives after this call has returned, as it does for an open port. A
        // line that failed earlier passes its failure on here.
        QMetaObject::invokeMethod(
            this, [this] { emit closed(m_failure.isError() ? m_failure : OrvoError()); }, Qt::QueuedConnection);
        return;
    }
    m_closing = true;
    m_sinceDrainProgress.start();
    m_drainLastSent = m_sent;
    // No driver count is -1, so the first look counts as progress and starts the stall time
    // afresh.
    m_drainLastQueue = -1;
    m_drainPoll.start();
    // Looked at from the event loop, never inside the caller's call.
    QMetaObject::invokeMethod(this, &TtySerialPort::checkDrained, Qt::QueuedConnection);
}

void TtySerialPort::checkDrained()
{
    if (!m_closing)
        return;
    if (m_failure.isError()) {
        closeDescriptor();
        endClose(m_failure);
        return;
    }
    // Every byte leaves the port before it closes: first the transmit
    // buffer, then what the driver still holds.
    writeSome();
    // writeSome() can end in a failure or in a handler that aborts. After a failure m_closing is
    // still set, so the next poll finds m_failure and ends the close with it.
    if (!m_closing || !m_line)
        return;
    const int driverQueue = m_line->queued();
    const qint64 left = qsizetype(m_queue.size()) - m_queueStart + driverQueue;
    if (left == 0) {
        // Only the last character in the shift register is left: that does
        // not hold the thread. A line that cannot say it went (hung up,
        // unplugged) may have lost it.
        if (const OrvoError drained = m_line->drain()) {
            closeDescriptor();
            endClose(onPort(drained));
            return;
        }
        endClose(close());
        return;
    }
    // Either count moving is progress: the driver may still be sending long after the queue is
    // empty. With 100 bytes queued and 20 in the driver, a timeout reports 120.
    if (m_sent != m_drainLastSent || driverQueue != m_drainLastQueue) {
        m_drainLastSent = m_sent;
        m_drainLastQueue = driverQueue;
        m_sinceDrainProgress.restart();
    } else if (m_sinceDrainProgress.elapsed() >= m_options.drainStallMs) {
        closeDescriptor();
        endClose(onPort({OrvoError::DeviceTimeout,
                         QStringLiteral("Device timeout: '%1' took none of the last %2 bytes for %3 ms")
                             .arg(m_path)
                             .arg(left)
                             .arg(m_options.drainStallMs)}));
    }
}

void TtySerialPort::endClose(const OrvoError &error)
{
    // The state is reset before the signal, so a handler of closed() finds this close finished.
    m_closing = false;
    m_drainPoll.stop();
    m_queue.clear();
    m_queueStart = 0;
    emit closed(error);
}

void TtySerialPort::abort()
{
    m_closing = false;
    m_drainPoll.stop();
    // Kept so that a later output() reports the cancel; an earlier line failure is not
    // overwritten.
    if (portOpen() && !m_failure.isError())
        m_failure = OrvoError::cancelled();
    closeDescriptor();
    m_queue.clear();
    m_queueStart = 0;
}

void TtySerialPort::fail(const OrvoError &error)
{
    if (m_failure.isError())
        return;
    // A device that went away would otherwise report the same failure for
    // every byte: close it and report once.
    m_failure = onPort(error);
    closeDescriptor();
    emit lineFailed(m_failure);
}

void TtySerialPort::raise(qint16 event)
{
    // Set before the signal, because handlers read the code through commEvent().
    m_event = event;
    emit onComm();
}

void TtySerialPort::pollModemLines()
{
    if (!m_line)
        return;
    const Result<bool> level = m_line->cts();
    if (!level.ok()) {
        fail(level.error());
        return;
    }
    const bool cts = level.value();
    // Only a difference between two polls is seen: a CTS pulse shorter than the 20 ms interval can
    // pass without an event.
    if (m_cts != cts) {
        m_cts = cts;
        raise(comEvCTS);
    }
}

std::optional<bool> TtySerialPort::ctsHolding() const
{
    return m_cts;
}

void TtySerialPort::closeDescriptor()
{
    // The notifier goes before the descriptor it watches is closed. Resetting m_line restores the
    // found settings through TtyLine's destructor, which reports no error; close() is used where
    // one must be heard.
    m_writable.reset();
    m_modemPoll.stop();
    m_line.reset();
}

OrvoError TtySerialPort::onPort(const OrvoError &error) const
{
    return m_origin.isEmpty() ? error : error.withContext(m_origin);
}

#include "moc_serialcomponent.cpp"
#include "moc_ttyserialport.cpp"
