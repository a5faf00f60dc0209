#pragma once

#include "orvoerror.h"
#include "protocoldecoder.h"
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
        PeerClosed,    // TCP: the sender closed the connection
        EndOfFile,     // file or standard input
        QuietGap,      // pty: nothing came for the quiet gap
        IdleTimeout,   // TCP: nothing came before the idle deadline
        ReadFailed,    // the connection or file failed; `detail` says how
        Interrupted,   // the program was asked to stop
        TooLarge,      // the job reached the size limit; `detail` gives it
    };
    Kind kind = PeerClosed;
    QString detail;

    // "the peer closed the connection", "no data for 10 s", ...
    QString describe() const;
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
    qint64 bytes = 0;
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
    // Writes the whole report of the job to `out`.
    [[nodiscard]] virtual OrvoError finish(const JobSummary &summary, QIODevice &out) = 0;
};
