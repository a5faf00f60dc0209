#pragma once

#include "orvoerror.h"
#include "protocoldecoder.h"
#include "reportwriter.h"
#include "switchbank.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class PaperPrinter;
class QIODevice;
class QTextStream;

// Watches a printer's jobs as they come and go (a shop's printer, for the
// live page): the switches each job starts with, every byte taken, each
// job's summary once its report is out, and the faults in force. Called on
// the printer's own thread, in the middle of its work: an observer takes
// what it needs and returns at once.
class JobObserver
{
public:
    virtual ~JobObserver() = default;
    virtual void jobBegan(const SwitchBank &switches) = 0;
    virtual void jobBytes(QByteArrayView bytes) = 0;
    virtual void jobEnded(const JobSummary &summary) = 0;
    virtual void faultsInForce(const QStringList &faults) = 0;
};

// The virtual printer: decodes each job as its bytes arrive, keeps the memory
// switches as the printer does, stores them in its state file when a job has
// changed the stored copy, and writes a report after each job.
//
// Jobs come one at a time: beginJob(), any number of receive(), endJob().
class VirtualPrinter : private DecoderSink
{
public:
    // Power-on with `stored` in non-volatile memory; `statePath` is where the
    // stored copy is kept (empty: nowhere, for decoding alone). Reports go to
    // `reportOut`; errors and jobs that ended abnormally are told on `messages`.
    VirtualPrinter(const SwitchBank::Words &stored, QString statePath, ReportWriter::Format format,
                   QIODevice &reportOut, QTextStream &messages);
    ~VirtualPrinter() override;

    // `source` names where the job comes from: "tcp 127.0.0.1:40112".
    void beginJob(const QString &source);
    // Takes the next bytes, up to the job size limit. Returns false when the
    // job has reached it: the source then stops reading and ends the job
    // with tooLarge(). An endless sender cannot fill the disk with a report.
    [[nodiscard]] bool receive(QByteArrayView bytes);
    JobEnding tooLarge() const;

    // Renders every job from now on to PNG files in `folder`, which must exist
    // (qvprinter --paper); the report names them.
    void setPaperFolder(const QString &folder);

    // The faults in force, named in every report (qvprinter --fault).
    void setFaults(const QStringList &faults);
    const QStringList &faults() const { return m_faults; }
    // Observers are told in the order added; each must outlive the
    // printer's jobs or be removed first.
    void addObserver(JobObserver *observer) { m_observers.append(observer); }
    void removeObserver(JobObserver *observer) { m_observers.removeAll(observer); }

    // One printer of several (a shop): `name` ("tcp-20000") heads its words
    // reports and its messages, and its JSON reports name it and `port` (a
    // TCP printer's; 0 for none). A lone printer has no name, and its
    // reports and messages are as they have always been.
    void setName(const QString &name, quint16 port);
    const QString &name() const { return m_name; }

    void setMaxJobBytes(qint64 bytes) { m_maxJobBytes = bytes; }
    qint64 maxJobBytes() const { return m_maxJobBytes; }
    static constexpr qint64 defaultMaxJobBytes = 256LL * 1024 * 1024;
    // Ends the job: stores the switches if the job changed the stored copy,
    // then writes the report. A failure to store is told on the messages, the
    // stored copy stays what the state file holds (so the report shows that),
    // and the next write command tries again; the report is written all the
    // same. Returns false when the report could not be written: then
    // nobody can see the jobs any more and the printer should stop.
    [[nodiscard]] bool endJob(const JobEnding &ending);

    // Tells `error` on the messages and remembers that something failed.
    void tell(const OrvoError &error);
    void tell(const QString &message);
    // Tells what happened, without counting it as an error: a job that its
    // sender left unfinished is the sender's fault, not the printer's.
    void note(const QString &message);
    // Whether any error was told.
    bool hadErrors() const { return m_hadErrors; }
    // Whether a report could not be written: nobody can see the jobs now.
    bool reportFailed() const { return m_reportFailed; }

    bool inJob() const { return m_inJob; }
    // Jobs ended so far.
    int jobCount() const { return m_jobCount; }
    const SwitchBank &switches() const { return m_switches; }

private:
    void printerCommand(qint64 offset, qint32 code) override;
    void selfTest(qint64 offset) override;
    void switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask) override;
    void writeSwitches(qint64 offset) override;
    void escA(qint64 offset, unsigned char parameter) override;
    void text(qint64 offset, QByteArrayView bytes, bool continues) override;
    void unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues) override;

    SwitchBank m_switches;
    SwitchBank::Words m_persisted;
    QString m_statePath;
    std::unique_ptr<ReportWriter> m_writer;
    QIODevice &m_out;
    QTextStream &m_messages;
    bool m_hadErrors = false;
    bool m_reportFailed = false;
    QString m_name;
    quint16 m_port = 0;
    ProtocolDecoder m_decoder;
    QString m_source;
    bool m_inJob = false;
    qint64 m_maxJobBytes = defaultMaxJobBytes;
    int m_jobCount = 0;
    // Of the bytes taken, so that a report tells whether they are the bytes sent.
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    QStringList m_faults;
    std::unique_ptr<PaperPrinter> m_paper;
    QList<JobObserver *> m_observers;
};
