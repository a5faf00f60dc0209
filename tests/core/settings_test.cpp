// The connection settings as a host reads and writes them: every let with
// good, out-of-range, overflowing and wrong-type values.
#include "enumerations.h"
#include "orvocomm.h"
#include "printersource.h"
#include "testsupport.h"

#include <QVariant>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Every property as a get sees it: its value, or its error.
struct Snapshot {
    // The two lists run in the order of propertyNames(), one entry for each property. A failed get
    // adds an invalid QVariant here and its number to errors, so the positions stay in step and
    // two snapshots can be compared item by item.
    QList<QVariant> values;
    QList<int> errors;
    // Kept beside the gets because a get does not show everything. When a port field holds text
    // that is no number, the get only reports an error, and a change from one bad text to another
    // shows only here.
    PanelState panel;
    bool operator==(const Snapshot &) const = default;
};

// Reads each property through getProperty, the same way a host does by name, then copies the
// panel. Taken before and after a let, two equal snapshots prove that the let left no trace, not
// even in a property other than the one it named.
Snapshot snapshot(const OrvoComm &c)
{
    Snapshot s;
    for (const QString &name : OrvoComm::propertyNames()) {
        const Result<QVariant> r = c.getProperty(name);
        s.values << (r.ok() ? r.value() : QVariant());
        // A get that succeeds has error number 0, so this line needs no branch of its own.
        s.errors << r.error().number();
    }
    s.panel = c.panel();
    return s;
}

class Settings : public ::testing::Test
{
protected:
    // Builds a new control each time, and the table tests call it again for every row. The chosen
    // printer is there so that a test can notice when the choice is lost; with an empty choice,
    // dropping it would change nothing.
    void SetUp() override
    {
        c = std::make_unique<OrvoComm>(
            std::make_shared<FixedPrinterSource>(QStringList{u"Kitchen"_s, u"Front Desk"_s}));
        // The flag goes first and the printer second. Writing a show flag drops the chosen
        // printer, as setShowTCPIP does in a later test, so the other order could leave
        // SpoolPrinter empty.
        c->setShowSpooler(true);
        c->setSpoolPrinter(QStringLiteral("Kitchen"));
    }
    std::unique_ptr<OrvoComm> c;
};

} // namespace

TEST_F(Settings, ANewControlHoldsTheDefaults)
{
    // The fixture's control will not do here: SetUp has already turned ShowSpooler on and chosen a
    // printer. This one is untouched, and its printer source is given no names.
    OrvoComm fresh(std::make_shared<FixedPrinterSource>());
    EXPECT_EQ(fresh.Protocol(), OC_DirectParallel);
    EXPECT_TRUE(fresh.ShowDirectParallel());
    EXPECT_TRUE(fresh.ShowDirectSerial());
    EXPECT_FALSE(fresh.ShowSpooler());
    EXPECT_FALSE(fresh.ShowTCPIP());
    EXPECT_FALSE(fresh.ShowFileOutput());
    EXPECT_EQ(fresh.PrinterIP(), QStringLiteral("0.0.0.0"));
    // TCPPort and SerialPortNum return a Result, unlike their neighbours, because their value is
    // parsed from a text field on each get and the parsing can fail.
    EXPECT_EQ(fresh.TCPPort().value(), 9100);
    EXPECT_EQ(fresh.ParallelPortNum(), 1);
    EXPECT_EQ(fresh.BaudRate(), OC_9600);
    EXPECT_EQ(fresh.SerialPortNum().value(), 1);
    EXPECT_EQ(fresh.DataBits(), OC_DATABITS_8);
    EXPECT_EQ(fresh.Parity(), OC_PARITY_NONE);
    EXPECT_EQ(fresh.OutputFile(), QString());
    EXPECT_EQ(fresh.SpoolPrinter(), QString());
    EXPECT_EQ(fresh.VisualAppearance(), SHOW_3D);
    // The list offers just the protocols whose show flags are on. With two of the five flags true
    // by default, it holds two entries.
    EXPECT_EQ(fresh.panel().protocolEntries, (QStringList{u"Direct Parallel"_s, u"Direct Serial"_s}));
    EXPECT_EQ(fresh.panel().protocolText, QStringLiteral("Direct Parallel"));
    EXPECT_EQ(fresh.panel().visibleFrame(), PanelState::FrameParallel);
}

// Each row makes one let on a new control. A refused let must return the expected error and leave
// the snapshot equal; an accepted one is read back, because the value stored is not always the
// value given.
TEST_F(Settings, LetsByNameConvertOrFailWithoutChangingAnything)
{
    struct Row {
        const char *property;
        QVariant value;
        int error;        // 0: the let succeeds
        // Left empty in the rows that expect an error, where the snapshot comparison takes its
        // place.
        QVariant after;   // the get afterwards, when the let succeeds
    };
    // This is 8589934592, whose low 32 bits are all zero. A conversion that merely cut the number
    // down would turn it into 0 and accept it, so the row tells a range check from a truncation.
    const qint64 beyond32 = qint64(1) << 33;
    // Three outcomes are mixed here. BaudRate 70000 does not fit 16 bits and overflows, while 9600
    // fits but is no position in the list and is an invalid value. ParallelPortNum 5 is accepted
    // although no such option exists, and reads back as 0. SpoolPrinter matches names by exact
    // case, so "front desk" succeeds but leaves no printer chosen.
    const Row rows[] = {
        {"Protocol", 7, 0, 7},
        {"Protocol", QStringLiteral(" 3 "), 0, 3},
        {"Protocol", 2.5, 0, 2}, // half to even
        {"Protocol", 3.5, 0, 4},
        {"Protocol", QStringLiteral("abc"), OrvoError::TypeMismatch, {}},
        {"Protocol", QString(), OrvoError::TypeMismatch, {}},
        {"Protocol", beyond32, OrvoError::Overflow, {}},
        {"ShowTCPIP", QStringLiteral("true"), 0, true},
        {"ShowSpooler", 0, 0, false},
        {"ShowDirectSerial", -1, 0, true},
        {"ShowFileOutput", QStringLiteral("yes"), OrvoError::TypeMismatch, {}},
        {"PrinterIP", QStringLiteral("not an address"), 0, QStringLiteral("not an address")},
        {"TCPPort", -1, 0, qint16(-1)},
        {"TCPPort", 40000, OrvoError::Overflow, {}},
        {"TCPPort", QStringLiteral("port"), OrvoError::TypeMismatch, {}},
        {"ParallelPortNum", 3, 0, qint16(3)},
        {"ParallelPortNum", 5, 0, qint16(0)},
        {"ParallelPortNum", -32768, 0, qint16(0)},
        {"ParallelPortNum", 70000, OrvoError::Overflow, {}},
        {"BaudRate", OC_38400, 0, OC_38400},
        {"BaudRate", -1, 0, -1},
        {"BaudRate", 9600, OrvoError::InvalidPropertyValue, {}},
        {"BaudRate", 6, OrvoError::InvalidPropertyValue, {}},
        {"BaudRate", -2, OrvoError::InvalidPropertyValue, {}},
        {"BaudRate", 70000, OrvoError::Overflow, {}},
        {"BaudRate", beyond32, OrvoError::Overflow, {}},
        {"BaudRate", QStringLiteral("9600 baud"), OrvoError::TypeMismatch, {}},
        {"DataBits", OC_DATABITS_7, 0, OC_DATABITS_7},
        {"DataBits", 2, OrvoError::InvalidPropertyValue, {}},
        {"Parity", OC_PARITY_EVEN, 0, OC_PARITY_EVEN},
        {"Parity", 3, OrvoError::InvalidPropertyValue, {}},
        {"Parity", -40000, OrvoError::Overflow, {}},
        {"SerialPortNum", 4, 0, qint16(4)},
        {"SerialPortNum", 32768, OrvoError::Overflow, {}},
        {"OutputFile", QStringLiteral("/tmp/job.prn"), 0, QStringLiteral("/tmp/job.prn")},
        {"OutputFile", QVariant::fromValue(QStringList{u"a"_s}), OrvoError::TypeMismatch, {}},
        {"SpoolPrinter", QStringLiteral("Front Desk"), 0, QStringLiteral("Front Desk")},
        {"SpoolPrinter", QStringLiteral("front desk"), 0, QString()},
        {"VisualAppearance", SHOW_FLAT, 0, SHOW_FLAT},
        // The surface has two appearances: anything but flat reads back as three-dimensional.
        {"VisualAppearance", 5, 0, SHOW_3D},
        {"VisualAppearance", -1, 0, SHOW_3D},
        {"VisualAppearance", 32767, 0, SHOW_3D},
        {"VisualAppearance", 40000, OrvoError::Overflow, {}},
        {"VisualAppearance", QStringLiteral("flat"), OrvoError::TypeMismatch, {}},
        {"NoSuchProperty", 1, OrvoError::NoSuchProperty, {}},
    };
    for (const Row &row : rows) {
        // Starts every row from the same state. Without it a let that succeeded earlier, such as
        // ShowSpooler set to false, would still be in force for the rows after it.
        SetUp();
        const QString name = QString::fromLatin1(row.property);
        SCOPED_TRACE(QStringLiteral("%1 = %2").arg(name, row.value.toString()).toStdString());
        const Snapshot before = snapshot(*c);
        const OrvoError err = c->letProperty(name, row.value);
        // Success is error number 0, so the same comparison covers both kinds of row.
        EXPECT_EQ(err.number(), row.error) << err.toString().toStdString();
        if (row.error != 0) {
            EXPECT_FALSE(err.description().isEmpty());
            EXPECT_TRUE(snapshot(*c) == before) << "a failing let changed the control";
        } else {
            const Result<QVariant> got = c->getProperty(name);
            // A failed get has no value to compare, so the test ends here instead of going on to
            // read one.
            ASSERT_TRUE(got.ok());
            EXPECT_EQ(got.value(), row.after) << got.value().toString().toStdString();
        }
    }
}

// The fields are filled with raw text and only then read. This shows that the text is stored
// without a check, and that the number, the overflow or the type mismatch comes out of the get.
TEST_F(Settings, PortFieldsAreTextReadOnlyWhenTheGetRuns)
{
    struct Row {
        const char *text;
        int error;
        // Compared only when error is 0; in the other rows the zero is a filler.
        qint16 value;
    };
    // The limits are tried from both sides: 32767 and -32768 are read, 40000 and -32769 overflow.
    // Spaces around a number are ignored, so " 42 " gives 42, but an empty text is a type mismatch
    // and not 0.
    const Row rows[] = {
        {"1", 0, 1},
        {"-32768", 0, -32768},
        {"32767", 0, 32767},
        {" 42 ", 0, 42},
        {"40000", OrvoError::Overflow, 0},
        // Too large even for a double: still a number, and out of range.
        {"1e400", OrvoError::Overflow, 0},
        {"-1e400", OrvoError::Overflow, 0},
        {"-32769", OrvoError::Overflow, 0},
        {"abc", OrvoError::TypeMismatch, 0},
        {"", OrvoError::TypeMismatch, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromLatin1(row.text);
        // Writes both fields straight into the panel, as typing would. The setters could not do
        // this, since they take a 16-bit number and never a text such as "abc".
        c->editPanel([&](PanelState &p) {
            p.comPortText = text;
            p.tcpPortText = text;
        });
        // Both gets must follow the same rules, so one expected result serves the serial port and
        // the TCP port alike.
        for (const Result<qint16> &r : {c->SerialPortNum(), c->TCPPort()}) {
            EXPECT_EQ(r.error().number(), row.error);
            if (row.error == 0) {
                EXPECT_EQ(r.value(), row.value);
            }
        }
        // The field keeps what the user typed.
        EXPECT_EQ(c->panel().comPortText, text);
        EXPECT_EQ(c->panel().tcpPortText, text);
    }
}

// The setters put the number into the panel as text. A port is a signed 16-bit value there, so -1
// must stay "-1" and not turn into 65535, its unsigned reading, which the get would then refuse as
// an overflow.
TEST_F(Settings, NegativePortsAreWrittenWithTheirSign)
{
    c->setTCPPort(-1);
    c->setSerialPortNum(-300);
    EXPECT_EQ(c->panel().tcpPortText, QStringLiteral("-1"));
    EXPECT_EQ(c->panel().comPortText, QStringLiteral("-300"));
}

// Checks the declared properties in three steps: the list of names, a get and let by name for
// each, and then Qt's own property() and setProperty() with one row or more for each name.
TEST_F(Settings, QtReachesThePropertiesThroughTheMetaObject)
{
    // The comparison covers order as well as spelling, so moving a property's declaration fails
    // the test just as renaming it does.
    EXPECT_EQ(OrvoComm::propertyNames(),
              (QStringList{u"Protocol"_s, u"ShowDirectParallel"_s, u"ShowDirectSerial"_s, u"ShowSpooler"_s,
                           u"ShowTCPIP"_s, u"ShowFileOutput"_s, u"PrinterIP"_s, u"TCPPort"_s,
                           u"ParallelPortNum"_s, u"BaudRate"_s, u"SerialPortNum"_s, u"DataBits"_s,
                           u"Parity"_s, u"OutputFile"_s, u"SpoolPrinter"_s, u"VisualAppearance"_s}));
    // Every one of them has its let and get by name.
    for (const QString &name : OrvoComm::propertyNames()) {
        SCOPED_TRACE(name.toStdString());
        const Result<QVariant> value = c->getProperty(name);
        ASSERT_TRUE(value.ok());
        // The error converts to false when there is none. Whatever a get returns must therefore be
        // accepted by the let of the same name.
        EXPECT_FALSE(c->letProperty(name, value.value()));
    }

    const struct {
        const char *name;
        QVariant value;
        // Written with the exact integer width, qint32 for the list settings and qint16 for the
        // ports, since these are the types the properties have.
        QVariant after; // property() afterwards
    } rows[] = {
        {"Protocol", 4, qint32(4)},
        {"ShowTCPIP", true, true},
        {"PrinterIP", u"192.0.2.9"_s, u"192.0.2.9"_s},
        {"TCPPort", 515, QVariant::fromValue(qint16(515))},
        {"ParallelPortNum", 2, QVariant::fromValue(qint16(2))},
        {"BaudRate", OC_19200, qint32(OC_19200)},
        // A failing let through the meta-object changes nothing.
        {"BaudRate", 9600, qint32(OC_9600)},
        {"SerialPortNum", u"3"_s, QVariant::fromValue(qint16(3))},
        {"DataBits", OC_DATABITS_7, qint32(OC_DATABITS_7)},
        {"Parity", OC_PARITY_ODD, qint32(OC_PARITY_ODD)},
        {"OutputFile", u"/tmp/out.prn"_s, u"/tmp/out.prn"_s},
        {"SpoolPrinter", u"Front Desk"_s, u"Front Desk"_s},
        {"VisualAppearance", SHOW_FLAT, qint32(SHOW_FLAT)},
    };
    for (const auto &row : rows) {
        // The rows change the show flags, the protocol and the printer, so each needs a new
        // control. The row with the refused baud rate relies on it too: it expects the default
        // OC_9600, not the OC_19200 set by an earlier row.
        SetUp();
        SCOPED_TRACE(row.name);
        // True for the refused baud rate as well. The result says only that the property was found
        // and the value handed over, so a caller who must know whether the let worked has to use
        // letProperty or read the value back.
        EXPECT_TRUE(c->setProperty(row.name, row.value));
        EXPECT_EQ(c->property(row.name), row.after);
        // For a name that is not declared, QObject stores the value as a dynamic property, and
        // property() would then return it. The comparison above could pass that way without any
        // setter having run, which this check rules out.
        EXPECT_TRUE(c->dynamicPropertyNames().isEmpty()) << "setProperty made a dynamic property";
    }
    // Resets the control once more, then sets a named constant through Qt and reads it with the
    // typed getter, so the two routes are shown to reach the same setting.
    SetUp();
    EXPECT_TRUE(c->setProperty("Protocol", OC_File));
    EXPECT_EQ(c->Protocol(), OC_File);

    // A port field that holds no number reads as no value.
    c->editPanel([](PanelState &p) { p.tcpPortText = u"none"_s; });
    // property() has no way to return an error, so the failed get becomes an invalid QVariant.
    // getProperty would give the error itself.
    EXPECT_FALSE(c->property("TCPPort").isValid());
}

TEST_F(Settings, ParallelPortIsTheLastOptionOn)
{
    // Options 1 and 3 are both on, a state the setter does not produce. The get answers 3, the
    // highest one that is on, where a search stopping at the first would answer 1.
    c->editPanel([](PanelState &p) { p.parallelOption = {true, false, true, false}; });
    EXPECT_EQ(c->ParallelPortNum(), 3);
    c->setParallelPortNum(2);
    // Port n is entry n - 1, so port 2 turns on index 1. The setter also turns the others off; had
    // options 1 and 3 stayed on, the get would still answer 3.
    EXPECT_EQ(c->panel().parallelOption, (std::array<bool, 4>{false, true, false, false}));
}

TEST_F(Settings, AShowFlagRefillsThePrinterListAndDropsTheChosenPrinter)
{
    // The test means something only if a printer was chosen to begin with, hence the assertion.
    ASSERT_EQ(c->SpoolPrinter(), QStringLiteral("Kitchen"));
    // Setting an equal value is not a shortcut. An early return for an unchanged flag would keep
    // the printer chosen and break what hosts can observe.
    c->setShowTCPIP(false); // the value it already has
    EXPECT_EQ(c->SpoolPrinter(), QString());
    // Asks for the list explicitly before looking at the panel, so the check does not depend on
    // whether the flag has already filled it.
    c->ensurePrinterList();
    EXPECT_EQ(c->panel().printers, (QStringList{u"Kitchen"_s, u"Front Desk"_s}));
}

TEST_F(Settings, AnOverflowNamesThePropertyWhatItTakesAndTheValue)
{
    struct Row {
        const char *property;
        QVariant value;
        const char *description;
    };
    // The message carries the range of the type the let converts to: 16 bits for the ports and for
    // BaudRate, 32 bits for Protocol. Numbers appear bare, while texts are quoted with their
    // spaces kept. Infinity and NaN count as numbers out of range, not as type mismatches.
    const Row rows[] = {
        // The automatic port range starts above what the 16-bit port can hold.
        {"TCPPort", 37627, "Overflow: TCPPort takes -32768 to 32767, not 37627"},
        {"TCPPort", QStringLiteral(" 40000 "), "Overflow: TCPPort takes -32768 to 32767, not \" 40000 \""},
        {"SerialPortNum", -32769, "Overflow: SerialPortNum takes -32768 to 32767, not -32769"},
        {"ParallelPortNum", std::numeric_limits<double>::infinity(), "Overflow: ParallelPortNum takes -32768 to 32767, not inf"},
        // List positions are narrowed to 16 bits before the list is asked.
        {"BaudRate", 70000, "Overflow: BaudRate takes -32768 to 32767, not 70000"},
        {"VisualAppearance", 40000, "Overflow: VisualAppearance takes -32768 to 32767, not 40000"},
        {"Protocol", qint64(1) << 33, "Overflow: Protocol takes -2147483648 to 2147483647, not 8589934592"},
        {"ShowTCPIP", std::nan(""), "Overflow: ShowTCPIP takes True, False or a number, not nan"},
        // Names match in any case; the message names the property as the interface spells it.
        {"tcpport", 32768, "Overflow: TCPPort takes -32768 to 32767, not 32768"},
        // A long text is named by its start and its length.
        {"TCPPort", QString(u"9"_s.repeated(50)),
         "Overflow: TCPPort takes -32768 to 32767, not \"9999999999999999999999999999999999999999...\" (50 characters)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.property);
        // There is no SetUp between these rows. Every one of them fails, and a failing let changes
        // nothing, so one control serves them all.
        const OrvoError err = c->letProperty(QString::fromLatin1(row.property), row.value);
        EXPECT_EQ(err.number(), OrvoError::Overflow);
        EXPECT_EQ(err.description().toStdString(), row.description);
    }
    // Other refusals keep their own words.
    EXPECT_EQ(c->letProperty(u"TCPPort"_s, u"port"_s).description(), u"Type mismatch"_s);
}
