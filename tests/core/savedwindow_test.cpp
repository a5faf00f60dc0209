// The host's saved window: the container's hooks over a property bag, and
// the text of the bag that a host keeps in a file.
#include "controlsnapshot.h"
#include "enumerations.h"
#include "filepropertybag.h"
#include "orvocomm.h"
#include "printersource.h"
#include "testsupport.h"

#include <QPoint>
#include <QRandomGenerator>

#include <functional>
#include <memory>


namespace {

// Saves a control's settings into a property bag, restores them and checks the text between the
// two. The usual path is WriteProperties, toText, fromText and ReadProperties, with a
// ControlSnapshot of each control compared at the end. Failing cases look at the error and also at
// what the control or the bag holds afterwards, since a save or restore that stops halfway keeps
// what it had done. The SettingsOf tests reach a second control by the copy constructor instead
// and hold it to the same snapshot. The tests build their own controls over this one printer list,
// so they do not depend on each other's order.
const QStringList kPrinters{QStringLiteral("Kitchen"), QStringLiteral("Front Desk")};

std::unique_ptr<OrvoComm> freshControl()
{
    // Each control gets a printer source of its own with the same names, so two snapshots differ
    // through settings and not through the printers offered.
    return std::make_unique<OrvoComm>(std::make_shared<FixedPrinterSource>(kPrinters));
}

// Every setting away from its default.
std::unique_ptr<OrvoComm> changedControl()
{
    auto c = freshControl();
    c->setProtocol(OC_Spooler);
    c->setShowDirectParallel(false);
    c->setShowDirectSerial(false);
    c->setShowTCPIP(true);
    c->setShowFileOutput(true);
    c->setShowSpooler(true);
    c->setPrinterIP(QStringLiteral("10.1.2.3"));
    c->setTCPPort(-1);
    c->setParallelPortNum(3);
    // The setters that can refuse a value return an error that converts to true, so EXPECT_FALSE
    // here means the value was accepted.
    EXPECT_FALSE(c->setBaudRate(OC_38400));
    c->setSerialPortNum(12);
    EXPECT_FALSE(c->setDataBits(OC_DATABITS_7));
    EXPECT_FALSE(c->setParity(OC_PARITY_EVEN));
    // Set although WriteProperties leaves it out, so a test that compares whole controls has to
    // carry it over by hand.
    c->setOutputFile(QStringLiteral("/tmp/out file.prn"));
    // One of kPrinters, so the name finds its printer. The case with "Back Office" covers a name
    // that does not.
    c->setSpoolPrinter(QStringLiteral("Front Desk"));
    EXPECT_FALSE(c->setVisualAppearance(SHOW_FLAT));
    return c;
}

// Parses the text as a host's file would be, so entries reach the control through fromText. If
// parsing fails, the expectation reports it and an empty bag is returned in place of reading
// value() from a failed result; the calling test then runs on against defaults.
FilePropertyBag bagOf(const QByteArray &text)
{
    const Result<FilePropertyBag> bag = FilePropertyBag::fromText(text, QStringLiteral("w.window"));
    EXPECT_TRUE(bag.ok()) << bag.error().toString().toStdString();
    return bag.ok() ? bag.value() : FilePropertyBag();
}

std::string text(const OrvoError &e) { return e.toString().toStdString(); }

bool mentions(const OrvoError &e, const QString &what)
{
    // Letter case is ignored because a message may spell an entry as the file does or as the
    // control does.
    return e.description().contains(what, Qt::CaseInsensitive);
}

} // namespace

TEST(SavedWindow, AControlWithoutASettingsStoreSaysSo)
{
    const auto c = freshControl();
    const ControlSnapshot before(*c);
    // Both calls run, save first, before the loop body starts, so the snapshot comparison after
    // the loop covers the two of them.
    for (const OrvoError &error : {c->SaveSettings(QStringLiteral("Shop")), c->LoadSettings(QStringLiteral("Shop"))}) {
        EXPECT_EQ(error.number(), OrvoError::NotAvailable) << text(error);
        EXPECT_TRUE(mentions(error, QStringLiteral("no settings store"))) << text(error);
    }
    EXPECT_EQ(ControlSnapshot(*c), before);
}

TEST(SavedWindow, AControlAtItsDefaultsLeavesTheBagEmpty)
{
    FilePropertyBag bag;
    // The bag is given each value with its default and leaves out an equal one, so a control with
    // nothing changed yields no lines at all.
    ASSERT_FALSE(freshControl()->WriteProperties(bag));
    EXPECT_EQ(bag.toText(), QByteArray());
}

TEST(SavedWindow, WritesFifteenEntriesInOrderWithTheirTypes)
{
    FilePropertyBag bag;
    ASSERT_FALSE(changedControl()->WriteProperties(bag));
    // Sixteen settings were changed but fifteen lines come out, as the output file is not saved.
    // The order is that of WriteProperties and not of the setter calls: ShowSpooler was set after
    // ShowTCPIP and still comes before it. Enumerations are written as their numbers, so OC_38400
    // becomes 5, while text is quoted.
    EXPECT_EQ(bag.toText().toStdString(),
              "Protocol = 3\n"
              "ShowParallel = False\n"
              "ShowSerial = False\n"
              "ShowSpooler = True\n"
              "ShowTCPIP = True\n"
              "ShowFile = True\n"
              "PrinterIP = \"10.1.2.3\"\n"
              "TCPPort = -1\n"
              "ParPort = 3\n"
              "Baud = 5\n"
              "SerPort = 12\n"
              "DataBits = 1\n"
              "Parity = 2\n"
              "SpoolPrinter = \"Front Desk\"\n"
              "Appearance = 0\n");
}

TEST(SavedWindow, ARestoredControlMatchesTheSavedOneButForTheOutputFile)
{
    const auto saved = changedControl();
    FilePropertyBag bag;
    ASSERT_FALSE(saved->WriteProperties(bag));

    const auto restored = freshControl();
    // Goes through the text and not straight from bag to bag, so a loss in either writing or
    // parsing shows up in the comparison.
    ASSERT_FALSE(restored->ReadProperties(bagOf(bag.toText())));
    // The saved window never holds the output file.
    EXPECT_EQ(restored->OutputFile(), QString());
    // With the one unsaved setting copied over, full equality proves that no other setting was
    // lost.
    restored->setOutputFile(saved->OutputFile());
    EXPECT_EQ(ControlSnapshot(*restored), ControlSnapshot(*saved));
}

TEST(SavedWindow, ADefaultValueReplacesAnEntryByLeavingItOut)
{
    // The window once held protocol 4; the control is back at 0 now.
    FilePropertyBag bag = bagOf("# written by hand\n_extentx = 6747\nprotocol = 4\nshowfile = True\n");
    const auto c = freshControl();
    c->setShowFileOutput(true);
    // Writes over a bag that already has entries. Protocol 0 equals its default, so the old line
    // has to be removed; if it merely went unwritten, the next restore would bring 4 back. The
    // comment and the entry the control does not know stay in place.
    ASSERT_FALSE(c->WriteProperties(bag));
    EXPECT_EQ(bag.toText().toStdString(),
              "# written by hand\n_extentx = 6747\nshowfile = True\n");

    const auto restored = freshControl();
    // Starts away from the default so that the missing entry must reset the protocol. On a control
    // still at 0 the check would pass even if the restore did nothing.
    restored->setProtocol(OC_File);
    ASSERT_FALSE(restored->ReadProperties(bagOf(bag.toText())));
    EXPECT_EQ(restored->Protocol(), OC_DirectParallel);
}

TEST(SavedWindow, NamesMatchInAnyLetterCase)
{
    const char *windows[] = {
        "protocol = 4\nshowfile = True\nprinterip = \"10.0.0.7\"\n",
        "PROTOCOL = 4\nSHOWFILE = TRUE\nPRINTERIP = \"10.0.0.7\"\n",
        "pRoToCoL = 4\nShowFILE = true\nPrinterIp = \"10.0.0.7\"\n",
    };
    for (const char *window : windows) {
        SCOPED_TRACE(window);
        const auto c = freshControl();
        // The three windows vary the case of True as well, so the value is matched without regard
        // to case just like the name.
        ASSERT_FALSE(c->ReadProperties(bagOf(window)));
        EXPECT_EQ(c->Protocol(), OC_File);
        EXPECT_TRUE(c->ShowFileOutput());
        EXPECT_EQ(c->PrinterIP(), QStringLiteral("10.0.0.7"));
    }
    // A rewritten entry keeps the spelling the file had.
    FilePropertyBag bag = bagOf("PRINTERIP = \"10.0.0.7\"\n");
    ASSERT_FALSE(bag.WriteProperty(QStringLiteral("PrinterIP"), QStringLiteral("10.0.0.8"),
                                   QStringLiteral("0.0.0.0")));
    EXPECT_EQ(bag.toText(), QByteArray("PRINTERIP = \"10.0.0.8\"\n"));
}

TEST(SavedWindow, AnyTextRoundTripsOnOneLine)
{
    // The texts cover what could break a line or be misread: quotes, line ends, a NUL, and a lone
    // surrogate, which UTF-8 cannot encode. The last one starts with a plain backslash followed by
    // u0041; unless the backslash is escaped on writing, reading would turn those six characters
    // into one letter.
    const QString texts[] = {
        QString(),
        QStringLiteral(" blanks around "),
        QStringLiteral("quote \" and backslash \\"),
        QStringLiteral("tab\there\r\nand lines"),
        QStringLiteral("= # [ ] ;"),
        QStringLiteral("caf\u00e9 \u20ac"),
        QString::fromUtf8("\xF0\x9F\x96\xA8 printer"),
        QString(QChar(0)) + QStringLiteral("nul \x01\x7f"),
        QStringLiteral("line\u2028separator"),
        QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
        QStringLiteral("\\u0041 is not an escape here"),
    };
    for (const QString &value : texts) {
        SCOPED_TRACE(value.toStdString());
        FilePropertyBag bag;
        // The default "x" differs from every text in the list, the empty one included, so each is
        // really written. The read below uses it too, so a lost entry would come back as "x" and
        // fail.
        ASSERT_FALSE(bag.WriteProperty(QStringLiteral("SpoolPrinter"), value, QStringLiteral("x")));
        const QByteArray saved = bag.toText();
        // One line end in total means those inside the value were escaped; a raw one would split
        // the entry over two lines.
        EXPECT_EQ(saved.count('\n'), 1) << saved.toStdString();
        const Result<QVariant> back =
            bagOf(saved).ReadProperty(QStringLiteral("spoolprinter"), QStringLiteral("x"));
        ASSERT_TRUE(back.ok()) << text(back.error());
        EXPECT_EQ(back.value().typeId(), QMetaType::QString);
        EXPECT_EQ(back.value().toString(), value);
    }
}

TEST(SavedWindow, NumbersAndBooleansKeepTheirValue)
{
    struct Row {
        QVariant value;
        QVariant back;
    };
    // The text does not record a number's width, so reading picks it from the value: a qint16
    // returns as qint32, and -5000000000, below the 32-bit minimum of -2147483648, returns as
    // qint64.
    const Row rows[] = {
        {QVariant::fromValue(qint16(-32768)), QVariant::fromValue(qint32(-32768))},
        {QVariant::fromValue(qint32(2147483647)), QVariant::fromValue(qint32(2147483647))},
        {QVariant::fromValue(qint64(-5000000000)), QVariant::fromValue(qint64(-5000000000))},
        {QVariant(true), QVariant(true)},
        {QVariant(false), QVariant(false)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        FilePropertyBag bag;
        // A text default equals none of the numbers or booleans, so no row is left out as a
        // default.
        ASSERT_FALSE(bag.WriteProperty(QStringLiteral("n"), row.value, QVariant(QStringLiteral("d"))));
        const Result<QVariant> back = bagOf(bag.toText()).ReadProperty(QStringLiteral("n"), {});
        ASSERT_TRUE(back.ok()) << text(back.error());
        EXPECT_EQ(back.value(), row.back);
        // Checked as well as the value, because QVariant compares numbers across integer types and
        // would call a qint32 and a qint64 of the same value equal.
        EXPECT_EQ(back.value().typeId(), row.back.typeId());
    }
}

TEST(SavedWindow, ARestoreStopsAtTheFailingEntryWithTheEntriesBeforeItApplied)
{
    const auto c = freshControl();
    // 9 is a proper number but no known baud rate, so the error is an invalid value and not a type
    // mismatch. The three entries before it stay applied: there is no rollback, and a caller
    // cannot take a failed restore to mean an unchanged control.
    const OrvoError error = c->ReadProperties(bagOf("protocol = 1\n"
                                                    "showspooler = True\n"
                                                    "printerip = \"10.0.0.9\"\n"
                                                    "baud = 9\n"
                                                    "parity = 2\n"));
    EXPECT_EQ(error.number(), OrvoError::InvalidPropertyValue) << text(error);
    EXPECT_TRUE(mentions(error, QStringLiteral("\"Baud\""))) << text(error);
    EXPECT_EQ(c->Protocol(), OC_DirectSerial);
    EXPECT_TRUE(c->ShowSpooler());
    EXPECT_EQ(c->PrinterIP(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(c->BaudRate(), OC_9600);
    EXPECT_EQ(c->Parity(), OC_PARITY_NONE); // never reached
}

TEST(SavedWindow, AValueOfTheWrongTypeFailsAtItsEntry)
{
    struct Row {
        const char *window;
        int error;
        const char *entry;
    };
    // Overflow arises at different limits. 99999999999999999999 exceeds even 64 bits; 5000000000
    // is readable as a 64-bit number but too large for the protocol; 40000 would fit 32 bits but
    // is too large for the TCP port, which does accept -1. A number inside the type's range but
    // outside the enumeration, like parity 3, is an invalid value instead.
    const Row rows[] = {
        {"protocol = abc\n", OrvoError::TypeMismatch, "protocol"},
        {"protocol = 1.5\n", OrvoError::TypeMismatch, "protocol"},
        {"protocol =\n", OrvoError::TypeMismatch, "protocol"},
        {"protocol = 99999999999999999999\n", OrvoError::Overflow, "protocol"},
        {"protocol = 5000000000\n", OrvoError::Overflow, "Protocol"},
        {"showspooler = \"abc\"\n", OrvoError::TypeMismatch, "ShowSpooler"},
        {"showspooler = yes\n", OrvoError::TypeMismatch, "showspooler"},
        {"tcpport = 40000\n", OrvoError::Overflow, "TCPPort"},
        {"tcpport = \"port\"\n", OrvoError::TypeMismatch, "TCPPort"},
        {"baud = 70000\n", OrvoError::Overflow, "Baud"},
        {"parity = 3\n", OrvoError::InvalidPropertyValue, "Parity"},
        {"appearance = 99999\n", OrvoError::Overflow, "Appearance"},
        {"printerip = \"10.0\n", OrvoError::TypeMismatch, "printerip"},
        {"printerip = \"10.0\" trailing\n", OrvoError::TypeMismatch, "printerip"},
        {"printerip = \"\\q\"\n", OrvoError::TypeMismatch, "printerip"},
        {"printerip = \"\\u12\"\n", OrvoError::TypeMismatch, "printerip"},
        {"printerip = 10.0.0.1\n", OrvoError::TypeMismatch, "printerip"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.window);
        const auto c = freshControl();
        const ControlSnapshot before(*c);
        // The bag itself parses without an error for every row here: a malformed value is reported
        // when its entry is read, not when the text is loaded.
        const OrvoError error = c->ReadProperties(bagOf(row.window));
        EXPECT_EQ(error.number(), row.error) << text(error);
        EXPECT_TRUE(mentions(error, QStringLiteral("\"%1\"").arg(QLatin1String(row.entry))))
            << text(error);
        // The failing entry is the only one in the window.
        EXPECT_EQ(ControlSnapshot(*c), before);
    }
}

TEST(SavedWindow, AFileThatIsNotASavedWindowIsRefusedWithItsLine)
{
    QByteArray binary(512, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(318);
    for (char &b : binary)
        b = char(random.bounded(256));

    struct Row {
        const char *what;
        QByteArray text;
        const char *mentioned; // besides the origin
    };
    const Row rows[] = {
        {"binary", binary, "line 1 "},
        {"not UTF-8", "protocol = 1\nprinterip = \"caf\xe9\"\n", "line 2 "},
        {"a NUL byte", QByteArray("protocol = 1\0\n", 14), "line 1 "},
        {"cut short", "protocol = 1\ntcpport = 91", "tcpport = 91"},
        {"cut short in a name", "protocol = 1\ntcpp", "line 2 "},
        {"no equals sign", "protocol = 1\njust words\n", "line 2 "},
        {"no name", "= 5\n", "line 1 "},
        {"a name twice", "protocol = 1\n\nPROTOCOL = 2\n", "line 3 "},
        {"a name with %1 in it twice", "a%1 = 1\na%1 = 2\n", "repeats the entry \"a%1\" of line 1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Result<FilePropertyBag> bag =
            FilePropertyBag::fromText(row.text, QStringLiteral("/somewhere/w.window"));
        ASSERT_FALSE(bag.ok());
        EXPECT_EQ(bag.error().number(), OrvoError::InvalidFileFormat) << text(bag.error());
        EXPECT_TRUE(mentions(bag.error(), QStringLiteral("/somewhere/w.window")));
        EXPECT_TRUE(mentions(bag.error(), QLatin1String(row.mentioned))) << text(bag.error());
    }
}

TEST(SavedWindow, AnEmptyFileRestoresEveryDefault)
{
    // Starts with every setting changed, so each default seen afterwards was put there by the
    // restore.
    const auto c = changedControl();
    ASSERT_FALSE(c->ReadProperties(bagOf("")));
    const auto fresh = freshControl();
    // An empty window carries no output file and restores everything else.
    // (The hidden printer list keeps the names it was filled with.)
    fresh->setOutputFile(c->OutputFile());
    EXPECT_EQ(ControlSnapshot(*c).values, ControlSnapshot(*fresh).values);
    // Compared separately, since the check above looks at the snapshot's values alone.
    EXPECT_EQ(c->panel().protocolEntries, fresh->panel().protocolEntries);
}

TEST(SavedWindow, AWriteStopsAtAPortFieldThatIsNotANumber)
{
    const auto c = changedControl();
    // Puts the text into the field as typing would, past setSerialPortNum. It is found not to be a
    // number when WriteProperties asks for the port.
    c->editPanel([](PanelState &p) { p.comPortText = QStringLiteral("abc"); });
    FilePropertyBag bag;
    const OrvoError error = c->WriteProperties(bag);
    EXPECT_EQ(error.number(), OrvoError::TypeMismatch) << text(error);
    EXPECT_TRUE(mentions(error, QStringLiteral("\"SerPort\""))) << text(error);
    // The ten entries that come before SerPort are already in the bag, the later ones are not. A
    // host that ignored the error would save a partial window.
    EXPECT_EQ(bag.names(),
              (QStringList{"Protocol", "ShowParallel", "ShowSerial", "ShowSpooler", "ShowTCPIP",
                           "ShowFile", "PrinterIP", "TCPPort", "ParPort", "Baud"}));
}

TEST(SavedWindow, ABagRefusesNamesThatWouldBreakItsLineAndValuesItCannotHold)
{
    struct Row {
        QString name;
        QVariant value;
        int error;
    };
    // Each refused name would read back as something else: "a=b" splits at the first equals sign,
    // " a" loses its blank, "#a" becomes a comment, and the one with a line end adds a second
    // entry.
    const Row rows[] = {
        {QString(), QVariant(1), OrvoError::InvalidProcedureCall},
        {QStringLiteral("a=b"), QVariant(1), OrvoError::InvalidProcedureCall},
        {QStringLiteral(" a"), QVariant(1), OrvoError::InvalidProcedureCall},
        {QStringLiteral("#a"), QVariant(1), OrvoError::InvalidProcedureCall},
        {QStringLiteral("a\nb = 1"), QVariant(1), OrvoError::InvalidProcedureCall},
        {QStringLiteral("a"), QVariant(1.5), OrvoError::TypeMismatch},
        {QStringLiteral("a"), QVariant(QPoint(1, 2)), OrvoError::TypeMismatch},
        {QStringLiteral("a"), QVariant(), OrvoError::TypeMismatch},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        FilePropertyBag bag;
        // The default 0 equals none of the values, so a row cannot pass by being left out as a
        // default.
        const OrvoError error = bag.WriteProperty(row.name, row.value, QVariant(0));
        EXPECT_EQ(error.number(), row.error) << text(error);
        EXPECT_EQ(bag.toText(), QByteArray());
    }
}

// A control made from another's settings, as a fleet makes one per target
// from one restored control: nothing a host or the user could see differs
// from the original, and the two go their own ways afterwards.
TEST(SettingsOf, ACopyShowsWhatTheOriginalShows)
{
    struct Case {
        const char *name;
        std::function<std::unique_ptr<OrvoComm>()> make;
    };
    const Case cases[] = {
        {"defaults", freshControl},
        {"every setting changed", changedControl},
        {"restored from a saved window",
         [] {
             const auto saved = changedControl();
             FilePropertyBag bag;
             EXPECT_FALSE(saved->WriteProperties(bag));
             auto restored = freshControl();
             EXPECT_FALSE(restored->ReadProperties(bagOf(bag.toText())));
             return restored;
         }},
        {"a printer asked for that the spooler does not have",
         [] {
             auto c = changedControl();
             // Not in kPrinters, so the control keeps the name as an unmatched printer, which the
             // copy has to take over too.
             c->setSpoolPrinter(QStringLiteral("Back Office"));
             return c;
         }},
        {"a port field that is not a number",
         [] {
             auto c = freshControl();
             // Has no value as a number, so a copy made through the numeric property would lose
             // it; the field's text itself must be carried over.
             c->editPanel([](PanelState &panel) { panel.tcpPortText = QStringLiteral("91x"); });
             return c;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto original = c.make();
        // Settings come from the original, services from the second argument. The new source lists
        // the same printers, as a different list would show up in the snapshots.
        const OrvoComm copy(*original, OrvoCommServices{std::make_shared<FixedPrinterSource>(kPrinters), {}, {}});
        EXPECT_EQ(ControlSnapshot(copy), ControlSnapshot(*original));
        EXPECT_EQ(copy.unmatchedSpoolPrinter(), original->unmatchedSpoolPrinter());
        EXPECT_EQ(copy.printerListError(), original->printerListError());
    }
}

TEST(SettingsOf, ACopyTakesNoJobAndLeavesTheOriginalAsItWas)
{
    const auto original = changedControl();
    original->OrvoComm_Output("job of the original");
    // Taken after the output and before the copy is made, so it would show a change caused by the
    // copying as well as by the setters below.
    const ControlSnapshot before(*original);

    OrvoComm copy(*original, OrvoCommServices{std::make_shared<FixedPrinterSource>(kPrinters), {}, {}});
    EXPECT_TRUE(copy.printJob().isEmpty());
    // Each of these differs from the original's value, so state shared between the two would show
    // in the original's snapshot.
    copy.setProtocol(OC_TCPIP);
    copy.setPrinterIP(QStringLiteral("127.0.0.1"));
    copy.setSpoolPrinter(QStringLiteral("Kitchen"));
    EXPECT_EQ(ControlSnapshot(*original), before);
    EXPECT_EQ(original->printJob(), QByteArray("job of the original"));
}
