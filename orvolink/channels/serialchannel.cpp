#include "serialchannel.h"

#include "orvocomm.h"
#include "protocoltexts.h"

#include <QEventLoop>
#include <QTimer>

SerialChannel::SerialChannel(std::unique_ptr<SerialComponent> commOutput, Options options, QObject *parent)
    : OutputChannel(parent), m_commOutput(std::move(commOutput)), m_options(options)
{
    connect(m_commOutput.get(), &SerialComponent::onComm, this, &SerialChannel::CommOutput_OnComm);
    connect(m_commOutput.get(), &SerialComponent::bytesSent, this, [this](qint64 sent) {
        if (m_delivering)
            emit progress(sent, m_total);
    });
}

SerialChannel::~SerialChannel()
{
    // Nothing may reach the control from a component going away with it.
    m_commOutput->disconnect(this);
    m_commOutput->abort();
}

QString SerialChannel::settingsText(const OrvoComm &control)
{
    // An index that selects no entry gives an empty field, passed on as it is.
    static const char *const parityLetters[] = {"N", "O", "E"};
    const qint32 parity = control.Parity();
    const QString letter = (parity >= 0 && parity < 3) ? QLatin1String(parityLetters[parity]) : QString();
    return ProtocolTexts::baudEntries().value(control.BaudRate()) + QLatin1Char(',') + letter + QLatin1Char(',')
           + ProtocolTexts::dataBitsEntries().value(control.DataBits()) + QStringLiteral(",1");
}

void SerialChannel::start(const OrvoComm &control)
{
    m_delivering = true;
    m_cancelled = false;
    const OrvoError error = deliver(control);
    // The port is closed after every failure, whatever step it came from.
    if (m_commOutput->portOpen())
        m_commOutput->abort();
    m_delivering = false;
    emit ended(error, {});
}

OrvoError SerialChannel::deliver(const OrvoComm &control)
{
    if (const OrvoError error = m_commOutput->setSettings(settingsText(control)))
        return error;
    const Result<qint16> port = control.SerialPortNum();
    if (!port.ok())
        return port.error();
    if (const OrvoError error = m_commOutput->setCommPort(port.value()))
        return error;
    if (const OrvoError error = m_commOutput->setPortOpen(true))
        return error;

    // The job as it stands now: events dispatched in the waits may change
    // the control's buffer, and a job must not change (or shrink) under
    // its own feet. Any length is written whole.
    const QByteArray job = control.jobToDeliver();
    m_total = job.size();
    emit progress(0, m_total);
    for (qsizetype i = 0; i < job.size(); ++i) {
        while (!m_canSend) {
            if (const OrvoError error = waitForCanSend())
                return error;
        }
        if (m_cancelled)
            return OrvoError::cancelled();
        if (const OrvoError error = m_commOutput->output(job.at(i)))
            return error;
    }
    if (m_cancelled)
        return OrvoError::cancelled();
    // Closing waits until every byte has left the port.
    if (const OrvoError error = m_commOutput->setPortOpen(false))
        return m_cancelled ? OrvoError::cancelled() : error;
    emit progress(m_total, m_total);
    return {};
}

OrvoError SerialChannel::waitForCanSend()
{
    // Events are dispatched only while the flag holds the job back. A line
    // that moves no byte for the stall deadline ends the wait.
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    bool stalled = false;
    OrvoError failure;
    connect(&stall, &QTimer::timeout, &loop, [&] {
        stalled = true;
        loop.quit();
    });
    connect(m_commOutput.get(), &SerialComponent::onComm, &loop, [&] {
        if (m_canSend)
            loop.quit();
    });
    connect(m_commOutput.get(), &SerialComponent::bytesSent, &stall, [&] { stall.start(m_options.canSendStallMs); });
    connect(m_commOutput.get(), &SerialComponent::lineFailed, &loop, [&](const OrvoError &error) {
        failure = error;
        loop.quit();
    });
    stall.start(m_options.canSendStallMs);
    m_wait = &loop;
    loop.exec();
    m_wait = nullptr;

    if (m_cancelled)
        return OrvoError::cancelled();
    if (failure.isError())
        return failure;
    if (stalled && !m_canSend) {
        return {OrvoError::DeviceTimeout,
                QStringLiteral("Device timeout: the serial port did not become ready to send within %1 ms")
                    .arg(m_options.canSendStallMs)};
    }
    return {};
}

void SerialChannel::cancel()
{
    if (!m_delivering)
        return;
    m_cancelled = true;
    m_commOutput->abort();
    if (m_wait)
        m_wait->quit();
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
}
