#pragma once

#include "commandgrammar.h"
#include "commandline.h"
#include "orvocomm.h"
#include "orvoerror.h"

#include <QIODevice>
#include <QTextStream>

#include <memory>

namespace CommandLine {

// One invocation of a subcommand: its arguments, its streams and, once
// needed, the control that it sends through.
class Session
{
public:
    Session(const Subcommand &command, Invocation given, QTextStream &outText,
            QIODevice &outBytes, QTextStream &errText, const Environment &environmentGiven)
        : cmd(command), invocation(std::move(given)), out(outText), outDevice(outBytes), err(errText),
          environment(environmentGiven)
    {
    }

    int usageError(const QString &message);
    int failure(const OrvoError &error);

    // The control as the utility hosts it, restored from its saved window and
    // pointed at the chosen channel. Made only once the arguments are known
    // to be good. A saved window that cannot be restored stops finish().
    OrvoComm &control();

    // The job composed in the control: shown on a dry run, else printed and
    // waited for until the delivery has ended, however it ends.
    int finish();

    const Subcommand &cmd;
    const Invocation invocation;
    QTextStream &out;
    QIODevice &outDevice; // under `out`, for bytes
    QTextStream &err;
    const Environment &environment;

private:
    std::unique_ptr<OrvoComm> m_control;
    OrvoError m_restoreError;
};

} // namespace CommandLine
