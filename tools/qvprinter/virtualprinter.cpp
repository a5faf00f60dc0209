/*
 * Turns each job's bytes into a report, one job at a time. Between beginJob() and endJob(),
 * receive() gives what it takes to the hash, the observers and the decoder, in that order. The
 * decoder calls back into the sink methods at the end, which hand each event to the report writer
 * and, once a paper folder is set, to the paper printer. The switch events also change m_switches,
 * which lives on from job to job; m_persisted keeps the stored words as last loaded or saved, so
 * endJob() can tell whether to save.
 */
#include "virtualprinter.h"

#include "paperprinter.h"
#include "storedsettings.h"
#include "switchstatefile.h"

#include <QFileDevice>
#include <QTextStream>

// Divides as a double, so parts of a second are kept: 1500 gives "1.5 s" and 10000 gives "10 s".
QString JobEnding::duration(int ms)
{
    return QString::number(double(ms) / 1000.0) + QStringLiteral(" s");
}

// `detail` is used only by the kinds whose text has a %1. A new kind needs a case here and in
// name(): neither has a default, and running past the switch is undefined behaviour.
QString JobEnding::describe() const
{
    switch (kind) {
    case PeerClosed:
        return QStringLiteral("ended by the sender's close");
    case EndOfFile:
        return QStringLiteral("ended at the end of the file");
    case QuietGap:
        return QStringLiteral("ended after %1 without data").arg(detail);
    case IdleTimeout:
        return QStringLiteral("cut off after %1 without data").arg(detail);
    case PeerReset:
        return QStringLiteral("broken off: the sender reset the connection");
    case ReadFailed:
        return QStringLiteral("broken off: %1").arg(detail);
    case Interrupted:
        return QStringLiteral("broken off: the virtual printer was stopped");
    case TooLarge:
        return QStringLiteral("cut off at the job size limit of %1; the rest was not read").arg(detail);
    case PrinterReset:
        return QStringLiteral("reset by the printer (fault %1)").arg(detail);
    case PrinterClosed:
        return QStringLiteral("closed by the printer (fault %1)").arg(detail);
    case PrinterHungUp:
        return QStringLiteral("the printer hung up the line (fault %1)").arg(detail);
    case ClosedBothWays:
        return QStringLiteral("the connection had ended in order both ways before the printer read it all, "
                              "so no reset could tell the sender");
    }
    Q_UNREACHABLE();
}

QString JobEnding::name() const
{
    switch (kind) {
    case PeerClosed:
        return QStringLiteral("sender-closed");
    case PeerReset:
        return QStringLiteral("sender-reset");
    case EndOfFile:
        return QStringLiteral("end-of-file");
    case QuietGap:
        return QStringLiteral("quiet-gap");
    case IdleTimeout:
        return QStringLiteral("idle-timeout");
    case ReadFailed:
        return QStringLiteral("read-failed");
    case Interrupted:
        return QStringLiteral("stopped");
    case TooLarge:
        return QStringLiteral("too-large");
    case PrinterReset:
        return QStringLiteral("printer-reset");
    case PrinterClosed:
        return QStringLiteral("printer-closed");
    case PrinterHungUp:
        return QStringLiteral("printer-hung-up");
    case ClosedBothWays:
        return QStringLiteral("closed-both-ways");
    }
    Q_UNREACHABLE();
}

// m_switches and m_persisted start out equal, so a job that leaves the stored copy alone causes no
// save. `reportOut` and `messages` are kept by reference and must outlive the printer.
VirtualPrinter::VirtualPrinter(const SwitchBank::Words &stored, QString statePath, ReportWriter::Format format,
                               QIODevice &reportOut, QTextStream &messages)
    : m_switches(stored),
      m_persisted(stored),
      m_statePath(std::move(statePath)),
      m_writer(ReportWriter::create(format)),
      m_out(reportOut),
      m_messages(messages),
      m_decoder(*this)
{
}

// Defined here, where PaperPrinter is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
VirtualPrinter::~VirtualPrinter() = default;

// Belongs between jobs: a PaperPrinter made part way through one would get events and an endJob()
// without its beginJob().
void VirtualPrinter::setPaperFolder(const QString &folder)
{
    m_paper = std::make_unique<PaperPrinter>(folder);
}

void VirtualPrinter::setFaults(const QStringList &faults)
{
    m_faults = faults;
    for (JobObserver *observer : m_observers)
        observer->faultsInForce(m_faults);
}

void VirtualPrinter::setName(const QString &name, quint16 port)
{
    m_name = name;
    m_port = port;
}

void VirtualPrinter::beginJob(const QString &source)
{
    Q_ASSERT(!m_inJob);
    m_inJob = true;
    m_source = source;
    m_hash.reset();
    m_writer->begin();
    // m_jobCount goes up only in endJob(), so the job now starting has the next number, the same
    // one its summary will carry.
    if (m_paper)
        m_paper->beginJob(m_jobCount + 1, m_switches);
    for (JobObserver *observer : m_observers)
        observer->jobBegan(m_switches);
}

// With a limit of 100 and 90 bytes taken, a piece of 15 has its first 10 taken and the answer is
// false. A piece of exactly 10 is taken whole, and the answer is still false, since the limit is
// reached. The hash and the observers get the same cut piece as the decoder, so the SHA-256 leaves
// out what was refused.
bool VirtualPrinter::receive(QByteArrayView bytes)
{
    Q_ASSERT(m_inJob);
    const qint64 room = m_maxJobBytes - m_decoder.position();
    if (bytes.size() > room) {
        m_hash.addData(bytes.first(room));
        for (JobObserver *observer : m_observers)
            observer->jobBytes(bytes.first(room));
        m_decoder.feed(bytes.first(room));
        return false;
    }
    m_hash.addData(bytes);
    for (JobObserver *observer : m_observers)
        observer->jobBytes(bytes);
    m_decoder.feed(bytes);
    return m_decoder.position() < m_maxJobBytes;
}

JobEnding VirtualPrinter::tooLarge() const
{
    return {JobEnding::TooLarge, QStringLiteral("%1 bytes").arg(m_maxJobBytes)};
}

bool VirtualPrinter::endJob(const JobEnding &ending)
{
    Q_ASSERT(m_inJob);
    const qint64 bytes = m_decoder.position();
    // Comes before the switches are compared and the report is made, so that an event the decoder
    // still brings out at the end counts for this job.
    m_decoder.finish();
    m_inJob = false;
    const int job = ++m_jobCount;

    if (ending.isAbnormal())
        note(QStringLiteral("job %1 from %2: %3").arg(job).arg(m_source, ending.describe()));

    // Compared with the words last loaded or saved, not with a copy from the job's start: a job
    // that changes the stored copy and then changes it back saves nothing.
    if (!m_statePath.isEmpty() && m_switches.stored() != m_persisted) {
        const OrvoError error = SwitchStateFile::save(m_statePath, m_switches.stored());
        if (error) {
            // The write command did not reach non-volatile memory: what is
            // stored, and what the report shows, is what the file holds. The
            // working copy keeps the change for the next write command.
            tell(QStringLiteral("job %1: the stored switches are not saved: %2").arg(job).arg(error.toString()));
            m_switches.keepStored(m_persisted);
        } else {
            m_persisted = m_switches.stored();
        }
    }

    // Filled after the save, so that when it failed the report shows the stored copy that
    // keepStored() put back.
    JobSummary summary;
    summary.job = job;
    summary.printer = m_name;
    summary.port = m_port;
    summary.bytes = bytes;
    summary.sha256 = m_hash.result().toHex();
    summary.faults = m_faults;
    summary.source = m_source;
    summary.ending = ending;
    summary.working = m_switches.working();
    summary.stored = m_switches.stored();
    summary.settings = StoredSettings::read(m_switches.stored());
    // A paper error is told, but the report is still written and the return value does not change.
    if (m_paper) {
        OrvoError paperError;
        summary.paper = m_paper->endJob(paperError);
        if (paperError)
            tell(QStringLiteral("job %1: %2").arg(job).arg(paperError.toString()));
    }
    // A file may take the report into its buffer and fail only at the flush, so that is checked
    // too; for other devices the writer's own result decides.
    OrvoError reportError = m_writer->finish(summary, m_out);
    // Each report is out in full before the next job is taken.
    if (auto *file = qobject_cast<QFileDevice *>(&m_out); file && !reportError && !file->flush()) {
        reportError = {OrvoError::DeviceIoError,
                       QStringLiteral("Device I/O error: cannot write the report: %1").arg(file->errorString())};
    }
    m_writer->begin();  // let go of a large job's spools now
    // The report is out first: whoever reads both sees the same order.
    for (JobObserver *observer : m_observers)
        observer->jobEnded(summary);
    if (reportError) {
        m_reportFailed = true;
        tell(QStringLiteral("job %1: %2").arg(job).arg(reportError.toString()));
        return false;
    }
    return true;
}

void VirtualPrinter::tell(const OrvoError &error)
{
    tell(error.toString());
}

void VirtualPrinter::tell(const QString &message)
{
    m_hadErrors = true;
    note(message);
}

// Qt::endl flushes, so the message is out at once. A printer named tcp-20000 begins its lines with
// "qvprinter: tcp-20000: ".
void VirtualPrinter::note(const QString &message)
{
    m_messages << "qvprinter: ";
    if (!m_name.isEmpty())
        m_messages << m_name << ": ";
    m_messages << message << Qt::endl;
}

void VirtualPrinter::printerCommand(qint64 offset, qint32 code)
{
    m_writer->printerCommand(offset, code);
    if (m_paper)
        m_paper->sink().printerCommand(offset, code);
}

void VirtualPrinter::selfTest(qint64 offset)
{
    m_writer->selfTest(offset);
    if (m_paper)
        m_paper->sink().selfTest(offset);
}

void VirtualPrinter::switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask)
{
    if (op == SettingsCatalogue::SwitchOp::Set)
        m_switches.setBits(switchNumber, mask);
    else
        m_switches.clearBits(switchNumber, mask);
    m_writer->switchCommand(offset, op, switchNumber, mask);
    if (m_paper)
        m_paper->sink().switchCommand(offset, op, switchNumber, mask);
}

// The state file is not written here: endJob() saves at most once a job, however many write
// commands came.
void VirtualPrinter::writeSwitches(qint64 offset)
{
    m_switches.writeToStored();
    m_writer->writeSwitches(offset);
    if (m_paper)
        m_paper->sink().writeSwitches(offset);
}

void VirtualPrinter::escA(qint64 offset, unsigned char parameter)
{
    m_writer->escA(offset, parameter);
    if (m_paper)
        m_paper->sink().escA(offset, parameter);
}

void VirtualPrinter::text(qint64 offset, QByteArrayView bytes, bool continues)
{
    m_writer->text(offset, bytes, continues);
    if (m_paper)
        m_paper->sink().text(offset, bytes, continues);
}

void VirtualPrinter::unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues)
{
    m_writer->unknown(offset, bytes, why, continues);
    if (m_paper)
        m_paper->sink().unknown(offset, bytes, why, continues);
}
