/*
 * Maps protocol codes to selector texts and back through one table, so both directions agree, and
 * hands out the three fixed serial lists.
 */
#include "protocoltexts.h"

using namespace Qt::StringLiterals;

namespace ProtocolTexts {
namespace {
// Indexed by protocol code; the selector's Click and Validate handlers compare
// in this order too.
const char *const kProtocolTexts[protocolCount] = {
    "Direct Parallel", "Direct Serial", "TCP/IP", "Windows Spooler", "Print To File",
};
} // namespace

bool isKnownProtocol(qint32 code) { return code >= 0 && code < protocolCount; }

QString protocolText(qint32 code)
{
    // The range check guards the array index; an unknown code such as 5 or -1 gives a null
    // QString.
    return isKnownProtocol(code) ? QString::fromLatin1(kProtocolTexts[code]) : QString();
}

std::optional<qint32> protocolFromText(const QString &text)
{
    for (qint32 code = 0; code < protocolCount; ++code) {
        if (text == QLatin1String(kProtocolTexts[code]))
            return code;
    }
    return std::nullopt;
}

const QStringList &baudEntries()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // while the program runs.
    static const QStringList entries{u"1200"_s, u"2400"_s, u"9600"_s,
                                     u"14400"_s, u"19200"_s, u"38400"_s};
    return entries;
}

const QStringList &dataBitsEntries()
{
    static const QStringList entries{u"8"_s, u"7"_s};
    return entries;
}

const QStringList &parityEntries()
{
    static const QStringList entries{u"None"_s, u"Odd"_s, u"Even"_s};
    return entries;
}

} // namespace ProtocolTexts
