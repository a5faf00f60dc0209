// The per-user settings store: LoadSettings and SaveSettings over an
// OrvoComm.ini of any content. The input's first line is the section that
// is loaded and saved, its second line another section, the rest the file.
// What must hold:
// - a file the store reads prints back byte for byte (less CRs before
//   line ends); one it refuses changes nothing;
// - a load that fails on a value names the key and fails with a type
//   mismatch, an overflow or an invalid property value;
// - a save changes no other section, leaves a file that the store reads,
//   and loading it gives every saved setting back;
// - any text written as a value reads back as the same text.
#include "fuzztarget.h"

#include "inifile.h"
#include "inisettingsstore.h"
#include "printersource.h"

#include <QFile>

namespace {

const QStringList kPrinters = {QStringLiteral("Kitchen"), QStringLiteral("Front Desk")};
const QStringList kStored = Fuzz::texts({"Protocol", "ShowDirectParallel", "ShowDirectSerial", "ShowSpooler", "ShowTCPIP",
                             "PrinterIP", "TCPPort", "ParallelPortNum", "BaudRate", "SerialPortNum", "DataBits",
                             "Parity", "OutputFile", "SpoolPrinter"});

// Reads from the file; a save is only recorded, and written by the target.
class RecordingStore : public SettingsStore
{
public:
    explicit RecordingStore(QString path) : m_file(std::move(path)) {}
    Result<Section> readSection(const QString &section) const override { return m_file.readSection(section); }
    OrvoError writeSection(const QString &, const Texts &texts) override
    {
        written = texts;
        return {};
    }
    Texts written;

private:
    IniSettingsStore m_file;
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        Fuzz::fail("the target can write its file", path);
}

QVariantList stored(const OrvoComm &c)
{
    QVariantList values;
    for (const QString &name : kStored)
        values << c.getProperty(name).value();
    return values;
}

void textRoundTrips(const QString &text)
{
    const Result<QString> back = IniFile::textOf(IniFile::valueFor(text));
    if (!back.ok() || back.value() != text)
        Fuzz::fail("any text written as a value reads back as itself", text + QStringLiteral(" written as ") + IniFile::valueFor(text));
}

std::unique_ptr<OrvoComm> control(std::shared_ptr<SettingsStore> store)
{
    OrvoCommServices services;
    services.printers = std::make_shared<FixedPrinterSource>(kPrinters);
    services.settings = std::move(store);
    return std::make_unique<OrvoComm>(std::move(services));
}

} // namespace

FUZZ_TARGET(settings_store)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    const qsizetype first = input.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : input.indexOf('\n', first + 1);
    if (second < 0)
        return 0;
    const QString section = QString::fromUtf8(input.first(first));
    const QString other = QString::fromUtf8(input.sliced(first + 1, second - first - 1));
    const QByteArray fileText = input.sliced(second + 1).toByteArray();
    textRoundTrips(section);
    textRoundTrips(other);

    const QString path = Fuzz::workFolder() + QStringLiteral("/OrvoComm.ini");
    writeFile(path, fileText);
    const Result<IniFile> parsed = IniFile::fromText(fileText, path);
    if (parsed.ok()) {
        QByteArray normal = fileText;
        normal.replace("\r\n", "\n");
        if (parsed.value().toText() != normal)
            Fuzz::fail("a file the store reads prints back byte for byte", QString::fromUtf8(fileText));
    }

    auto store = std::make_shared<RecordingStore>(path);
    auto a = control(store);
    const Fuzz::ControlState before(*a);
    const OrvoError loaded = a->LoadSettings(section);
    const QString what = QStringLiteral("section \"%1\" of:\n%2").arg(section, QString::fromUtf8(fileText));
    if (section.isEmpty() || !parsed.ok()) {
        if (!loaded)
            Fuzz::fail("a load from a file that is not one, or of no section, fails", what);
        if (!(Fuzz::ControlState(*a) == before))
            Fuzz::fail("a load from a file that is not one changes nothing", what + QStringLiteral("\nchanged: ") + before.differences(Fuzz::ControlState(*a)));
        if (!section.isEmpty() && loaded.number() != OrvoError::InvalidFileFormat)
            Fuzz::fail("a file that is not one is an invalid file format", what + QStringLiteral("\n") + loaded.toString());
        return 0;
    }
    if (loaded) {
        const int n = loaded.number();
        if ((n != OrvoError::TypeMismatch && n != OrvoError::Overflow && n != OrvoError::InvalidPropertyValue)
            || !loaded.description().contains(QLatin1String("key \""))
            || !loaded.description().contains(QStringLiteral("of section \"%1\"").arg(section)))
            Fuzz::fail("a load that fails on a value names its key and section", what + QStringLiteral("\n") + loaded.toString());
    }
    for (const QString &name : kStored) {
        if (name == QLatin1String("PrinterIP") || name == QLatin1String("OutputFile"))
            textRoundTrips(a->getProperty(name).value().toString());
    }

    // The save, as the store makes it: the section changed in the file read.
    if (const OrvoError saved = a->SaveSettings(section))
        Fuzz::fail("a control whose settings came from the store can save them", what + QStringLiteral("\n") + saved.toString());
    IniFile changed = parsed.value();
    changed.write(section, store->written);
    const QByteArray savedText = changed.toText();
    const Result<IniFile> reread = IniFile::fromText(savedText, path);
    if (!reread.ok())
        Fuzz::fail("a saved file is one the store reads", what + QStringLiteral("\nsaved:\n") + QString::fromUtf8(savedText) + QStringLiteral("\n") + reread.error().toString());
    if (reread.value().toText() != savedText)
        Fuzz::fail("a saved file prints back byte for byte", QString::fromUtf8(savedText));
    if (other != section) {
        const auto sameEntries = [](const auto &x, const auto &y) {
            if (x.size() != y.size())
                return false;
            for (qsizetype i = 0; i < x.size(); ++i) {
                if (x[i].first != y[i].first || x[i].second.text != y[i].second.text)
                    return false;
            }
            return true;
        };
        if (!sameEntries(parsed.value().entries(other), reread.value().entries(other)))
            Fuzz::fail("a save changes no other section", what + QStringLiteral("\nother section: ") + other + QStringLiteral("\nsaved:\n") + QString::fromUtf8(savedText));
    }

    const QString savedPath = Fuzz::workFolder() + QStringLiteral("/Saved.ini");
    writeFile(savedPath, savedText);
    auto b = control(std::make_shared<IniSettingsStore>(savedPath));
    if (const OrvoError error = b->LoadSettings(section))
        Fuzz::fail("saved settings load", what + QStringLiteral("\nsaved:\n") + QString::fromUtf8(savedText) + QStringLiteral("\n") + error.toString());
    if (stored(*b) != stored(*a))
        Fuzz::fail("saved settings load back as they were", what + QStringLiteral("\nsaved:\n") + QString::fromUtf8(savedText));
    return 0;
}
