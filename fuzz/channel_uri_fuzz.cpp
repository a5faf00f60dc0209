// The channel URI parser. The input is the URI as UTF-8 text. What must hold:
// - a URI that parses prints back (ChannelUri::format) to a URI that parses
//   to the same channel, and that canonical form prints back to itself;
// - the lets of a parsed channel all succeed on a control and select the
//   channel's protocol;
// - a URI that does not parse is refused with a problem that quotes it.
#include "fuzztarget.h"

#include "channeluri.h"
#include "printersource.h"

FUZZ_TARGET(channel_uri)
{
    const QString uri = QString::fromUtf8(Fuzz::bytes(data, size));
    const ChannelUri::Parsed parsed = ChannelUri::parse(uri);
    if (!parsed.channel) {
        if (parsed.problem.isEmpty() || !parsed.problem.contains(uri))
            Fuzz::fail("a URI that is refused is quoted in the problem", uri + QStringLiteral(" -> ") + parsed.problem);
        return 0;
    }
    if (!parsed.problem.isEmpty())
        Fuzz::fail("a URI that parses has no problem", uri + QStringLiteral(" -> ") + parsed.problem);

    const QString canonical = ChannelUri::format(*parsed.channel);
    if (canonical.isEmpty())
        Fuzz::fail("a parsed channel has a URI", uri);
    const ChannelUri::Parsed again = ChannelUri::parse(canonical);
    if (!again.channel)
        Fuzz::fail("the printed URI parses", uri + QStringLiteral(" -> ") + canonical + QStringLiteral(": ") + again.problem);
    if (!(*again.channel == *parsed.channel))
        Fuzz::fail("the printed URI gives the same channel", uri + QStringLiteral(" -> ") + canonical);
    if (ChannelUri::format(*again.channel) != canonical)
        Fuzz::fail("the canonical URI prints back to itself", uri + QStringLiteral(" -> ") + canonical);

    OrvoComm control(std::make_shared<FixedPrinterSource>(QStringList{QStringLiteral("Receipt")}));
    if (const OrvoError error = ChannelUri::apply(*parsed.channel, control))
        Fuzz::fail("a parsed channel's lets succeed", uri + QStringLiteral(": ") + error.toString());
    if (control.Protocol() != parsed.channel->lets.first().second.toInt())
        Fuzz::fail("a parsed channel selects its protocol", uri);
    return 0;
}
