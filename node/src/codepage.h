// Text to a code page's bytes, through the C library's iconv: the code
// pages of receipt printers (cp437, cp850, cp858, cp1252, ...) are all
// there under their usual names.
#pragma once

#include <cstddef>
#include <string>

struct Encoded {
    enum Outcome { Done, UnknownCodePage, Unencodable } outcome = Done;
    std::string bytes;
    // Unencodable: where the first character the code page lacks starts, in
    // UTF-16 code units of the text (a JavaScript string's index).
    size_t index = 0;
};

// What a character the code page lacks does: refuses the whole text, or
// becomes the code page's "?".
enum class Lacking { Refuse, Replace };

// `utf8` in `codePage`, whole or not at all (with Replace, whole unless the
// code page lacks "?" as well).
Encoded encode(const std::string &utf8, const std::string &codePage, Lacking lacking);
