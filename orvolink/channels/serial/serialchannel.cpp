#include "serialchannel.h"

#include "protocoltexts.h"

SerialChannel::SerialChannel(std::unique_ptr<SerialComponent> commOutput, Options options, QObject *parent)
    : OutputChannel(parent), m_commOutput(std::move(commOutput)), m_options(options)
{
    m_canSendStall.setSingleShot(true);
    m_canSendStall.setTimerType(Qt::PreciseTimer);
    connect(&m_canSendStall, &QTimer::timeout, this, [this] {
        if (m_stage == Stage::Writing && !m_canSend) {
            finish({OrvoError::DeviceTimeout,
                    QStringLiteral("Device timeout: the serial port did not become ready to send within %1 ms")
                        .arg(m_options.canSendStallMs)});
        }
    });
    connect(m_commOutput.get(), &SerialComponent::onComm, this, &SerialChannel::CommOutput_OnComm);
    connect(m_commOutput.get(), &SerialComponent::bytesSent, this, [this](qint64 sent) {
        if (m_stage == Stage::Idle)
            return;
        // A line that moves bytes is not stalled, whatever the flag says.
        if (m_canSendStall.isActive())
            m_canSendStall.start(m_options.canSendStallMs);
        noteAcknowledged(sent);
    });
    connect(m_commOutput.get(), &SerialComponent::lineFailed, this, [this](const OrvoError &error) {
        if (m_stage != Stage::Idle)
            finish(error);
    });
    connect(m_commOutput.get(), &SerialComponent::closed, this, [this](const OrvoError &error) {
        if (m_stage != Stage::Closing)
            return;
        if (!error.isError())
            noteAcknowledged(m_job.size());
        finish(error);
    });
}

SerialChannel::~SerialChannel()
{
    // Nothing may reach the control from a component going away with it.
    m_commOutput->disconnect(this);
    m_commOutput->abort();
}

QString SerialChannel::settingsText(const DeliveryOrder &order)
{
    // An index that selects no entry gives an empty field, passed on as it is.
    static const char *const parityLetters[] = {"N", "O", "E"};
    const qint32 parity = order.parityIndex;
    const QString letter = (parity >= 0 && parity < 3) ? QLatin1String(parityLetters[parity]) : QString();
    return ProtocolTexts::baudEntries().value(order.baudIndex) + QLatin1Char(',') + letter + QLatin1Char(',')
           + ProtocolTexts::dataBitsEntries().value(order.dataBitsIndex) + QStringLiteral(",1");
}

void SerialChannel::start(const DeliveryOrder &order)
{
    if (m_stage != Stage::Idle) {
        emit ended({OrvoError::DeviceUnavailable, QStringLiteral("Device unavailable: a serial job is still being sent")},
                   {});
        return;
    }
    m_stage = Stage::Writing;
    m_job = order.job.take();
    m_next = 0;
    beginFigures(m_job.size());
    if (const OrvoError error = open(order))
        return finish(error);
    // The byte position is a signed 16-bit count: a longer job is refused
    // once the port is open, before its first byte.
    if (m_job.size() > kMostBytes) {
        return finish({OrvoError::Overflow, QStringLiteral("Overflow: a Direct Serial job holds at most %1 bytes, this one %2")
                                                .arg(kMostBytes)
                                                .arg(m_job.size())});
    }
    noteAcknowledged(0, true);
    writeSome();
}

OrvoError SerialChannel::open(const DeliveryOrder &order)
{
    if (const OrvoError error = m_commOutput->setSettings(settingsText(order)))
        return error;
    const Result<qint16> &port = order.serialPort;
    if (!port.ok())
        return port.error();
    if (const OrvoError error = m_commOutput->setCommPort(port.value()))
        return error;
    return m_commOutput->setPortOpen(true);
}

void SerialChannel::writeSome()
{
    m_writeScheduled = false;
    // Output may report a full buffer, and so come back here, while it runs.
    if (m_stage != Stage::Writing || m_writing)
        return;
    m_writing = true;
    while (m_next < m_job.size()) {
        if (!m_canSend) {
            // Held back until the component's events make the flag true.
            m_writing = false;
            if (!m_canSendStall.isActive())
                m_canSendStall.start(m_options.canSendStallMs);
            return;
        }
        const OrvoError error = m_commOutput->output(m_job.at(m_next));
        if (m_stage != Stage::Writing) { // the line failed meanwhile
            m_writing = false;
            return;
        }
        if (error) {
            m_writing = false;
            return finish(error);
        }
        ++m_next;
        noteSent(m_next);
    }
    m_writing = false;
    m_canSendStall.stop();
    m_stage = Stage::Closing;
    m_commOutput->closeWhenSent();
}

void SerialChannel::scheduleWrite()
{
    // From the event loop: the flag's events come from inside the
    // component's own calls.
    if (m_writeScheduled)
        return;
    m_writeScheduled = true;
    QMetaObject::invokeMethod(this, &SerialChannel::writeSome, Qt::QueuedConnection);
}

void SerialChannel::finish(const OrvoError &error)
{
    if (m_stage == Stage::Idle)
        return;
    m_canSendStall.stop();
    // The port is closed after every failure, whatever step it came from.
    if (m_commOutput->portOpen())
        m_commOutput->abort();
    m_stage = Stage::Idle;
    m_job = QByteArray();
    emit ended(error, {});
}

void SerialChannel::cancel()
{
    finish(OrvoError::cancelled());
}

void SerialChannel::CommOutput_OnComm()
{
    switch (m_commOutput->commEvent()) {
    case SerialComponent::comEvCTS:
        // The line's real level where the device tells it, so that one missed
        // event cannot leave the flag inverted for good; else a toggle.
        if (const std::optional<bool> cts = m_commOutput->ctsHolding())
            m_canSend = *cts;
        else
            m_canSend = !m_canSend;
        break;
    case SerialComponent::comEventTxFull:
        m_canSend = false;
        break;
    case SerialComponent::comEvSend:
        // The transmit buffer has room again. Without this a job larger
        // than the buffer would wait for a CTS change that a line without
        // handshaking never makes.
        if (m_commOutput->ctsHolding().value_or(true))
            m_canSend = true;
        break;
    default:
        break;
    }
    if (m_canSend && m_stage == Stage::Writing)
        scheduleWrite();
}

#include "moc_serialchannel.cpp"
