#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How the virtual printer misbehaves on purpose (qvprinter --fault), so that
// a sender's error handling can be tried without a broken printer. The
// command line is parsed once into this plan; the TCP and pty sources
// consult it and nothing else.
struct FaultPlan {
    // Where jobs come from, for the faults that fit only one source.
    enum class Line { Tcp, Pty };

    // What the printer does once it has read `cutAfter` bytes of a job.
    enum class Cut {
        None,
        StopReading,  // reads nothing more; the connection stays open
        Reset,        // TCP: closes with a reset (SO_LINGER {1, 0})
        Close,        // TCP: closes plainly; unread bytes make it a reset
        HangUp,       // pty: closes the line, so the sender's writes fail
    };

    // TCP
    bool noAccept = false;
    int acceptDelayMs = 0;       // 0: accepts at once
    bool halfClose = false;      // shutdown(SHUT_WR) right after accepting
    qint64 readRate = 0;         // bytes a second; 0: reads as fast as they come
    int receiveBuffer = 0;       // SO_RCVBUF of each connection; 0: the system's own, autotuned
    bool resetAtSenderEnd = false;  // reset-after=all
    // TCP and pty
    Cut cut = Cut::None;
    qint64 cutAfter = 0;
    // The fault that cuts a job (or resets at the sender's end), as the
    // report names it: "reset-after=50000".
    QString cutName;
    // pty
    bool lineHeld = false;       // cts-off

    // The faults as the report names them, in the order given:
    // "half-close", "reset-after=50000".
    QStringList names;

    bool isEmpty() const { return names.isEmpty(); }
    // Bytes of a job the printer reads at most; -1: no limit.
    qint64 readLimit() const { return cut == Cut::None ? -1 : cutAfter; }

    // The line a fault is made for, from its name ("reset-after=50000");
    // nothing for a name that is no fault.
    static std::optional<Line> lineOf(const QString &fault);

    struct Parsed;
    // `faults` are the values of every --fault, as given.
    static Parsed parse(const QStringList &faults, Line line);
    // The faults for the program's help, one a line.
    static QString help();

    // A fault of the zoo as a control offers it: its name, the form of its
    // value ("BYTES", "MS", empty for none) and what it does.
    struct Choice {
        QString name;
        QString valueForm;
        QString help;
    };
    // The faults a source of `line` can serve, in the help's order.
    static QList<Choice> choices(Line line);
};

// A source whose faults can be changed while it serves (the live page's
// controls). A job being read keeps the plan it started with; the new plan
// applies from the next connection, or the next job of a line, on.
class FaultControl
{
public:
    virtual ~FaultControl() = default;
    virtual void setNextFaults(const FaultPlan &plan) = 0;
};

struct FaultPlan::Parsed {
    FaultPlan plan;
    // Why the faults cannot be served; empty when they can.
    QString problem;
};
