#include "codepage.h"

#include <iconv.h>

#include <cerrno>
#include <map>

namespace {

// The converters one thread has opened, closed when the thread ends (a
// worker thread that loads the package and ends leaves none open).
struct Converters {
    std::map<std::string, iconv_t> open;

    Converters() = default;
    Converters(const Converters &) = delete;
    Converters &operator=(const Converters &) = delete;
    ~Converters()
    {
        for (const auto &[name, cd] : open)
            iconv_close(cd);
    }
};

// One converter per code page and thread, opened on first use.
iconv_t converter(const std::string &codePage)
{
    thread_local Converters converters;
    auto &open = converters.open;
    auto found = open.find(codePage);
    if (found != open.end())
        return found->second;
    iconv_t cd = iconv_open(codePage.c_str(), "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1))
        open.emplace(codePage, cd);
    return cd;
}

// UTF-16 code units in the first `length` bytes of UTF-8 text.
size_t utf16Units(const std::string &utf8, size_t length)
{
    size_t units = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

// In place of the character the input stops at: the code page's "?",
// written at `written` (the buffer grows as needed), and the input moves
// past the character. False when the code page lacks "?" too.
bool replaced(iconv_t cd, char *&in, size_t &inLeft, std::string &bytes, size_t &written)
{
    char question[] = "?";
    for (;;) {
        char *q = question;
        size_t qLeft = 1;
        char *out = bytes.data() + written;
        size_t outLeft = bytes.size() - written;
        if (iconv(cd, &q, &qLeft, &out, &outLeft) != static_cast<size_t>(-1)) {
            written = bytes.size() - outLeft;
            break;
        }
        if (errno != E2BIG)
            return false;
        bytes.resize(bytes.size() * 2);
    }
    // One UTF-8 character: its lead byte tells its length (the text comes
    // from a JavaScript string, whole characters only).
    const unsigned char lead = static_cast<unsigned char>(*in);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = length < inLeft ? length : inLeft;
    in += length;
    inLeft -= length;
    return true;
}

} // namespace

Encoded encode(const std::string &utf8, const std::string &codePage, Lacking lacking)
{
    Encoded encoded;
    // A name iconv takes with options ("CP437//TRANSLIT") would change
    // what a missing character does: such names are no code page here.
    iconv_t cd = codePage.empty() || codePage.find('/') != std::string::npos
        ? reinterpret_cast<iconv_t>(-1) : converter(codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        encoded.outcome = Encoded::UnknownCodePage;
        return encoded;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // One byte a character in every code page a printer has; the buffer
    // grows for any other.
    encoded.bytes.resize(utf8.size() + 16);
    char *in = const_cast<char *>(utf8.data());
    size_t inLeft = utf8.size();
    size_t written = 0;
    // The input, then the converter's own end (a stateful encoding's reset).
    for (bool flushing = false;;) {
        char *out = encoded.bytes.data() + written;
        size_t outLeft = encoded.bytes.size() - written;
        const size_t done = flushing ? iconv(cd, nullptr, nullptr, &out, &outLeft)
                                     : iconv(cd, &in, &inLeft, &out, &outLeft);
        written = encoded.bytes.size() - outLeft;
        if (done == static_cast<size_t>(-1) && errno == E2BIG) {
            encoded.bytes.resize(encoded.bytes.size() * 2);
        } else if (done == static_cast<size_t>(-1) && errno == EILSEQ && !flushing
                   && lacking == Lacking::Replace && replaced(cd, in, inLeft, encoded.bytes, written)) {
            continue;
        } else if (done == static_cast<size_t>(-1)) {
            encoded.outcome = Encoded::Unencodable;
            encoded.index = utf16Units(utf8, static_cast<size_t>(in - utf8.data()));
            encoded.bytes.clear();
            return encoded;
        } else if (flushing) {
            break;
        } else {
            flushing = true;
        }
    }
    encoded.bytes.resize(written);
    return encoded;
}
