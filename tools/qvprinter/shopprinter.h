#pragma once

#include "faultplan.h"
#include "orvoerror.h"
#include "reportwriter.h"
#include "switchbank.h"
#include "virtualprinter.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class FileJobSource;
class PtyJobSource;
class QIODevice;
class QTextStream;
class TcpJobSource;

// A job as a shop's printer ended it, for whoever watches the printer (the
// live page): its summary (size, SHA-256, how it ended, the unread bytes,
// both copies of the switches, the settings) and the bytes kept of it.
struct EndedJob {
    JobSummary summary;
    // The job's first bytes, up to the printer's keptJobBytes(); empty when
    // it keeps none.
    QByteArray bytes;
    // Whether `bytes` is the whole job.
    bool whole = false;
};

// One printer of a shop: a virtual printer with its own stored switches (its
// own state file), its own reports and its own faults, and the source its
// jobs come from: a TCP port, the pty or a file. Its name is stable from
// run to run, "tcp-20000", "pty" or "file", and so is its state file's.
class ShopPrinter : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Tcp, Pty, File };

    // What the command line makes of one printer.
    struct Plan {
        Kind kind = Kind::Tcp;
        QString name;
        QHostAddress host = QHostAddress(QHostAddress::LocalHost);  // TCP
        quint16 port = 0;   // TCP; 0: any free port (a lone printer only)
        QString path;       // the pty's link, or the file ('-': standard input)
        QString statePath;  // empty: the switches are kept nowhere
        QString paperFolder;  // empty: no pictures
    };
    // How every printer of the shop serves.
    struct Serving {
        ReportWriter::Format format = ReportWriter::Format::Words;
        int idleMs = 10000;
        int quietMs = 500;
        bool once = false;
        qint64 maxJobBytes = VirtualPrinter::defaultMaxJobBytes;
        FaultPlan tcpFaults;
        FaultPlan ptyFaults;
        // Whether reports and messages name the printer: a shop of several.
        bool named = false;
    };

    // "tcp-20000", "pty", "file".
    static QString nameFor(Kind kind, quint16 port = 0);

    // Powers on with `stored` in non-volatile memory; reports go to
    // `reports`, messages to `messages`, shared with the other printers.
    ShopPrinter(const Plan &plan, const SwitchBank::Words &stored, const Serving &serving, QIODevice &reports,
                QTextStream &messages, QObject *parent = nullptr);
    ~ShopPrinter() override;

    // Listens, opens the pty, or opens the file and begins its job. A port
    // that cannot be bound is an error that names it.
    [[nodiscard]] OrvoError open();
    // Ends the job being read as stopped; no job comes after.
    void stop();

    const QString &name() const { return m_plan.name; }
    Kind kind() const { return m_plan.kind; }
    // The TCP port listened on, once open(); 0 for the pty and the file.
    quint16 port() const;
    // "tcp 127.0.0.1:20000", "pty /tmp/ttyQV318 (/dev/pts/3)", "file job.prn".
    QString address() const;
    const QString &statePath() const { return m_plan.statePath; }
    // The line whose faults apply, nothing for the file.
    std::optional<FaultPlan::Line> faultLine() const;
    // The object that reads the jobs (TcpJobSource, PtyJobSource or
    // FileJobSource), on this printer's thread.
    QObject *source() const;

    VirtualPrinter &printer() { return m_printer; }
    const VirtualPrinter &printer() const { return m_printer; }
    const SwitchBank &switches() const { return m_printer.switches(); }

    // Bytes of each job kept for jobEnded(), from its start; 0 (the
    // default): none, so that a shop of many printers keeps no jobs.
    void setKeptJobBytes(qint64 bytes) { m_keptJobBytes = qMax<qint64>(0, bytes); }
    qint64 keptJobBytes() const { return m_keptJobBytes; }

    // Whether its source has ended: the job of a file, the first job with
    // --once, stop(), or reports that can no longer be written.
    bool isFinished() const { return m_finished; }

signals:
    // A job began; `job` is its number at this printer.
    void jobBegan(int job);
    // A job ended and its report is out (or failed: see the messages).
    void jobEnded(const EndedJob &job);
    // A job changed the stored switches (Store Settings): `stored` is what
    // non-volatile memory, and the state file, now hold.
    void switchesChanged(const SwitchBank::Words &stored);
    // The faults in force changed.
    void faultsChanged(const QStringList &faults);
    // No more jobs will come.
    void finished();

private:
    // The printer's observer, which turns what it sees into the signals.
    class Watch : public JobObserver
    {
    public:
        explicit Watch(ShopPrinter &shop) : m_shop(shop) {}
        void jobBegan(const SwitchBank &switches) override;
        void jobBytes(QByteArrayView bytes) override;
        void jobEnded(const JobSummary &summary) override;
        void faultsInForce(const QStringList &faults) override;

    private:
        ShopPrinter &m_shop;
    };

    void sourceFinished();

    Plan m_plan;
    VirtualPrinter m_printer;
    Watch m_watch{*this};
    std::unique_ptr<TcpJobSource> m_tcp;
    std::unique_ptr<PtyJobSource> m_pty;
    std::unique_ptr<FileJobSource> m_file;
    qint64 m_keptJobBytes = 0;
    QByteArray m_kept;
    qint64 m_jobBytes = 0;
    SwitchBank::Words m_storedAtStart{};
    bool m_finished = false;
};
