#include "protocoltexts.h"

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
    static const QStringList entries{"1200", "2400", "9600", "14400", "19200", "38400"};
    return entries;
}

const QStringList &dataBitsEntries()
{
    static const QStringList entries{"8", "7"};
    return entries;
}

const QStringList &parityEntries()
{
    static const QStringList entries{"None", "Odd", "Even"};
    return entries;
}

} // namespace ProtocolTexts
