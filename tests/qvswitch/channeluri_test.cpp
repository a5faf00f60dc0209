// Channel URIs: the two channels there are, and everything else refused with
// the valid forms named.
#include "channeluri.h"
#include "enumerations.h"

#include <gtest/gtest.h>

namespace {

TEST(ChannelUri, ParsesParallelPortsAndFiles)
{
    const struct {
        const char *uri;
        qint32 protocol;
        qint16 port;
        const char *file;
    } cases[] = {
        {"lpt:1", OC_DirectParallel, 1, ""},
        {"lpt:4", OC_DirectParallel, 4, ""},
        {"LPT:2", OC_DirectParallel, 2, ""},
        {"file:/tmp/out.prn", OC_File, 0, "/tmp/out.prn"},
        {"FILE:relative/out.prn", OC_File, 0, "relative/out.prn"},
        // Everything after the first colon is the path, unchanged.
        {"file:a:b c", OC_File, 0, "a:b c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        const ChannelUri::Parsed parsed = ChannelUri::parse(QLatin1String(c.uri));
        ASSERT_TRUE(parsed.channel.has_value()) << parsed.problem.toStdString();
        EXPECT_TRUE(parsed.problem.isEmpty());
        EXPECT_EQ(parsed.channel->protocol, c.protocol);
        EXPECT_EQ(parsed.channel->parallelPort, c.port);
        EXPECT_EQ(parsed.channel->outputFile, QLatin1String(c.file));
    }
}

TEST(ChannelUri, RefusesAnythingElseNamingTheValidForms)
{
    const struct {
        const char *uri;
        const char *mentions;
    } cases[] = {
        {"lpt:0", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:5", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:+1", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt: 1", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"lpt:1x", "lpt:1, lpt:2, lpt:3 or lpt:4"},
        {"file:", "file:PATH"},
        {"com:1", "valid channels: lpt:N, file:PATH"},
        {"tcp://192.0.2.1:9100", "valid channels: lpt:N, file:PATH"},
        {"spooler:Receipt", "valid channels: lpt:N, file:PATH"},
        {"lpt1", "valid channels: lpt:N, file:PATH"},
        {"/tmp/out.prn", "valid channels: lpt:N, file:PATH"},
        {":1", "valid channels: lpt:N, file:PATH"},
        {"", "valid channels: lpt:N, file:PATH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.uri);
        const ChannelUri::Parsed parsed = ChannelUri::parse(QLatin1String(c.uri));
        EXPECT_FALSE(parsed.channel.has_value());
        EXPECT_TRUE(parsed.problem.contains(QLatin1String(c.mentions))) << parsed.problem.toStdString();
    }
}

} // namespace
