#include "commandsession.h"

#include "channeluri.h"
#include "descriptordevice.h"
#include "fleetcommand.h"
#include "hexdump.h"
#include "interruptwatch.h"
#include "lastingfile.h"
#include "switchutility.h"

#include <QElapsedTimer>

#include <unistd.h>

namespace CommandLine {
namespace {

// Jobs that take longer than this show a progress line on a terminal.
constexpr qint64 kProgressAfterMs = 1000;

bool isTerminal(QTextStream &stream)
{
    const auto *device = qobject_cast<DescriptorDevice *>(stream.device());
    return device && ::isatty(device->descriptor());
}

// "sent 40960 of 102400 bytes (40%)" on a terminal, for jobs that take more
// than a second; nothing when standard error is not a terminal.
class ProgressLine
{
public:
    explicit ProgressLine(QTextStream &err) : m_err(err)
    {
        m_terminal = isTerminal(err);
        m_clock.start();
    }

    void show(qint64 done, qint64 total)
    {
        if (!m_terminal || m_clock.elapsed() < kProgressAfterMs || total <= 0)
            return;
        const int percent = int(done * 100 / total);
        if (percent == m_lastPercent)
            return;
        m_lastPercent = percent;
        m_err << "\r" << kProgram << ": sent " << done << " of " << total << " bytes (" << percent << "%)";
        m_err.flush();
    }

    void finish()
    {
        if (m_lastPercent >= 0) {
            m_err << '\n';
            m_err.flush();
        }
    }

private:
    QTextStream &m_err;
    bool m_terminal = false;
    QElapsedTimer m_clock;
    int m_lastPercent = -1;
};

} // namespace

int Session::usageError(const QString &message)
{
    err << kProgram << QLatin1Char(' ') << cmd.name << ": " << message << '\n'
        << "Try '" << kProgram << ' ' << cmd.name << " --help' for more information.\n";
    err.flush();
    return UsageError;
}

int Session::failure(const OrvoError &error)
{
    err << kProgram << ": " << error.toString() << '\n';
    err.flush();
    return Failed;
}

OrvoComm &Session::control()
{
    if (!m_control) {
        const QHash<QString, QString> overrides =
            invocation.channel ? invocation.channel->deviceOverrides : QHash<QString, QString>();
        m_control = std::make_unique<OrvoComm>(environment.services(overrides));
        m_restoreError = SwitchUtility::restoreSavedWindow(*m_control);
        if (invocation.channel) {
            const OrvoError error = ChannelUri::apply(*invocation.channel, *m_control);
            Q_ASSERT_X(!error, "ChannelUri::apply", "a parsed channel's lets are valid");
            Q_UNUSED(error);
        }
    }
    return *m_control;
}

int Session::finish()
{
    if (control(); m_restoreError)
        return failure(m_restoreError);
    OrvoComm &c = control();
    if (invocation.dryRun) {
        // Line by line: a job of any size is shown without a copy of it
        // as text. A failing write stops the dump; run() reports it.
        out.flush();
        writeHexDump(c.printJob(),
                     [this](QByteArrayView text) { return outDevice.write(text.data(), text.size()) == text.size(); });
        return Delivered;
    }
    if (invocation.fleet) {
        FleetCommand::Options options = invocation.fleetOptions;
        options.terminal = isTerminal(err);
        options.services = environment.services;
        return FleetCommand::run(invocation.targets, c.printJob(), options, out, err);
    }

    ProgressLine progress(err);
    qint64 handedOver = 0;
    qint64 total = c.jobToDeliver().size();
    QObject::connect(&c, &OrvoComm::deliveryProgress, &c, [&](qint64 done, qint64 all) {
        progress.show(done, all);
        handedOver = done;
        total = all;
    });
    // Ctrl-C cancels the job at a safe point, and the user learns how
    // far it got: the printer may hold part of it.
    InterruptWatch interrupts;
    bool interrupted = false;
    QObject::connect(&interrupts, &InterruptWatch::interrupted, &c, [&] {
        interrupted = true;
        c.cancelDelivery();
    });

    // However the print went, the delivery's own result tells whether
    // the printer has the job (a failure the control showed as its
    // message included: the exit status must say it too).
    (void)c.OrvoComm_Print();
    // The channels' own deadlines, within the control's last resort.
    const OrvoError ended = c.waitForDeliveryEnd();
    progress.finish();
    if (!ended)
        return Delivered;
    if (interrupted && ended.number() == OrvoError::UserInterrupt) {
        err << kProgram << ": interrupted: the job was cancelled after " << handedOver << " of " << total
            << " bytes had gone out; the printer may hold part of it\n";
        err.flush();
        return Interrupted;
    }
    // A data file shortened under the job is the cause, whatever the
    // channel made of the bytes that went missing.
    return failure(LastingFile::shortened().value_or(ended));
}

} // namespace CommandLine
