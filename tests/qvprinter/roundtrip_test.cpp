// Store Settings jobs, composed by the utility in-process, decoded back by
// the virtual printer to the settings that produced them: every entry of
// every setting, and random changes applied one after another.
#include "qvprintertestsupport.h"

#include "qvswitchtestsupport.h"
#include "settingscatalogue.h"
#include "storedsettings.h"
#include "switchstatefile.h"
#include "virtualprinter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include <random>

namespace {

using SettingsCatalogue::Setting;

SwitchBank::Words allOnes()
{
    SwitchBank::Words words;
    words.fill(0xFFFF);
    return words;
}

QMap<QString, QString> readingsOf(const SwitchBank::Words &switches)
{
    QMap<QString, QString> map;
    for (const StoredSettings::Reading &r : StoredSettings::read(switches))
        map.insert(r.caption, r.entry);
    return map;
}

QMap<QString, QString> settingsOf(const QJsonObject &report)
{
    QMap<QString, QString> map;
    const QJsonObject settings = report.value(QLatin1String("settings")).toObject();
    for (auto it = settings.begin(); it != settings.end(); ++it)
        map.insert(it.key(), it.value().toString());
    return map;
}

SwitchBank::Words storedOf(const QJsonObject &report)
{
    SwitchBank::Words words{};
    const QJsonArray stored = report.value(QLatin1String("stored")).toArray();
    EXPECT_EQ(stored.size(), 5);
    for (qsizetype s = 0; s < stored.size() && s < 5; ++s)
        words[size_t(s)] = quint16(stored[s].toString().toUShort(nullptr, 16));
    return words;
}

// The factory state, all switches 0000, as the bits' meanings give it.
const QMap<QString, QString> kFactorySettings{
    {"Form Feed Command Action", "Form Feed"},
    {"Paper Width", "76mm"},
    {"Near End Sensor", "Disable"},
    {"Contextual Auto Cut", "Disable"},
    {"Buffer Size", "Large (2 k)"},
    {"ASB Status", "Disable"},
    {"NSB Status", "Disable"},
    {"'On Line' State After Paper Loading", "Wait for user to press ON LINE"},
    {"Paper Rewinder", "Disable"},
    {"Treatment of <CR> Character", "Ignore"},
    {"Zero Character Style", "Not Slashed"},
    {"International Character Set", "USA"},
    {"Code Page", "Normal"},
    {"Second Colour Emulation", "Default (Hilight)"},
    {"Start Position Detect", "Disable"},
    {"Print Position Adjust After Cut (Top Search?)", "Enable"},
    {"Detect Start Pos After Paper Loading", "Do Not Detect"},
};

TEST(StoredSettings, ReadsTheFactoryStateAsTheBitsMeaningsSay)
{
    EXPECT_EQ(readingsOf({}), kFactorySettings);
}

TEST(StoredSettings, ReadsBitPatternsWithAndWithoutAnEntry)
{
    const struct {
        SwitchBank::Words switches;
        const char *caption;
        const char *entry;
    } cases[] = {
        {{0, 0, 0x0400, 0, 0}, "Paper Width", "58mm"},
        {{0, 0, 0, 0x2000, 0}, "Code Page", "1252 (Windows Latin-1)"},
        {{0, 0, 0, 0x0100, 0}, "Code Page", "437(USA,std. Europe) "},
        {{0, 0, 0, 0x0300, 0}, "Code Page", "437(USA,std. Europe)"},
        {{0, 0, 0, 0x4F00, 0}, "Code Page", "3041 (Maltese)"},
        {{0, 0, 0, 0x1600, 0}, "Code Page", "unknown"},   // 22: no code page has it
        {{0, 0, 0, 0xFF00, 0}, "Code Page", "unknown"},
        {{0, 0x000F, 0, 0, 0}, "International Character Set", "Legal"},
        {{0, 0x4000, 0, 0, 0}, "Detect Start Pos After Paper Loading", "Detect After 'On Line'"},
        {{0, 0xC000, 0, 0, 0}, "Detect Start Pos After Paper Loading", "unknown"},
        {{0x0008, 0, 0, 0, 0}, "Form Feed Command Action", "unknown"},
        {{0x000C, 0, 0, 0, 0}, "Form Feed Command Action", "Feed And Partial Cut"},
        {{0, 0, 0x0001, 0, 0}, "Near End Sensor", "unknown"},
        {{0, 0, 0x0002, 0, 0}, "Near End Sensor", "Enable - Stay On Line"},
        {{0, 0, 0, 0x0001, 0}, "Treatment of <CR> Character", "unknown"},
        {{0, 0x0800, 0, 0, 0}, "Print Position Adjust After Cut (Top Search?)", "Disable"},
        {{0, 0, 0, 0, 0x0300}, "Buffer Size", "Small (256 bytes)"},
        {{0, 0, 0, 0, 0x0300}, "ASB Status", "Enable"},
        {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, "Second Colour Emulation", "Option 3 (Upper/Under Line Scaled)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(readingsOf(c.switches).value(QString::fromLatin1(c.caption)).toStdString(), c.entry);
    }
}

// Reading in reverse needs every entry of a setting to fix the same bits, to
// values no other entry of it leaves; otherwise two entries would read alike.
TEST(StoredSettings, EveryEntryFixesItsSettingsWholeFieldToItsOwnValue)
{
    for (const Setting &setting : SettingsCatalogue::settings()) {
        SCOPED_TRACE(setting.caption);
        const StoredSettings::Effect first = StoredSettings::effectOf(setting, 1);
        EXPECT_NE(first.fixed, SwitchBank::Words{});
        QList<SwitchBank::Words> values;
        for (int index = 1; index < setting.entryCount(); ++index) {
            SCOPED_TRACE(index);
            const StoredSettings::Effect effect = StoredSettings::effectOf(setting, index);
            EXPECT_EQ(effect.fixed, first.fixed);
            EXPECT_FALSE(values.contains(effect.value));
            values << effect.value;
        }
    }
}

// Every entry of every setting, composed by the utility and decoded by the
// printer, from all-zero and from all-one switches: the setting reads back as
// the entry, every other setting as it read before, and no byte is unknown.
TEST(RoundTrip, EveryEntryOfEverySettingDecodesBackToItself)
{
    const auto settings = SettingsCatalogue::settings();
    for (const SwitchBank::Words &start : {SwitchBank::Words{}, allOnes()}) {
        SCOPED_TRACE(start[0]);
        const QMap<QString, QString> before = readingsOf(start);
        for (size_t s = 0; s < settings.size(); ++s) {
            for (int index = 1; index < settings[s].entryCount(); ++index) {
                SCOPED_TRACE(settings[s].caption);
                SCOPED_TRACE(index);
                SettingsSelection selection = noChanges();
                selection[s] = qint16(index);
                const QJsonObject report = jsonReport(composedStoreSettings(selection), start);

                QMap<QString, QString> expected = before;
                expected[settings[s].captionText()] = settings[s].entryText(index);
                EXPECT_EQ(settingsOf(report), expected);
                EXPECT_TRUE(report.value(QLatin1String("unknown")).toArray().isEmpty());
                EXPECT_EQ(report.value(QLatin1String("working")), report.value(QLatin1String("stored")));
                EXPECT_TRUE(reportTilesJob(report));
                const QJsonArray events = report.value(QLatin1String("events")).toArray();
                ASSERT_FALSE(events.isEmpty());
                EXPECT_EQ(events.last().toObject().value(QLatin1String("event")).toString(), QLatin1String("write"));
            }
        }
    }
}

// Random changes applied one after another on one printer, as stored
// switches accumulate: after each job every setting reads as the last entry
// chosen for it, or as before when it was left at "No Change". Now and then
// the printer is switched off and on again from its state file.
TEST(RoundTrip, RandomChangesAccumulateAcrossJobsAndRestarts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString statePath = dir.filePath(QStringLiteral("switches"));
    const auto settings = SettingsCatalogue::settings();
    QMap<QString, QString> expected = kFactorySettings;

    std::mt19937 generator(318);
    QString messages;
    QTextStream messageStream(&messages);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    auto printer = std::make_unique<VirtualPrinter>(SwitchBank::Words{}, statePath, ReportWriter::Format::Json, out,
                                                    messageStream);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        if (round % 25 == 24) {
            const Result<SwitchBank::Words> stored = SwitchStateFile::load(statePath);
            ASSERT_TRUE(stored.ok()) << stored.error().toString().toStdString();
            printer = std::make_unique<VirtualPrinter>(stored.value(), statePath, ReportWriter::Format::Json, out,
                                                       messageStream);
        }
        SettingsSelection selection = noChanges();
        const int changes = 1 + int(generator() % 5);
        for (int k = 0; k < changes; ++k) {
            const size_t s = generator() % settings.size();
            const int index = int(generator() % quint32(settings[s].entryCount()));
            selection[s] = qint16(index);
        }
        for (size_t s = 0; s < settings.size(); ++s) {
            if (selection[s] > 0)
                expected[settings[s].captionText()] = settings[s].entryText(selection[s]);
        }

        out.buffer().clear();
        out.seek(0);
        printer->beginJob(QStringLiteral("test"));
        ASSERT_TRUE(printer->receive(composedStoreSettings(selection)));
        ASSERT_TRUE(printer->endJob({JobEnding::EndOfFile, {}}));
        ASSERT_TRUE(messages.isEmpty()) << messages.toStdString();
        const QJsonObject report = QJsonDocument::fromJson(out.data()).object();
        EXPECT_EQ(settingsOf(report), expected);
        EXPECT_EQ(storedOf(report), printer->switches().stored());
    }
}

} // namespace
