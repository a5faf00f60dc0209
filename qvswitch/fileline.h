#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The lines of the utility's small text files (profiles, target lists).
namespace FileLine {

// One line of a file, without its '\n': the text, without a final '\r' (a
// file written with CR LF line ends) and, on the first line, without a
// UTF-8 byte order mark. Nothing when the line is not UTF-8 text.
std::optional<QString> decode(const QByteArray &line, bool firstLine);

// `text` as a message shows it: control characters as \xHH, and cut to
// its first 80 characters with "..." when longer.
QString shown(const QString &text);

} // namespace FileLine
