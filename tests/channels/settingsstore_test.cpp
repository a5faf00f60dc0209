// SaveSettings and LoadSettings over the per-user settings store, each test
// in its own temporary configuration folder.
#include "controlsnapshot.h"
#include "enumerations.h"
#include "filesizelimit.h"
#include "orvocomm.h"
#include "printersource.h"
#include "automation.h"
#include "inisettingsstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Exercises saving and loading of control settings against a real INI file, checking file bytes,
// error numbers and control state. The usual path is to build a control, save or write the store
// by hand, then load into a second control and compare the two. The controls share nothing but the
// file, so a value that turns up in the second must have come through the store. Saving is checked
// as all or nothing, while loading applies keys in order and stops at the first bad one. Later
// tests bring in QSettings, a full disk, a held lock and two competing processes.
const QStringList kPrinters{QStringLiteral("Kitchen"), QStringLiteral("Front Desk")};

// A control with a fixed printer list, keeping its settings in the user's store.
std::unique_ptr<OrvoComm> freshControl()
{
    // The printer list and the settings store are filled in here; the other services stay as
    // OrvoCommServices constructs them.
    OrvoCommServices services;
    services.printers = std::make_shared<FixedPrinterSource>(kPrinters);
    services.settings = std::make_shared<IniSettingsStore>();
    return std::make_unique<OrvoComm>(std::move(services));
}

// Every stored setting away from its default.
std::unique_ptr<OrvoComm> changedControl()
{
    auto c = freshControl();
    c->setProtocol(OC_Spooler);
    c->setShowDirectParallel(false);
    c->setShowTCPIP(true);
    c->setShowSpooler(true);
    c->setPrinterIP(QStringLiteral("10.1.2.3"));
    // Stored as the signed text "-1", which the byte comparison and the QSettings check below both
    // expect.
    c->setTCPPort(-1);
    c->setParallelPortNum(5); // no option chosen: 0
    EXPECT_FALSE(c->setBaudRate(OC_38400));
    c->setSerialPortNum(12);
    EXPECT_FALSE(c->setDataBits(OC_DATABITS_7));
    EXPECT_FALSE(c->setParity(OC_PARITY_EVEN));
    c->setOutputFile(QStringLiteral("/tmp/out file.prn"));
    // Must come after the Show flags are set, since setting one fills the printer list anew and
    // drops the chosen printer.
    c->setSpoolPrinter(QStringLiteral("Front Desk"));
    return c;
}

// The fourteen stored settings of a control, by property name.
const QStringList kStored{"Protocol",     "ShowDirectParallel", "ShowDirectSerial", "ShowSpooler",
                          "ShowTCPIP",    "PrinterIP",          "TCPPort",          "ParallelPortNum",
                          "BaudRate",     "SerialPortNum",      "DataBits",         "Parity",
                          "OutputFile",   "SpoolPrinter"};

// Values follow the order of kStored, so SpoolPrinter is the last element. The missing section
// test relies on that when it blanks expected.last().
QVariantList stored(const OrvoComm &c)
{
    QVariantList values;
    for (const QString &name : kStored)
        values << c.getProperty(name).value();
    return values;
}

// Failure messages stream into gtest, which takes a std::string without further help.
std::string text(const OrvoError &e) { return e.toString().toStdString(); }

bool mentions(const OrvoError &e, const QString &what)
{
    // Looks in the description alone and ignores case, so a check on a section or key name does
    // not prove its exact case.
    return e.description().contains(what, Qt::CaseInsensitive);
}

// gtest builds a new fixture object for each test, so config gives every test a folder of its own
// and no store carries over.
class SettingsStoreTest : public ::testing::Test
{
protected:
    // Spelled out here rather than taken from IniSettingsStore::userFilePath, so a store written
    // under another name or in another place makes the tests fail.
    QString storePath() const { return config.path() + QStringLiteral("/OrvoComm.ini"); }
    // What the store left in the folder, leaving out the device map and the
    // port files that every temporary configuration starts with.
    QStringList filesInFolder() const
    {
        // Hidden and system entries are included so that a leftover lock or temporary file shows
        // even when its name starts with a dot.
        QStringList files = QDir(config.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                          | QDir::NoDotAndDotDot);
        // Anchored at both ends, so just these whole names are left out: "lpt1" is dropped, while
        // "lpt5" or "lpt1.lock" would still be reported.
        static const QRegularExpression startedWith(QStringLiteral("^(orvolink|lpt[1-4]|com[1-4])$"));
        files.removeIf([](const QString &name) { return startedWith.match(name).hasMatch(); });
        return files;
    }
    TemporaryUserConfig config;
};

} // namespace

// Pins the file format byte for byte: key order, key names and value texts. Some keys differ from
// the property names, such as ShowParallel for ShowDirectParallel and Baud for BaudRate. The
// parallel port set to 5 is saved as ParPort=0, because no option is chosen for it.
TEST_F(SettingsStoreTest, SavingWritesFourteenTextsInOrderUnderTheSection)
{
    // An OrvoError converts to true when it holds an error, so ASSERT_FALSE here means that the
    // save succeeded.
    ASSERT_FALSE(changedControl()->SaveSettings(QStringLiteral("Shop")));
    EXPECT_EQ(readWholeFile(storePath()).toStdString(),
              "[Shop]\n"
              "Protocol=3\n"
              "ShowParallel=False\n"
              "ShowSerial=True\n"
              "ShowSpooler=True\n"
              "ShowTCPIP=True\n"
              "PrinterIP=10.1.2.3\n"
              "TCPPort=-1\n"
              "ParPort=0\n"
              "Baud=5\n"
              "SerPort=12\n"
              "DataBits=1\n"
              "Parity=2\n"
              "OutputFile=/tmp/out file.prn\n"
              "SpoolPrinter=Front Desk\n");
    // What QSettings reads from it is the same text.
    QSettings settings(storePath(), QSettings::IniFormat);
    EXPECT_EQ(settings.status(), QSettings::NoError);
    EXPECT_EQ(settings.value(QStringLiteral("Shop/OutputFile")), QVariant(QStringLiteral("/tmp/out file.prn")));
    // Expected as a text, not a number: the INI format carries no types, and QSettings hands back
    // the string it read.
    EXPECT_EQ(settings.value(QStringLiteral("Shop/TCPPort")), QVariant(QStringLiteral("-1")));
}

TEST_F(SettingsStoreTest, TheStoreIsTheUsersOwnFileNamedAfterTheApplication)
{
    ASSERT_FALSE(freshControl()->SaveSettings(QStringLiteral("Shop")));
    EXPECT_TRUE(QFileInfo::exists(storePath()));
    EXPECT_EQ(filesInFolder(), QStringList{"OrvoComm.ini"}); // no lock or temporary file left

    // Without XDG_CONFIG_HOME: ~/.config, created when missing.
    QTemporaryDir home;
    // Both variables belong to the whole process, so they are kept here and put back before the
    // test ends.
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    const OrvoError error = freshControl()->SaveSettings(QStringLiteral("Shop"));
    const QString expected = home.path() + QStringLiteral("/.config/OrvoComm.ini");
    // Has to be asked while HOME still points at the temporary folder; after the restore below it
    // would name another path.
    const QString reported = IniSettingsStore::userFilePath();
    // The environment is restored before the first assertion on the result. A failing ASSERT
    // returns at once and would otherwise leave later tests with the wrong HOME.
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
    ASSERT_FALSE(error) << text(error);
    EXPECT_EQ(reported, expected);
    EXPECT_TRUE(QFileInfo::exists(expected));
}

TEST_F(SettingsStoreTest, ALoadRestoresFourteenSettingsAndKeepsTheFileFlagAndAppearance)
{
    const auto saved = changedControl();
    ASSERT_FALSE(saved->SaveSettings(QStringLiteral("Shop")));

    const auto loaded = freshControl();
    // Neither the file flag nor the appearance is among the stored settings, so the load has to
    // leave both as they are set here.
    loaded->setShowFileOutput(true);
    ASSERT_FALSE(loaded->setVisualAppearance(SHOW_FLAT));
    ASSERT_FALSE(loaded->LoadSettings(QStringLiteral("Shop")));
    EXPECT_EQ(stored(*loaded), stored(*saved));
    // The comparison above would also pass if both controls had lost their printer, so the name is
    // checked on its own. It survives because the Show flags are applied before SpoolPrinter.
    EXPECT_EQ(loaded->SpoolPrinter(), QStringLiteral("Front Desk"));
    EXPECT_TRUE(loaded->ShowFileOutput());
    EXPECT_EQ(loaded->VisualAppearance(), SHOW_FLAT);
}

TEST_F(SettingsStoreTest, AMissingSectionChangesNothingButTheSpoolPrinterWhenTheSpoolerIsShown)
{
    // The store exists and is well formed but holds another section, so this covers a missing
    // section and not a missing file.
    writeWholeFile(storePath(), "[Other]\nProtocol=4\n");
    for (const bool spooler : {false, true}) {
        SCOPED_TRACE(spooler ? "spooler shown" : "spooler hidden");
        const auto c = changedControl();
        c->setShowSpooler(spooler);
        // Chosen again because setShowSpooler has just filled the list anew. The assertion that
        // follows makes sure there is a choice to lose, also when the spooler is hidden.
        c->setSpoolPrinter(QStringLiteral("Front Desk"));
        ASSERT_EQ(c->SpoolPrinter(), QStringLiteral("Front Desk"));
        const QVariantList before = stored(*c);
        // A missing section is not an error. Its keys fall back to the values the control has at
        // that moment.
        ASSERT_FALSE(c->LoadSettings(QStringLiteral("Shop")));
        QVariantList expected = before;
        // Loading applies the Show flags first; each fills the printer list
        // anew, so the chosen printer is gone by the time its default is read.
        if (spooler)
            expected.last() = QString();
        EXPECT_EQ(stored(*c), expected);
    }
}

TEST_F(SettingsStoreTest, AConfigurationFolderThatIsAFileFailsBothWays)
{
    const QString notAFolder = config.path() + QStringLiteral("/plain-file");
    writeWholeFile(notAFolder, "x");
    // Replaces the fixture's folder with a plain file before the control is built, so the store's
    // path runs through something that cannot hold a file.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(notAFolder));
    const auto c = changedControl();
    const ControlSnapshot before(*c);
    const OrvoError saved = c->SaveSettings(QStringLiteral("Shop"));
    const OrvoError loaded = c->LoadSettings(QStringLiteral("Shop"));
    EXPECT_EQ(saved.number(), OrvoError::PathNotFound) << text(saved);
    EXPECT_TRUE(mentions(saved, notAFolder)) << text(saved);
    EXPECT_EQ(loaded.number(), OrvoError::PathNotFound) << text(loaded);
    // One snapshot covers both calls: neither the failed save nor the failed load may alter the
    // control.
    EXPECT_EQ(ControlSnapshot(*c), before);
    EXPECT_EQ(readWholeFile(notAFolder), QByteArray("x"));
}

TEST_F(SettingsStoreTest, TheEmptyBaudSelectionRoundTripsAsMinusOne)
{
    const auto saved = freshControl();
    // -1 is accepted as "no baud rate chosen"; it is a valid selection and not an error.
    ASSERT_FALSE(saved->setBaudRate(-1));
    ASSERT_FALSE(saved->SaveSettings(QStringLiteral("Shop")));
    EXPECT_TRUE(readWholeFile(storePath()).contains("\nBaud=-1\n"));

    const auto loaded = freshControl();
    // Moves the second control to a real baud rate first, so the -1 read back can only come from
    // the file.
    ASSERT_FALSE(loaded->setBaudRate(OC_19200));
    ASSERT_FALSE(loaded->LoadSettings(QStringLiteral("Shop")));
    EXPECT_EQ(loaded->BaudRate(), -1);
}

// 40000 is above 32767, the largest signed 16-bit number. The save writes the text as it is, and
// the load fails when it converts it. Protocol is the first key, so nothing has been applied by
// then and the whole snapshot stays equal.
TEST_F(SettingsStoreTest, AProtocolBeyondSixteenBitsIsSavedButItsLoadAppliesNothing)
{
    const auto saved = changedControl();
    saved->setProtocol(40000);
    ASSERT_FALSE(saved->SaveSettings(QStringLiteral("Shop")));
    EXPECT_TRUE(readWholeFile(storePath()).startsWith("[Shop]\nProtocol=40000\n"));

    const auto loaded = freshControl();
    const ControlSnapshot before(*loaded);
    const OrvoError error = loaded->LoadSettings(QStringLiteral("Shop"));
    EXPECT_EQ(error.number(), OrvoError::Overflow) << text(error);
    EXPECT_TRUE(mentions(error, QStringLiteral("key \"Protocol\" of section \"Shop\""))) << text(error);
    EXPECT_EQ(ControlSnapshot(*loaded), before);
}

// A save must have all its values before it touches the store. "abc" is not a number and gives
// TypeMismatch, while 70000 is a number too large for the port and gives Overflow. The error names
// the key in both cases.
TEST_F(SettingsStoreTest, ASaveThatCannotGetEveryValueLeavesTheStoreByteForByte)
{
    const QByteArray old = "; kept by hand\n[Shop]\nProtocol=1\nTCPPort=9100\n\n[Other]\nProtocol=4\n";
    struct Row {
        const char *what;
        std::function<void(PanelState &)> edit;
        int error;
        const char *key;
    };
    const Row rows[] = {
        {"serial port abc", [](PanelState &p) { p.comPortText = QStringLiteral("abc"); },
         OrvoError::TypeMismatch, "SerPort"},
        {"TCP port 70000", [](PanelState &p) { p.tcpPortText = QStringLiteral("70000"); },
         OrvoError::Overflow, "TCPPort"},
    };
    for (const bool existing : {true, false}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.what) + (existing ? ", store exists" : ", no store"));
            // The rows share one folder, so the store from the previous row is removed first.
            // Without this the "no store" rows would find an old file.
            QFile::remove(storePath());
            if (existing)
                writeWholeFile(storePath(), old);
            const auto c = changedControl();
            // Puts the bad text straight into the panel field, which the numeric setters could not
            // do.
            c->editPanel(row.edit);
            const OrvoError error = c->SaveSettings(QStringLiteral("Shop"));
            EXPECT_EQ(error.number(), row.error) << text(error);
            EXPECT_TRUE(mentions(error, QStringLiteral("key \"%1\"").arg(QLatin1String(row.key))))
                << text(error);
            if (existing) {
                EXPECT_TRUE(sameBytes(old, readWholeFile(storePath())));
                EXPECT_EQ(filesInFolder(), QStringList{"OrvoComm.ini"});
            } else {
                // With no store to begin with, a failed save may not leave an empty one behind,
                // nor a lock file.
                EXPECT_EQ(filesInFolder(), QStringList());
            }
        }
    }
}

// Numbers count as true unless zero, so "7" and "-1" are true, and the words are read without
// regard to case. Other words and the empty text are type errors.
TEST_F(SettingsStoreTest, BooleanTextsReadBackAsTheStoreDefines)
{
    struct Row {
        const char *text;
        int error;
        bool value;
    };
    const Row rows[] = {
        {"True", 0, true},   {"False", 0, false}, {"0", 0, false},
        {"7", 0, true},      {"-1", 0, true},     {"true", 0, true},
        {"FALSE", 0, false}, {"yes", OrvoError::TypeMismatch, false},
        {"", OrvoError::TypeMismatch, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        writeWholeFile(storePath(), QByteArray("[Shop]\nProtocol=4\nShowTCPIP=") + row.text
                                        + "\nPrinterIP=10.9.9.9\n");
        const auto c = freshControl();
        // Starts from the opposite of the expected value, so a load that did nothing would be
        // noticed. In the error rows value is false, so the flag starts true and has to stay true.
        c->setShowTCPIP(!row.value);
        const OrvoError error = c->LoadSettings(QStringLiteral("Shop"));
        EXPECT_EQ(error.number(), row.error) << text(error);
        EXPECT_EQ(c->Protocol(), OC_File); // the key before it is applied
        if (row.error) {
            EXPECT_TRUE(mentions(error, QStringLiteral("\"ShowTCPIP\""))) << text(error);
            EXPECT_EQ(c->ShowTCPIP(), !row.value);
            EXPECT_EQ(c->PrinterIP(), QStringLiteral("0.0.0.0")); // the keys after it are not
        } else {
            EXPECT_EQ(c->ShowTCPIP(), row.value);
            EXPECT_EQ(c->PrinterIP(), QStringLiteral("10.9.9.9"));
        }
    }
}

// The names differ by case, slashes, blanks or characters that mean something in an INI file. If
// two of them ended up in one section, the later save would overwrite the port of the earlier one.
TEST_F(SettingsStoreTest, ASectionNameHoldsAnyTextAndNeverMeetsAnother)
{
    const QStringList names = {
        QStringLiteral("Shop"),       QStringLiteral("shop"),      QStringLiteral("a/b"),
        QStringLiteral("a//b"),       QStringLiteral("/a/b/"),     QStringLiteral("a\\b"),
        QStringLiteral("a%2Fb"),      QStringLiteral("%"),         QStringLiteral("="),
        QStringLiteral("x=y"),        QStringLiteral("["),         QStringLiteral("]"),
        QStringLiteral("[Shop]"),     QStringLiteral(" "),         QStringLiteral("two words "),
        QStringLiteral("caf\u00e9"),  QStringLiteral("\u20ac"),    QString::fromUtf8("\xF0\x9F\x96\xA8"),
        QStringLiteral("General"),    QStringLiteral("%General"),  QStringLiteral("#hash"),
        QStringLiteral(";semi"),      QStringLiteral("line\nend"), QStringLiteral("tab\t"),
    };
    const auto c = freshControl();
    for (qsizetype i = 0; i < names.size(); ++i) {
        // The port marks the section: the name at index 2 is saved with 1002 and must load as
        // 1002.
        c->setTCPPort(qint16(1000 + i));
        ASSERT_FALSE(c->SaveSettings(names[i])) << names[i].toStdString();
    }
    // Loading starts after all the saves are done; checking each name straight after its save
    // would miss a later one overwriting it.
    for (qsizetype i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const auto loaded = freshControl();
        ASSERT_FALSE(loaded->LoadSettings(names[i]));
        EXPECT_EQ(loaded->TCPPort().value(), 1000 + i);
    }
    // One header a section, each on its own line.
    const QByteArray file = readWholeFile(storePath());
    // The first header opens the file and has no line break before it, hence one fewer than the
    // number of names.
    EXPECT_EQ(file.count("\n["), names.size() - 1);
    // A section takes 16 line breaks: its header, fourteen keys and the blank line after it, which
    // the last section lacks. With 24 names that is 24 * 16 - 1 = 383. A raw line break from
    // "line\nend" would upset the count.
    EXPECT_EQ(file.count('\n'), names.size() * 16 - 1);
}

TEST_F(SettingsStoreTest, ASectionNameBecomesTheGroupThatQSettingsFinds)
{
    ASSERT_FALSE(freshControl()->SaveSettings(QStringLiteral("caf\u00e9/1")));
    // The slash first becomes %2F, and its percent sign is then escaped again as %25, giving
    // %252F. The é becomes %E9.
    EXPECT_TRUE(readWholeFile(storePath()).startsWith("[caf%E9%252F1]\n"));
    QSettings settings(storePath(), QSettings::IniFormat);
    // QSettings undoes one level of escaping and sees the group "café%2F1". A bare slash would
    // have been taken as a separator between groups. 9100 is the port of a fresh control.
    EXPECT_EQ(settings.value(QStringLiteral("caf\u00e9%2F1/TCPPort")), QVariant(QStringLiteral("9100")));
}

TEST_F(SettingsStoreTest, AnEmptySectionNameIsAnInvalidCallThatTouchesNothing)
{
    const auto c = changedControl();
    OrvoError error = c->SaveSettings(QString());
    EXPECT_EQ(error.number(), OrvoError::InvalidProcedureCall) << text(error);
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Invalid procedure call or argument")));
    // The name is refused before anything is written, so not even an empty store appears.
    EXPECT_EQ(filesInFolder(), QStringList());

    writeWholeFile(storePath(), "[Shop]\nProtocol=4\n");
    EXPECT_EQ(c->SaveSettings(QString()).number(), OrvoError::InvalidProcedureCall);
    EXPECT_EQ(readWholeFile(storePath()), QByteArray("[Shop]\nProtocol=4\n"));

    const ControlSnapshot before(*c);
    error = c->LoadSettings(QString());
    EXPECT_EQ(error.number(), OrvoError::InvalidProcedureCall) << text(error);
    EXPECT_EQ(ControlSnapshot(*c), before);
}

TEST_F(SettingsStoreTest, AStoreFileThatIsNotOneAppliesNothing)
{
    QByteArray binary(400, '\0');
    // The fixed seed gives the same bytes on each run, so the line number expected in the error
    // does not change.
    QRandomGenerator random(318);
    for (char &b : binary)
        b = char(random.bounded(256));
    struct Row {
        const char *what;
        QByteArray file;
        const char *mentioned;
    };
    const Row rows[] = {
        {"binary", binary, "line 1 "},
        {"cut short", "[Shop]\nProtocol=4\nPrinterIP=10.0", "PrinterIP=10.0"},
        {"not UTF-8", "[Shop]\nProtocol=4\nPrinterIP=caf\xe9\n", "line 3 "},
        {"an open header", "[Shop\nProtocol=4\n", "line 1 "},
        {"a line that is no entry", "[Shop]\nProtocol=4\nPrinterIP\n", "line 3 "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        writeWholeFile(storePath(), row.file);
        const auto c = freshControl();
        const ControlSnapshot before(*c);
        const OrvoError error = c->LoadSettings(QStringLiteral("Shop"));
        EXPECT_EQ(error.number(), OrvoError::InvalidFileFormat) << text(error);
        EXPECT_TRUE(mentions(error, storePath())) << text(error);
        EXPECT_TRUE(mentions(error, QLatin1String(row.mentioned))) << text(error);
        // Protocol=4 stands before the bad line in four of the rows and is still not applied: the
        // whole file has to parse before the first key is used. A bad value in a well-formed file
        // behaves differently, as the next test shows.
        EXPECT_EQ(ControlSnapshot(*c), before);

        // Nor does a save replace it: what is in it stays for the user to mend.
        EXPECT_EQ(c->SaveSettings(QStringLiteral("Shop")).number(), OrvoError::InvalidFileFormat);
        EXPECT_TRUE(sameBytes(row.file, readWholeFile(storePath())));
    }
}

// Unlike a malformed file, a bad value is found when its key is reached, so the keys before it are
// already applied and stay so.
TEST_F(SettingsStoreTest, AValueOfTheWrongTypeStopsTheLoadAtItsKey)
{
    struct Row {
        const char *value; // of the key below, after "Protocol=4" and "ShowSpooler=True"
        const char *key;
        int error;
    };
    // Parity=9 is a number outside the allowed choices, so it is an invalid property value and not
    // an overflow. The @Variant and comma rows hold what QSettings would read as something other
    // than plain text, and the OutputFile row has a quote that is never closed.
    const Row rows[] = {
        {"ShowSerial=maybe", "ShowSerial", OrvoError::TypeMismatch},
        {"Parity=9", "Parity", OrvoError::InvalidPropertyValue},
        {"TCPPort=70000", "TCPPort", OrvoError::Overflow},
        {"TCPPort=", "TCPPort", OrvoError::TypeMismatch},
        {"SerPort=1/2", "SerPort", OrvoError::TypeMismatch},
        {"PrinterIP=@Variant(\\0\\0\\0\\x7f)", "PrinterIP", OrvoError::TypeMismatch},
        {"PrinterIP=10.0.0.1, 10.0.0.2", "PrinterIP", OrvoError::TypeMismatch},
        {"OutputFile=\"/tmp/x", "OutputFile", OrvoError::TypeMismatch},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        // ShowSpooler=True and a printer from the list make the last key one that would take
        // effect if reached. An empty SpoolPrinter afterwards therefore shows that the load
        // stopped.
        writeWholeFile(storePath(), QByteArray("[Shop]\nProtocol=4\nShowSpooler=True\n") + row.value
                                        + "\nSpoolPrinter=Kitchen\n");
        const auto c = freshControl();
        const OrvoError error = c->LoadSettings(QStringLiteral("Shop"));
        EXPECT_EQ(error.number(), row.error) << text(error);
        EXPECT_TRUE(mentions(error, QStringLiteral("key \"%1\" of section \"Shop\"").arg(QLatin1String(row.key))))
            << text(error);
        EXPECT_EQ(c->Protocol(), OC_File);       // the first key is applied
        EXPECT_EQ(c->SpoolPrinter(), QString()); // the last key is never reached
    }
}

TEST_F(SettingsStoreTest, ALoadFailsAtAPortFieldThatIsNotANumberEvenWhenTheStoreIsGood)
{
    ASSERT_FALSE(changedControl()->SaveSettings(QStringLiteral("Shop")));
    const auto c = freshControl();
    // The store holds a good SerPort=12, yet the load fails there: the control's own value is read
    // as the default for the key, and the field does not hold a number.
    c->editPanel([](PanelState &p) { p.comPortText = QStringLiteral("abc"); });
    const OrvoError error = c->LoadSettings(QStringLiteral("Shop"));
    EXPECT_EQ(error.number(), OrvoError::TypeMismatch) << text(error);
    EXPECT_TRUE(mentions(error, QStringLiteral("key \"SerPort\""))) << text(error);
    EXPECT_EQ(c->BaudRate(), OC_38400);           // before it
    // The store has 7 data bits, so still finding 8 shows that the keys after SerPort were not
    // applied.
    EXPECT_EQ(c->DataBits(), OC_DATABITS_8);      // after it
    EXPECT_EQ(c->panel().comPortText, QStringLiteral("abc"));
}

// Known keys are replaced in the first [Shop], and missing ones are added after its last entry,
// before the blank line. The second [Shop] loses its Protocol=0, which would otherwise compete
// with the new value, but keeps its header. The foreign key Note, the comments and the odd spacing
// stay.
TEST_F(SettingsStoreTest, ASaveChangesItsSectionAndNoOtherByte)
{
    const QByteArray before = "; comments stay\n"
                              "top=level\n"
                              "\n"
                              "[Other]\n"
                              "  Spaced = \"as written\"  ; and commented\n"
                              "\n"
                              "[Shop]\n"
                              "Note=kept\n"
                              "Protocol=1\n"
                              "\n"
                              "[Last]\n"
                              "Protocol=2\n"
                              "[Shop]\n"
                              "Protocol=0\n";
    writeWholeFile(storePath(), before);
    const auto c = freshControl();
    c->setProtocol(OC_File);
    ASSERT_FALSE(c->SaveSettings(QStringLiteral("Shop")));
    const QByteArray after = readWholeFile(storePath());
    EXPECT_EQ(after.toStdString(),
              "; comments stay\n"
              "top=level\n"
              "\n"
              "[Other]\n"
              "  Spaced = \"as written\"  ; and commented\n"
              "\n"
              "[Shop]\n"
              "Note=kept\n"
              "Protocol=4\n"
              "ShowParallel=True\n"
              "ShowSerial=True\n"
              "ShowSpooler=False\n"
              "ShowTCPIP=False\n"
              "PrinterIP=0.0.0.0\n"
              "TCPPort=9100\n"
              "ParPort=1\n"
              "Baud=2\n"
              "SerPort=1\n"
              "DataBits=0\n"
              "Parity=0\n"
              "OutputFile=\n"
              "SpoolPrinter=\n"
              "\n"
              "[Last]\n"
              "Protocol=2\n"
              "[Shop]\n");
    const auto loaded = freshControl();
    ASSERT_FALSE(loaded->LoadSettings(QStringLiteral("Shop")));
    EXPECT_EQ(loaded->Protocol(), OC_File);
}

TEST_F(SettingsStoreTest, TextsWithAnyCharactersRoundTripAndReadTheSameInQSettings)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // Covers blanks at the ends, separators, quotes, backslashes, a leading @, control characters
    // and text beyond ASCII. Literals such as "\x01" "1" are split because a hex escape takes all
    // the hex digits that follow: "\x011" would be one character.
    const QString texts[] = {
        QString(),
        QStringLiteral(" blanks around "),
        QStringLiteral("a, b; c = d"),
        QStringLiteral("quote \" backslash \\ C:\\temp\\new.prn"),
        QStringLiteral("@at the start"),
        QStringLiteral("@@twice"),
        QStringLiteral("@Invalid()"),
        QStringLiteral("@String(x)"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("tab\tline\nreturn\r"),
        QStringLiteral("\x01" "1 \x1b" "F \x7f" "7"),
        QStringLiteral("caf\u00e9 \u20ac"),
        QString::fromUtf8("\xF0\x9F\x96\xA8"),
        QStringLiteral("#not a comment"),
        QStringLiteral("[not a header]"),
    };
    int row = 0;
    for (const QString &value : texts) {
        SCOPED_TRACE(value.toStdString());
        const auto c = freshControl();
        c->setOutputFile(value);
        ASSERT_FALSE(c->SaveSettings(QStringLiteral("Shop")));
        const auto loaded = freshControl();
        // Gives the second control a different text first, so that the empty row too has to be
        // read from the file.
        loaded->setOutputFile(QStringLiteral("something else"));
        ASSERT_FALSE(loaded->LoadSettings(QStringLiteral("Shop")));
        EXPECT_EQ(loaded->OutputFile(), value);
        // QSettings keeps each file it has read for the life of the process
        // and reads it again only when its size or time changed: two texts
        // of one length saved within the clock's resolution would read back
        // the first. A copy under a name of its own is read afresh.
        const QByteArray saved = readWholeFile(storePath());
        const QString copy = scratch.filePath(QStringLiteral("row-%1.ini").arg(++row));
        writeWholeFile(copy, saved);
        QSettings settings(copy, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("Shop/OutputFile")).toString(), value)
            << saved.toStdString();
    }
}

TEST_F(SettingsStoreTest, ASectionThatQSettingsWroteLoads)
{
    {
        // The block ends the life of this QSettings object before the control reads the file.
        QSettings settings(storePath(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Till 2"));
        settings.setValue(QStringLiteral("Protocol"), QStringLiteral("4"));
        settings.setValue(QStringLiteral("ShowTCPIP"), QStringLiteral("True"));
        // QSettings doubles a leading @ and puts a text with commas or semicolons in quotes, so
        // the load has to undo both.
        settings.setValue(QStringLiteral("OutputFile"), QStringLiteral("@receipts, 2024; \"final\""));
        settings.setValue(QStringLiteral("PrinterIP"), QStringLiteral(" 10.0.0.7\t"));
        settings.endGroup();
        // Forces the write now, so that the status checked next covers it.
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    const auto c = freshControl();
    ASSERT_FALSE(c->LoadSettings(QStringLiteral("Till 2")));
    EXPECT_EQ(c->Protocol(), OC_File);
    EXPECT_TRUE(c->ShowTCPIP());
    EXPECT_EQ(c->OutputFile(), QStringLiteral("@receipts, 2024; \"final\""));
    EXPECT_EQ(c->PrinterIP(), QStringLiteral(" 10.0.0.7\t"));
}

TEST_F(SettingsStoreTest, AFullDiskLeavesTheStoreAsItWas)
{
    const QByteArray old = "[Other]\nProtocol=4\n";
    writeWholeFile(storePath(), old);
    const auto c = changedControl();
    c->setOutputFile(QString(2000, u'x')); // the new file is larger than the limit, the lock file not
    OrvoError error;
    {
        // The output file name alone is 2000 characters, well past 1024 bytes, so the write of the
        // new store fails part way. The block confines the limit to the save.
        const FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        error = c->SaveSettings(QStringLiteral("Shop"));
    }
    EXPECT_EQ(error.number(), OrvoError::DiskFull) << text(error);
    EXPECT_TRUE(mentions(error, storePath())) << text(error);
    EXPECT_TRUE(sameBytes(old, readWholeFile(storePath())));
    // The partly written new file must be gone as well, not just the old store intact.
    EXPECT_EQ(filesInFolder(), QStringList{"OrvoComm.ini"});
}

TEST_F(SettingsStoreTest, AStoreLockedByAProgramThatNeverLetsGoEndsInAnErrorInTime)
{
    writeWholeFile(storePath(), "[Other]\nProtocol=4\n");
    // The store takes its lock on the same name, its own path plus ".lock", so holding it here
    // stands for another program in the middle of a save.
    QLockFile holder(storePath() + QStringLiteral(".lock"));
    ASSERT_TRUE(holder.tryLock(0));

    // The wait is cut to 300 ms. The bound of 5000 ms below leaves room for a slow machine and
    // still catches a save that waits without end.
    IniSettingsStore store(storePath(), std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    const OrvoError error = store.writeSection(QStringLiteral("Shop"), {{"Protocol", "1"}});
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(error.number(), OrvoError::PermissionDenied) << text(error);
    EXPECT_TRUE(mentions(error, QStringLiteral("locked by"))) << text(error);
    // The lock is held by this very process, so its own process number is the one the error has to
    // report.
    EXPECT_TRUE(mentions(error, QStringLiteral("process %1").arg(QCoreApplication::applicationPid())))
        << text(error);
    EXPECT_EQ(readWholeFile(storePath()), QByteArray("[Other]\nProtocol=4\n"));
}

// A save rewrites a file that also holds the other program's sections. If reading and writing were
// not under one lock, a program could put back an old copy and drop what the other had just saved.
TEST_F(SettingsStoreTest, TwoProgramsSavingAtOnceBothKeepEverySection)
{
    constexpr int perProgram = 60;
    QProcess first, second;
    for (QProcess *p : {&first, &second})
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Both are started before either is waited for, so that their saves overlap. They inherit this
    // process's environment and so use the same store.
    first.start(QStringLiteral(SETTINGS_SAVER), {QStringLiteral("A"), QString::number(perProgram)});
    second.start(QStringLiteral(SETTINGS_SAVER), {QStringLiteral("B"), QString::number(perProgram)});
    for (QProcess *p : {&first, &second}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    for (const char *prefix : {"A", "B"}) {
        for (int i = 1; i <= perProgram; ++i) {
            const QString section = QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(i);
            SCOPED_TRACE(section.toStdString());
            const auto c = freshControl();
            // Loading a missing section succeeds and keeps the current port, so the port starts at
            // 0, which no section holds. A lost save then shows as 0 instead of i.
            c->setTCPPort(0);
            ASSERT_FALSE(c->LoadSettings(section));
            EXPECT_EQ(c->TCPPort().value(), i);
        }
    }
    EXPECT_EQ(filesInFolder(), QStringList{"OrvoComm.ini"});
}

TEST_F(SettingsStoreTest, HostsReachTheStoreByMemberNumberWithByteTexts)
{
    const auto saved = changedControl();
    // The name arrives as bytes and is read as one character per byte: \xe9 becomes é. The header
    // therefore holds %E9, with %20 for the blank.
    const Automation::Outcome save = Automation::invoke(*saved, Automation::Member::SaveSettings, Automation::Method,
                                                        {QVariant(QByteArray("Caf\xe9 1"))});
    ASSERT_EQ(save.status, Automation::Status::Ok) << text(save.error);
    EXPECT_TRUE(readWholeFile(storePath()).startsWith("[Caf%E9%201]\n"));

    const auto loaded = freshControl();
    const Automation::Outcome load = Automation::invoke(*loaded, Automation::Member::LoadSettings, Automation::Method,
                                                        {QVariant(QByteArray("Caf\xe9 1"))});
    ASSERT_EQ(load.status, Automation::Status::Ok) << text(load.error);
    EXPECT_EQ(stored(*loaded), stored(*saved));

    // The empty value is the empty text: an invalid call.
    const Automation::Outcome empty =
        Automation::invoke(*loaded, Automation::Member::SaveSettings, Automation::Method, {QVariant()});
    // An error from the control comes back as the Raised status, with the OrvoError itself in the
    // outcome.
    EXPECT_EQ(empty.status, Automation::Status::Raised);
    EXPECT_EQ(empty.error.number(), OrvoError::InvalidProcedureCall);
}
