#include "ttyserialport.h"

#include "systemerror.h"
#include "ttyline_linux.h"

#include <QFile>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kModemPollMs = 20;
// Output writes to the line once this much is queued, so a long job never
// piles up whole in memory when the line keeps up.
constexpr qsizetype kWriteChunk = 4096;

const QList<int> kSpeeds = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 28800,
                            38400, 56000, 57600, 115200, 128000, 230400, 256000};

OrvoError badSettings(const QString &text, const QString &why)
{
    return {OrvoError::InvalidPropertyValue,
            QStringLiteral("Invalid property value: serial settings '%1': %2").arg(text, why)};
}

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

Result<TtySerialPort::LineSettings> TtySerialPort::parseSettings(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() != 4)
        return badSettings(text, QStringLiteral("write speed,parity,data bits,stop bits (9600,N,8,1)"));
    LineSettings s;
    bool ok = false;
    s.speed = fields[0].toInt(&ok);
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
    if (portOpen()) {
        if (const int err = TtyLine::makeRawWithSettings(m_fd, parsed.value().speed, parsed.value().parity,
                                                         parsed.value().dataBits, parsed.value().stopBits))
            return onPort(badSettings(
                text, QStringLiteral("'%1' refuses them: %2").arg(m_path, QString::fromLocal8Bit(strerror(err)))));
    }
    m_settings = parsed.value();
    return {};
}

OrvoError TtySerialPort::setCommPort(qint16 port)
{
    if (portOpen())
        return {8005, QStringLiteral("Port already open: close port %1 before choosing another").arg(m_port)};
    if (port < 1 || port > 255)
        return {8002, QStringLiteral("Invalid port number: %1 (the ports are 1 to 255)").arg(port)};
    m_port = port;
    return {};
}

OrvoError TtySerialPort::setPortOpen(bool open)
{
    if (open == portOpen())
        return open ? OrvoError{8005, QStringLiteral("Port already open: '%1'").arg(m_path)} : OrvoError{};
    return open ? this->open() : close();
}

OrvoError TtySerialPort::open()
{
    const Result<DeviceMap::Device> device = m_options.device(m_port);
    if (!device.ok())
        return device.error();
    m_path = device.value().path;
    m_origin = device.value().origin;
    const QByteArray native = QFile::encodeName(m_path);
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return onPort(systemError(errno, QStringLiteral("open"), m_path));

    const auto refuse = [&](const OrvoError &error) {
        ::close(fd);
        return onPort(error);
    };
    if (!::isatty(fd))
        return refuse(systemError(ENOTTY, QStringLiteral("open"), m_path));
    // The port is ours alone for the job: another program writing into it
    // would mix two jobs on the printer.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK)
            return refuse({OrvoError::DeviceUnavailable,
                           QStringLiteral("Device unavailable: '%1' is in use by another program").arg(m_path)});
        return refuse(systemError(err, QStringLiteral("lock"), m_path));
    }
    if (const int err = TtyLine::makeRawWithSettings(fd, m_settings.speed, m_settings.parity, m_settings.dataBits,
                                                     m_settings.stopBits)) {
        return refuse(badSettings(QStringLiteral("%1,%2,%3,%4")
                                      .arg(m_settings.speed)
                                      .arg(QLatin1Char(m_settings.parity))
                                      .arg(m_settings.dataBits)
                                      .arg(m_settings.stopBits),
                                  QStringLiteral("'%1' refuses them: %2").arg(m_path, QString::fromLocal8Bit(strerror(err)))));
    }

    m_fd = fd;
    m_queue.clear();
    m_queueStart = 0;
    m_sent = 0;
    m_full = false;
    m_failure = {};
    m_writable = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writable->setEnabled(false);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &TtySerialPort::writeSome);

    int lines = 0;
    if (::ioctl(m_fd, TIOCMGET, &lines) == 0) {
        m_cts = (lines & TIOCM_CTS) != 0;
        m_modemPoll.start();
    } else {
        // A pty or an adapter without modem lines: CTS cannot be read.
        m_cts.reset();
    }
    return {};
}

OrvoError TtySerialPort::output(char byte)
{
    if (m_failure.isError())
        return m_failure;
    if (!portOpen())
        return {8012, QStringLiteral("The device is not open")};
    m_queue.push_back(byte);
    // The line is offered what has queued once a chunk has come together:
    // trying for every byte would cost a system call each.
    if (++m_sinceWrite >= kWriteChunk)
        writeSome();
    if (!m_failure.isError() && !m_full && qsizetype(m_queue.size()) - m_queueStart >= m_options.outBufferSize) {
        m_full = true;
        raise(comEventTxFull);
    }
    return {};
}

void TtySerialPort::writeSome()
{
    m_sinceWrite = 0;
    while (m_fd >= 0 && m_queueStart < qsizetype(m_queue.size())) {
        const ssize_t n = ::write(m_fd, m_queue.data() + m_queueStart, size_t(qsizetype(m_queue.size()) - m_queueStart));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                m_writable->setEnabled(true);
                compact();
                return;
            }
            fail(systemError(errno, QStringLiteral("write to"), m_path));
            return;
        }
        m_queueStart += n;
        m_sent += n;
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
    const int fd = m_fd;
    m_writable.reset();
    m_modemPoll.stop();
    m_fd = -1;
    m_queue.clear();
    m_queueStart = 0;
    if (failure.isError()) {
        ::close(fd);
        return failure;
    }
    if (::close(fd) != 0 && errno != EINTR)
        return onPort(systemError(errno, QStringLiteral("close"), m_path));
    return {};
}

void TtySerialPort::closeWhenSent()
{
    if (!portOpen()) {
        QMetaObject::invokeMethod(
            this, [this] { emit closed(m_failure.isError() ? m_failure : OrvoError()); }, Qt::QueuedConnection);
        return;
    }
    m_closing = true;
    m_sinceDrainProgress.start();
    m_drainLastSent = m_sent;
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
    if (!m_closing || m_fd < 0)
        return;
    int driverQueue = 0;
    if (m_options.driverQueue)
        driverQueue = m_options.driverQueue(m_fd);
    else if (::ioctl(m_fd, TIOCOUTQ, &driverQueue) != 0)
        driverQueue = 0;
    const qint64 left = qsizetype(m_queue.size()) - m_queueStart + driverQueue;
    if (left == 0) {
        // Only the last character in the shift register is left: that does
        // not hold the thread.
        ::tcdrain(m_fd);
        endClose(close());
        return;
    }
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
    m_event = event;
    emit onComm();
}

void TtySerialPort::pollModemLines()
{
    int lines = 0;
    if (m_fd < 0)
        return;
    if (::ioctl(m_fd, TIOCMGET, &lines) != 0) {
        fail(systemError(errno, QStringLiteral("read the modem lines of"), m_path));
        return;
    }
    const bool cts = (lines & TIOCM_CTS) != 0;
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
    m_writable.reset();
    m_modemPoll.stop();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

OrvoError TtySerialPort::onPort(const OrvoError &error) const
{
    return m_origin.isEmpty() ? error : error.withContext(m_origin);
}
