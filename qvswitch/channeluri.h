#pragma once

#include <QList>
#include <QString>

#include <optional>

class OrvoComm;

// The channel that a job goes out on, written as a short URI:
//   lpt:N      the parallel port N, 1 to 4
//   file:PATH  the file PATH, created or emptied (PATH as given)
// The scheme is matched without regard to case. A new channel is one more
// row in the scheme table and one more case in apply(). Toolkit-free.
namespace ChannelUri {

struct Channel {
    // The control's protocol code (OC_DirectParallel, OC_File, ...).
    qint32 protocol = 0;
    // lpt: the port number 1 to 4.
    qint16 parallelPort = 0;
    // file: the output file.
    QString outputFile;

    friend bool operator==(const Channel &, const Channel &) = default;
};

struct Parsed {
    std::optional<Channel> channel;
    // Why the text is not a channel, naming the valid forms; empty on success.
    QString problem;
};

Parsed parse(const QString &uri);

// The valid forms: the syntax ("lpt:N") and what it means.
struct Form {
    const char *syntax;
    const char *meaning;
};
QList<Form> forms();

// "lpt:N, file:PATH": the forms on one line, for messages.
QString formList();

// Points the control at the channel: its protocol and that protocol's setting.
void apply(const Channel &channel, OrvoComm &control);

} // namespace ChannelUri
