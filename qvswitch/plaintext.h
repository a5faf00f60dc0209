#pragma once

#include <QString>

#include <optional>

// Small pieces of text that the command line and profiles read and show.
namespace PlainText {

// Digits only, no sign or blanks, at most nine: an entry's index or a
// command code. Nothing for any other text.
std::optional<int> digits(const QString &text);

// `text` between double quotes, as entries are shown.
QString quoted(const QString &text);

} // namespace PlainText
