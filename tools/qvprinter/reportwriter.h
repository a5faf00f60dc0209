#pragma once

#include "orvoerror.h"
#include "protocoldecoder.h"
#include "spool.h"
#include "storedsettings.h"
#include "switchbank.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QIODevice;

// How a job came to its end.
struct JobEnding {
    enum Kind {
        PeerClosed,    // TCP: the sender closed the connection in order
        PeerReset,     // TCP: the sender reset the connection
        EndOfFile,     // file or standard input
        QuietGap,      // pty: nothing came for the quiet gap
        IdleTimeout,   // TCP: nothing was read before the idle deadline
        ReadFailed,    // the connection or file failed; `detail` says how
        Interrupted,   // the program was asked to stop
        TooLarge,      // the job reached the size limit; `detail` gives it
        PrinterReset,  // a fault: the printer reset the connection; `detail` names the fault
        PrinterClosed, // a fault: the printer closed the connection; `detail` names the fault
        PrinterHungUp, // a fault: the printer hung up its line; `detail` names the fault
        // TCP: the connection had ended in order both ways (the printer had
        // ended its sending side, then the sender its own) while bytes were
        // still unread: they are lost, and no reset can tell the sender.
        ClosedBothWays,
    };
    Kind kind = PeerClosed;
    QString detail;
    // Bytes the system took from the sender (a TCP acknowledgement, a
    // completed write on the line) that the printer never read: lost.
    qint64 unread = 0;
    // TCP: how long the connection had brought no byte of the job when it
    // ended, from the system's own record; -1 where that is not known. A
    // sender that was told of the end this soon after its last bytes could
    // still see it before it closed.
    qint64 quietMs = -1;

    // "ended by the sender's close", "cut off after 10 s without data", ...
    QString describe() const;
    // A gap or deadline as the detail of an ending gives it: "0.5 s", "10 s".
    static QString duration(int ms);
    // The kind as one word for machines: "sender-closed", "printer-reset", ...
    QString name() const;
    // Whether the job ended in a way the sender did not choose.
    bool isAbnormal() const { return kind != PeerClosed && kind != EndOfFile && kind != QuietGap; }
};

// The pictures of a job's paper (qvprinter --paper).
struct PaperReport {
    bool enabled = false;
    QStringList files;
    int paperMm = 0;
    qint64 rows = 0;
    // Nothing printed, the paper limit reached, bytes without a character,
    // a picture that could not be written.
    QStringList notes;
};

// Everything the report says after the events.
struct JobSummary {
    int job = 0;
    // The printer of a shop that took the job ("tcp-20000") and its TCP
    // port; empty and 0 for a lone printer.
    QString printer;
    quint16 port = 0;
    qint64 bytes = 0;
    // SHA-256 of the bytes read, in lower-case hex.
    QByteArray sha256;
    // The faults in force (qvprinter --fault), as named on the command line.
    QStringList faults;
    QString source;
    JobEnding ending;
    SwitchBank::Words working{};
    SwitchBank::Words stored{};
    QList<StoredSettings::Reading> settings;
    PaperReport paper;
};

// Writes the report of each job as its events stream in. Reports can be of
// any size; the writer holds them in spools, never whole in memory.
class ReportWriter : public DecoderSink
{
public:
    enum class Format {
        Words,  // for people
        Json,   // one JSON object a line
    };
    static std::unique_ptr<ReportWriter> create(Format format);

    // A new job: the last job's report is forgotten.
    virtual void begin() = 0;
    // Writes the whole report of the job to `out`: the head, the events
    // spooled, the middle, the unknown bytes spooled, the tail.
    [[nodiscard]] OrvoError finish(const JobSummary &summary, QIODevice &out);

protected:
    // Ends the text or run of unknown bytes still growing, into its spool.
    virtual void closeRuns() = 0;
    // The report's parts around the two spools, in the writer's format.
    virtual QByteArray head(const JobSummary &summary) const = 0;
    virtual QByteArray middle(const JobSummary &summary) const = 0;
    virtual QByteArray tail(const JobSummary &summary) const = 0;

    Spool m_events;
    Spool m_unknown;
};
