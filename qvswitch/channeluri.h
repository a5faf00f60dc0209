#pragma once

#include "orvoerror.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

class OrvoComm;

// The channel that a job goes out on, written as a short URI:
//   lpt:N                       the parallel port N, 1 to 4
//   com:N?baud=&parity=&bits=   the serial port N (1 to 99) or a device path
//   tcp://HOST[:PORT]           a raw TCP/IP printer, port 9100 by default
//   spooler:NAME                the print spooler's printer NAME, a raw job
//   file:PATH                   the file PATH, created or emptied (PATH as given)
// The scheme is matched without regard to case. Each scheme is one row of a
// table that turns the URI into the property lets that select the channel,
// so a new channel is a new row. Toolkit-free.
namespace ChannelUri {

struct Channel {
    // The control's properties, set in this order through its lets by name.
    QList<std::pair<QString, QVariant>> lets;
    // Panel fields typed in as a user would, by element name ("txtPort"):
    // for values the field holds but a property cannot take (a TCP port
    // above 32767).
    QList<std::pair<QString, QString>> fields;
    // Port names ("COM1") whose device the URI names directly.
    QHash<QString, QString> deviceOverrides;

    friend bool operator==(const Channel &, const Channel &) = default;
};

struct Parsed {
    std::optional<Channel> channel;
    // Why the text is not a channel, naming the valid forms; empty on success.
    QString problem;
};

Parsed parse(const QString &uri);

// The URI of a channel that parse() gave, in its one canonical form (scheme
// in lower case, numbers without leading zeros, the TCP port always
// written, an IPv6 host in brackets): parsing it gives the same channel.
// Empty for a channel that no URI gives.
QString format(const Channel &channel);

// The valid forms: the syntax ("lpt:N") and what it means.
struct Form {
    const char *syntax;
    const char *meaning;
};
QList<Form> forms();

// "lpt:N, com:N, ...": the forms on one line, for messages.
QString formList();

// Points the control at the channel through its lets. The lets of a parsed
// channel are always valid; an error here is a fault in the scheme table.
[[nodiscard]] OrvoError apply(const Channel &channel, OrvoComm &control);

} // namespace ChannelUri
