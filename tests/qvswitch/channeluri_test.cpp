// Channel URIs: each scheme turned into the lets that select its channel, and
// everything else refused with the valid forms named.
#include "channeluri.h"
#include "enumerations.h"
#include "orvocomm.h"
#include "printersource.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Lets = QList<std::pair<QString, QVariant>>;

// Makes one expected let: the name of a property of the control and the value it is to be given.
std::pair<QString, QVariant> let(const char *name, QVariant value)
{
    return {QLatin1String(name), std::move(value)};
}

TEST(ChannelUri, EachSchemeGivesTheLetsThatSelectItsChannel)
{
    const struct {
        const char *uri;
        // Compared as a list, so the order counts: Protocol first, then the port or address, then
        // the line settings in the order in which the URI gives them.
        Lets lets;
        // Values for a text field of the control's panel and not for a property. In these cases it
        // is the TCP port, which is filled in as 9100 when the URI names none.
        QList<std::pair<QString, QString>> fields;
        // Port name to device path. A com: URI with a path has no port number, so it takes number
        // 1 and maps COM1 to that path for this channel.
        QHash<QString, QString> devices;
    } cases[] = {
        {"lpt:1", {let("Protocol", OC_DirectParallel), let("ParallelPortNum", qint16(1))}, {}, {}},
        {"LPT:4", {let("Protocol", OC_DirectParallel), let("ParallelPortNum", qint16(4))}, {}, {}},
        {"file:/tmp/out.prn", {let("Protocol", OC_File), let("OutputFile", QStringLiteral("/tmp/out.prn"))}, {}, {}},
        // Everything after the first colon is the path, unchanged.
        {"FILE:a:b c", {let("Protocol", OC_File), let("OutputFile", QStringLiteral("a:b c"))}, {}, {}},
        {"com:3", {let("Protocol", OC_DirectSerial), let("SerialPortNum", qint16(3))}, {}, {}},
        {"com:2?baud=19200&parity=even&bits=7",
         {let("Protocol", OC_DirectSerial), let("SerialPortNum", qint16(2)), let("BaudRate", OC_19200),
          let("Parity", OC_PARITY_EVEN), let("DataBits", OC_DATABITS_7)},
         {}, {}},
        {"com:/dev/ttyUSB0?bits=8",
         {let("Protocol", OC_DirectSerial), let("SerialPortNum", qint16(1)), let("DataBits", OC_DATABITS_8)},
         {}, {{u"COM1"_s, u"/dev/ttyUSB0"_s}}},
        {"tcp://192.0.2.7", {let("Protocol", OC_TCPIP), let("PrinterIP", QStringLiteral("192.0.2.7"))},
         {{u"txtPort"_s, u"9100"_s}}, {}},
        // Above the 16-bit property's range: the port field holds it.
        {"tcp://printer.local:40000/", {let("Protocol", OC_TCPIP), let("PrinterIP", QStringLiteral("printer.local"))},
         {{u"txtPort"_s, u"40000"_s}}, {}},
        {"tcp://[::1]:9101", {let("Protocol", OC_TCPIP), let("PrinterIP", QStringLiteral("::1"))},
         {{u"txtPort"_s, u"9101"_s}}, {}},
        {"spooler:Receipt", {let("Protocol", OC_Spooler), let("SpoolPrinter", QStringLiteral("Receipt"))}, {}, {}},
        // The name as given: the spooler decides whether it knows it.
        {"Spooler:Front Desk:2", {let("Protocol", OC_Spooler), let("SpoolPrinter", QStringLiteral("Front Desk:2"))}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        const ChannelUri::Parsed parsed = ChannelUri::parse(QLatin1String(c.uri));
        // Fatal because the checks below dereference the channel; the parser's own message then
        // says why there is none.
        ASSERT_TRUE(parsed.channel.has_value()) << parsed.problem.toStdString();
        // A result holds either a channel or a problem. The refusal test below checks the other
        // half.
        EXPECT_TRUE(parsed.problem.isEmpty());
        EXPECT_EQ(parsed.channel->lets, c.lets);
        EXPECT_EQ(parsed.channel->fields, c.fields);
        EXPECT_EQ(parsed.channel->deviceOverrides, c.devices);
    }
}

TEST(ChannelUri, AppliedLetsPointTheControlAtTheChannel)
{
    // One control takes all three URIs in turn, so each must fully replace the protocol that the
    // one before it chose.
    OrvoComm control(std::make_shared<FixedPrinterSource>());
    // A fatal assertion leaves just the function it stands in, here the lambda, which must return
    // void for it to compile. The test itself goes on with its checks after such a failure.
    const auto apply = [&](const char *uri) {
        const ChannelUri::Parsed parsed = ChannelUri::parse(QLatin1String(uri));
        ASSERT_TRUE(parsed.channel.has_value());
        ASSERT_FALSE(ChannelUri::apply(*parsed.channel, control).isError());
    };
    apply("com:5?baud=38400&parity=odd");
    EXPECT_EQ(control.Protocol(), OC_DirectSerial);
    EXPECT_EQ(control.SerialPortNum().value(), 5);
    EXPECT_EQ(control.BaudRate(), OC_38400);
    EXPECT_EQ(control.Parity(), OC_PARITY_ODD);
    // The URI names no bits, and parse() makes no let for a setting that is left out. Eight is
    // what the control reports without one.
    EXPECT_EQ(control.DataBits(), OC_DATABITS_8);
    apply("tcp://10.0.0.9:40000");
    EXPECT_EQ(control.Protocol(), OC_TCPIP);
    EXPECT_EQ(control.PrinterIP(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(control.panel().tcpPortText, QStringLiteral("40000"));
    apply("lpt:2");
    EXPECT_EQ(control.Protocol(), OC_DirectParallel);
    EXPECT_EQ(control.ParallelPortNum(), 2);
}

TEST(ChannelUri, ASpoolerNameSelectsThatPrinterOrIsKeptAsTheOneAskedFor)
{
    OrvoComm control(std::make_shared<FixedPrinterSource>(QStringList{u"Kitchen"_s, u"Bar"_s}));
    control.setShowSpooler(true);
    const auto apply = [&](const char *uri) {
        const ChannelUri::Parsed parsed = ChannelUri::parse(QLatin1String(uri));
        ASSERT_TRUE(parsed.channel.has_value());
        ASSERT_FALSE(ChannelUri::apply(*parsed.channel, control).isError());
    };
    apply("spooler:Bar");
    EXPECT_EQ(control.Protocol(), OC_Spooler);
    EXPECT_EQ(control.SpoolPrinter(), QStringLiteral("Bar"));
    // The kept name is empty when the printer was found, so it can be used to tell a match from a
    // miss.
    EXPECT_EQ(control.unmatchedSpoolPrinter(), QString());
    // Never a silent stand-in: no entry is selected, and the name is kept
    // for the channel's error.
    apply("spooler:Cellar");
    EXPECT_EQ(control.SpoolPrinter(), QString());
    EXPECT_EQ(control.unmatchedSpoolPrinter(), QStringLiteral("Cellar"));
}

TEST(ChannelUri, RefusesAnythingElseNamingTheValidForms)
{
    // The cases sit just outside what is valid: ports 0 and 5 for lpt, 0 and 100 for com, 0 and
    // 65536 for tcp. Numbers must be plain digits, since strtol() would read 1 from "+1", " 1" and
    // "1x" alike. A colon with no port after it is an error and does not mean the default 9100.
    const struct {
        const char *uri;
        // A part of the message, so the words around it may change without touching this table.
        const char *mentions;
    } cases[] = {
        {"lpt:0", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:5", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:+1", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt: 1", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:1x", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"file:", "file:PATH"},
        {"com:", "com:N (N from 1 to 99)"},
        {"com:0", "com:N (N from 1 to 99)"},
        {"com:100", "com:N (N from 1 to 99)"},
        {"com:ttyUSB0", "com:/dev/PATH"},
        {"com:1?baud=9601", "invalid baud '9601'"},
        {"com:1?parity=mark", "valid values are none, odd, even"},
        {"com:1?bits=9", "invalid bits '9'"},
        {"com:1?speed=9600", "unknown setting 'speed'"},
        {"com:1?baud=9600&baud=1200", "'baud' is given twice"},
        {"tcp:192.0.2.1", "tcp://HOST or tcp://HOST:PORT"},
        {"tcp://", "tcp://HOST"},
        {"tcp://host:0", "PORT 1 to 65535"},
        {"tcp://host:65536", "PORT 1 to 65535"},
        {"tcp://host:", "PORT 1 to 65535"},
        {"tcp://host:91x", "PORT 1 to 65535"},
        {"tcp://a b:9100", "tcp://HOST"},
        {"tcp://[::1", "tcp://HOST"},
        {"spooler:", "no printer name in 'spooler:'"},
        {"printer:Receipt", "valid channels: lpt:N, com:N, tcp://HOST[:PORT], spooler:NAME, file:PATH"},
        {"lpt1", "valid channels: lpt:N"},
        {"/tmp/out.prn", "valid channels: lpt:N"},
        {":1", "valid channels: lpt:N"},
        {"", "valid channels: lpt:N"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        const ChannelUri::Parsed parsed = ChannelUri::parse(QLatin1String(c.uri));
        // There is no half-parsed channel to apply: one bad setting, such as baud=9601, refuses
        // the whole URI.
        EXPECT_FALSE(parsed.channel.has_value());
        EXPECT_TRUE(parsed.problem.contains(QLatin1String(c.mentions))) << parsed.problem.toStdString();
    }
}

} // namespace

TEST(ChannelUri, AParsedChannelPrintsAsItsCanonicalUri)
{
    // Printing settles what parsing lets vary. Schemes become lower case, leading zeros go (040000
    // becomes 40000), the empty setting in "&&" and the slash after the port are dropped, and the
    // default TCP port is written out. The order of the line settings stays as given, and an IPv6
    // address keeps its brackets.
    const struct {
        const char *uri;
        const char *canonical;
    } cases[] = {
        {"LPT:04", "lpt:4"},
        {"com:007?bits=7&&baud=1200", "com:7?bits=7&baud=1200"},
        {"com:/dev/ttyUSB0?parity=odd", "com:/dev/ttyUSB0?parity=odd"},
        {"tcp://printer.local", "tcp://printer.local:9100"},
        {"TCP://printer.local:040000/", "tcp://printer.local:40000"},
        {"tcp://[fd00::50]", "tcp://[fd00::50]:9100"},
        // A host that ends in "]" needs no brackets: the port's colon is the last one.
        {"tcp://a:b]:1", "tcp://a:b]:1"},
        {"tcp://[[x]:2", "tcp://[[x]:2"},
        {"Spooler:Front Desk:2", "spooler:Front Desk:2"},
        {"file:a:b c", "file:a:b c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        const ChannelUri::Parsed parsed = ChannelUri::parse(QLatin1String(c.uri));
        ASSERT_TRUE(parsed.channel.has_value()) << parsed.problem.toStdString();
        const QString canonical = ChannelUri::format(*parsed.channel);
        EXPECT_EQ(canonical.toStdString(), c.canonical);
        // Reading the printed form again must give an equal channel, so nothing that parse() took
        // from the URI is lost in format().
        const ChannelUri::Parsed again = ChannelUri::parse(canonical);
        ASSERT_TRUE(again.channel.has_value());
        EXPECT_EQ(*again.channel, *parsed.channel);
    }
    // A channel with no lets names no protocol, so there is no scheme to print and the result is
    // empty text.
    EXPECT_TRUE(ChannelUri::format(ChannelUri::Channel{}).isEmpty());
}
