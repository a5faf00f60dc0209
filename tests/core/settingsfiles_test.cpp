// The two settings files a person may edit by hand, the saved window and the
// INI settings file: a change rewrites only the lines it means, and every
// other line, the comments and a byte order mark stay as they were.
#include "filepropertybag.h"
#include "inifile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Case {
    const char *format;
    QByteArray before;
    // Reads `before`, changes one entry, and gives the file's text then.
    std::function<QByteArray(const QByteArray &)> change;
    QByteArray after;
};

// The text of the file `text` holds (a File, read by File::fromText) after `change`.
template <typename File, typename Change>
QByteArray changed(const QByteArray &text, const char *origin, Change change)
{
    Result<File> file = File::fromText(text, QString::fromLatin1(origin));
    EXPECT_TRUE(file.ok()) << file.error().description().toStdString();
    if (!file.ok())
        return {};
    File edited = file.value();
    change(edited);
    return edited.toText();
}

QByteArray changedWindow(const QByteArray &text)
{
    return changed<FilePropertyBag>(text, "w.window", [](FilePropertyBag &bag) {
        EXPECT_FALSE(bag.WriteProperty(QStringLiteral("TCPPort"), 9101, 9100).isError());
    });
}

QByteArray changedIni(const QByteArray &text)
{
    return changed<IniFile>(text, "OrvoComm.ini", [](IniFile &file) {
        file.write(QStringLiteral("Kitchen"), {{QStringLiteral("TCPPort"), QStringLiteral("9101")}});
    });
}

TEST(SettingsFiles, AChangeKeepsTheOtherLinesTheCommentsAndTheByteOrderMark)
{
    const Case cases[] = {
        {"saved window", "\xEF\xBB\xBF# made by hand\r\nShowSpooler = True\r\n\r\n  tcpport =  9100\n# end\n",
         changedWindow, "\xEF\xBB\xBF# made by hand\nShowSpooler = True\n\ntcpport = 9101\n# end\n"},
        {"saved window without a mark", "# made by hand\ntcpport = 9100\n", changedWindow,
         "# made by hand\ntcpport = 9101\n"},
        {"INI file", "\xEF\xBB\xBF; made by hand\r\n[Kitchen]\r\nTCPPort=9100 ; the old port\r\nProtocol=2\r\n",
         changedIni, "\xEF\xBB\xBF; made by hand\n[Kitchen]\nTCPPort=9101\nProtocol=2\n"},
        {"INI file without a mark", "[Front]\nProtocol=2\n", changedIni,
         "[Front]\nProtocol=2\n\n[Kitchen]\nTCPPort=9101\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(c.change(c.before).toStdString(), c.after.toStdString());
    }
}

} // namespace
