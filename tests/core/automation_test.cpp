// The automation interface: its 39 operations as hosts know them, and calls
// late-bound by member number with values as an automation host passes them.
#include "automation.h"
#include "enumerations.h"
#include "fakechannels.h"
#include "orvocomm.h"
#include "testsupport.h"

using Automation::Kind;
using Automation::Status;
using Automation::Type;

namespace {

// fromValue keeps the 16-bit type inside the variant. A plain QVariant(v) would hold an int, and
// the call would no longer arrive with the narrow type that a host passes.
QVariant i16(int v) { return QVariant::fromValue(qint16(v)); }
QVariant i32(int v) { return QVariant::fromValue(qint32(v)); }
// The bytes go in as a QByteArray and not as a QString, so no text decoding touches values from 80
// up or a NUL inside the text.
QVariant text(const QByteArray &b) { return QVariant(b); }

} // namespace

// Compares the list from Automation::operations() with the table position by position, so a
// changed order fails just as a changed number does. A property has two rows with one member
// number, first Get and then Let, and only the kind tells them apart. 7 methods and 16 properties
// with two rows each make the 39.
TEST(Automation, TheInterfaceHasItsThirtyNineOperationsInOrder)
{
    // Written out from the interface hosts compile against, not from the code.
    const struct {
        const char *name;
        qint32 member;
        Kind kind;
        Type type;
    } expected[] = {
        {"OrvoComm_InitialisePrintJob", 0x6003006E, Automation::Method, Type::Empty},
        {"OrvoComm_Output", 0x6003006F, Automation::Method, Type::Text},
        {"OrvoComm_Print", 0x60030070, Automation::Method, Type::Empty},
        {"OrvoComm_PrintTestPage", 0x60030071, Automation::Method, Type::Empty},
        {"OrvoComm_Command", 0x60030072, Automation::Method, Type::Long},
        {"Protocol", 0x68030065, Automation::Get, Type::Long}, {"Protocol", 0x68030065, Automation::Let, Type::Long},
        {"ShowDirectParallel", 0x68030064, Automation::Get, Type::Boolean},
        {"ShowDirectParallel", 0x68030064, Automation::Let, Type::Boolean},
        {"ShowDirectSerial", 0x68030063, Automation::Get, Type::Boolean},
        {"ShowDirectSerial", 0x68030063, Automation::Let, Type::Boolean},
        {"ShowSpooler", 0x68030062, Automation::Get, Type::Boolean},
        {"ShowSpooler", 0x68030062, Automation::Let, Type::Boolean},
        {"ShowTCPIP", 0x68030061, Automation::Get, Type::Boolean},
        {"ShowTCPIP", 0x68030061, Automation::Let, Type::Boolean},
        {"PrinterIP", 0x68030060, Automation::Get, Type::Text}, {"PrinterIP", 0x68030060, Automation::Let, Type::Text},
        {"ParallelPortNum", 0x6803005F, Automation::Get, Type::Integer},
        {"ParallelPortNum", 0x6803005F, Automation::Let, Type::Integer},
        {"BaudRate", 0x6803005E, Automation::Get, Type::Long}, {"BaudRate", 0x6803005E, Automation::Let, Type::Long},
        {"SerialPortNum", 0x6803005D, Automation::Get, Type::Integer},
        {"SerialPortNum", 0x6803005D, Automation::Let, Type::Integer},
        {"DataBits", 0x6803005C, Automation::Get, Type::Long}, {"DataBits", 0x6803005C, Automation::Let, Type::Long},
        {"Parity", 0x6803005B, Automation::Get, Type::Long}, {"Parity", 0x6803005B, Automation::Let, Type::Long},
        {"SaveSettings", 0x6003007A, Automation::Method, Type::Text},
        {"LoadSettings", 0x6003007B, Automation::Method, Type::Text},
        {"TCPPort", 0x6803005A, Automation::Get, Type::Integer}, {"TCPPort", 0x6803005A, Automation::Let, Type::Integer},
        {"ShowFileOutput", 0x6803007D, Automation::Get, Type::Boolean},
        {"ShowFileOutput", 0x6803007D, Automation::Let, Type::Boolean},
        {"OutputFile", 0x6803007C, Automation::Get, Type::Text}, {"OutputFile", 0x6803007C, Automation::Let, Type::Text},
        {"SpoolPrinter", 0x6803007E, Automation::Get, Type::Text},
        {"SpoolPrinter", 0x6803007E, Automation::Let, Type::Text},
        {"VisualAppearance", 0x6803007F, Automation::Get, Type::Long},
        {"VisualAppearance", 0x6803007F, Automation::Let, Type::Long},
    };
    const auto ops = Automation::operations();
    // This has to stop the test: the loop below runs to the size of ops and would read past the
    // end of the table if ops were longer.
    ASSERT_EQ(ops.size(), std::size(expected));
    for (size_t i = 0; i < ops.size(); ++i) {
        // Counts from 1, so a failure names the operation as 1 to 39 and not by its index.
        SCOPED_TRACE(i + 1);
        EXPECT_STREQ(ops[i].name, expected[i].name);
        EXPECT_EQ(ops[i].member, expected[i].member);
        EXPECT_EQ(ops[i].kind, expected[i].kind);
        EXPECT_EQ(ops[i].type, expected[i].type);
    }
}

TEST(Automation, EachOperationGoesThroughItsOwnMembersRowAndTheRowsPropertiesAreTheControls)
{
    const auto members = Automation::members();
    ASSERT_EQ(members.size(), 23u);
    size_t operationsOfRows = 0;
    for (const Automation::MemberRow &m : members) {
        SCOPED_TRACE(m.name);
        // A method runs its body; a property's get and let run instead.
        if (m.isProperty())
            EXPECT_TRUE(m.get && m.let && !m.run);
        else
            EXPECT_TRUE(m.run && !m.get && !m.let);
        operationsOfRows += m.isProperty() ? 2 : 1;
    }
    EXPECT_EQ(operationsOfRows, Automation::operations().size());
    for (const Automation::Operation &op : Automation::operations()) {
        SCOPED_TRACE(op.name);
        ASSERT_NE(op.row, nullptr);
        EXPECT_EQ(op.row->number, op.member);
        EXPECT_STREQ(op.row->name, op.name);
        EXPECT_EQ(op.row->type, op.type);
        EXPECT_TRUE(op.row->kinds & op.kind);
    }

    // The properties Qt reaches by name are the table's, no more and no fewer.
    QStringList tableProperties;
    for (const Automation::MemberRow &m : members) {
        if (m.isProperty())
            tableProperties << QString::fromLatin1(m.name);
    }
    QStringList metaProperties = OrvoComm::propertyNames();
    tableProperties.sort();
    metaProperties.sort();
    EXPECT_EQ(tableProperties, metaProperties);

    // A property is found in any letter case; a method is no property.
    const struct {
        const char *name;
        qint32 member; // 0: none
    } lookups[] = {
        {"Protocol", Automation::Member::Protocol},
        {"tcpport", Automation::Member::TCPPort},
        {"SPOOLPRINTER", Automation::Member::SpoolPrinter},
        {"SaveSettings", 0},
        {"OrvoComm_Output", 0},
        {"", 0},
        {"Protocol ", 0},
    };
    for (const auto &l : lookups) {
        SCOPED_TRACE(l.name);
        const Automation::MemberRow *found = Automation::findProperty(QString::fromLatin1(l.name));
        EXPECT_EQ(found ? found->number : 0, l.member);
    }
    auto c = std::make_unique<OrvoComm>();
    EXPECT_EQ(c->letProperty(QStringLiteral("LoadSettings"), QVariant(QByteArray("Shop"))).number(),
              OrvoError::noSuchProperty().number());
}

// Runs the three calls in the order that a print needs: start the job, append to it, print it. The
// delivery must hold exactly the bytes of the one append.
TEST(Automation, TheUtilitysThreeCallsHandTheAppendedBytesToThePrint)
{
    auto record = std::make_shared<FakeDeliveries>();
    auto c = controlWithFakeChannels(record);
    // Puts bytes into the job beforehand. If the first call did not empty the job, the delivery
    // would start with them and the comparison at the end would fail.
    c->OrvoComm_Output("left over");
    // The length is given because the data is binary. These 10 bytes, the NUL and the two high
    // bytes make 13; code that took the data for a C string would deliver only the first 10.
    QByteArray bytes("\x1b\x1d#W00000\n", 10);
    bytes.append('\0');
    bytes.append("\x80\xff", 2);
    EXPECT_EQ(Automation::invoke(*c, 0x6003006E, Automation::Method, {}).status, Status::Ok);
    EXPECT_EQ(Automation::invoke(*c, 0x6003006F, Automation::Method, {text(bytes)}).status, Status::Ok);
    EXPECT_EQ(Automation::invoke(*c, 0x60030070, Automation::Method, {}).status, Status::Ok);
    // Stops here unless there is exactly one delivery, as the next line reads the first element.
    ASSERT_EQ(record->deliveries.size(), 1);
    EXPECT_TRUE(sameBytes(bytes, record->deliveries[0].bytes));
}

// All reads and writes go to one control, so the rows of the table depend on each other: each
// starts from the value that an earlier row left in the same property.
TEST(Automation, PropertiesReadAndWriteByMemberNumberWithTheHostsConversions)
{
    auto c = controlWithFakeChannels(std::make_shared<FakeDeliveries>());
    // Reads a member through the same late-bound path as the writes. It serves for the defaults
    // and for the look back after each row.
    const auto get = [&](qint32 member) { return Automation::invoke(*c, member, Automation::Get, {}); };

    // The defaults, typed as the interface types them.
    EXPECT_EQ(get(0x68030065).result, i32(OC_DirectParallel));
    EXPECT_EQ(get(0x68030064).result, QVariant(true));
    EXPECT_EQ(get(0x68030062).result, QVariant(false));
    EXPECT_EQ(get(0x68030060).result, text("0.0.0.0"));
    EXPECT_EQ(get(0x6803005F).result, i16(1));
    EXPECT_EQ(get(0x6803005E).result, i32(OC_9600));
    // The port is a signed 16-bit value like ParallelPortNum; 9100 fits below the limit of 32767.
    EXPECT_EQ(get(0x6803005A).result, i16(9100));
    EXPECT_EQ(get(0x6803007C).result, text(""));

    // The column after holds what a get returns once the let is done. A let that raises must leave
    // the old value: BaudRate is set to OC_19200, the let of 9600 raises, and OC_19200 is read
    // again. ParallelPortNum likewise stays 3 through "three" and 70000, until the empty value
    // makes it 0. An error of 0 means that none was raised.
    const struct {
        const char *what;
        qint32 member;
        QVariant value;
        Status status;
        int error;
        QVariant after;
    } rows[] = {
        {"a list position", 0x6803005E, i32(OC_19200), Status::Ok, 0, i32(OC_19200)},
        {"9600 is not OC_9600", 0x6803005E, i32(9600), Status::Raised, OrvoError::InvalidPropertyValue, i32(OC_19200)},
        {"text that is a number", 0x6803005F, text("3"), Status::Ok, 0, i16(3)},
        {"text that is not", 0x6803005F, text("three"), Status::Raised, OrvoError::TypeMismatch, i16(3)},
        {"out of the 16-bit range", 0x6803005F, i32(70000), Status::Raised, OrvoError::Overflow, i16(3)},
        {"the empty value is 0", 0x6803005F, QVariant(), Status::Ok, 0, i16(0)},
        {"the empty value is false", 0x68030062, QVariant(), Status::Ok, 0, QVariant(false)},
        {"a Boolean from -1", 0x68030062, i16(-1), Status::Ok, 0, QVariant(true)},
        {"bytes above 7F in a text", 0x68030060, text("\xe9\xff"), Status::Ok, 0, text("\xe9\xff")},
        {"the empty value is empty text", 0x68030060, QVariant(), Status::Ok, 0, text("")},
    };
    // The order of the rows matters. Moving the row that sets 3 behind the failing ones would
    // break their expected values.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const Automation::Outcome let = Automation::invoke(*c, row.member, Automation::Let, {row.value});
        // Status::Raised says that the call was bound and then ended in an error; the number of
        // that error is checked on its own, as a wrong type and an overflow share this status.
        EXPECT_EQ(let.status, row.status);
        EXPECT_EQ(let.error.number(), row.error) << let.error.toString().toStdString();
        EXPECT_EQ(get(row.member).result, row.after);
    }
}

// Calls that do not fit the interface come back with a status and without an OrvoError, unlike a
// let that raises. Neither the job nor the panel may show a trace of them.
TEST(Automation, CallFaultsAreToldApartAndChangeNothing)
{
    auto c = controlWithFakeChannels(std::make_shared<FakeDeliveries>());
    // The job must not be empty here. Two rows aim at 0x6003006E, which empties the job, so a call
    // carried out in spite of its fault would show as lost bytes.
    c->OrvoComm_Output("job");
    // A copy and not a reference, so that the comparison in the loop is with the state before the
    // first call.
    const PanelState before = c->panel();
    // Each row has one fault. 0x60030073 is the number right after OrvoComm_Command and belongs to
    // no operation. The let on a method brings the one value a let needs, so its kind is what is
    // wrong with it, not its argument count.
    const struct {
        const char *what;
        qint32 member;
        Kind kind;
        QVariantList arguments;
        Status status;
    } rows[] = {
        {"no such member", 0x60030073, Automation::Method, {}, Status::UnknownMember},
        {"no such member, as a get", 0x12345678, Automation::Get, {}, Status::UnknownMember},
        {"a let on a method", 0x6003006E, Automation::Let, {i32(1)}, Status::WrongKind},
        {"a method call of a property", 0x68030065, Automation::Method, {}, Status::WrongKind},
        {"a get of a method", 0x6003006F, Automation::Get, {}, Status::WrongKind},
        {"too many arguments", 0x6003006E, Automation::Method, {i32(1)}, Status::WrongArgumentCount},
        {"too few arguments", 0x6003006F, Automation::Method, {}, Status::WrongArgumentCount},
        {"a let without its value", 0x68030065, Automation::Let, {}, Status::WrongArgumentCount},
        {"a get with an argument", 0x68030065, Automation::Get, {i32(1)}, Status::WrongArgumentCount},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const Automation::Outcome outcome = Automation::invoke(*c, row.member, row.kind, row.arguments);
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_FALSE(outcome.error.isError());
        EXPECT_TRUE(sameBytes("job", c->printJob()));
        EXPECT_EQ(c->panel(), before);
    }
}

// Follows one large text through two appends: the first shares its buffer, the second has to add
// to it without changing the text the caller still holds.
TEST(Automation, AHeldTextGoesIntoAnEmptyJobWithoutACopy)
{
    auto c = controlWithFakeChannels(std::make_shared<FakeDeliveries>());
    // 1 << 20 is 1048576 bytes. Equal addresses of the two buffers prove the sharing, which equal
    // contents could not.
    const QByteArray data(1 << 20, '\x80');
    // Sharing is possible only while the job is empty; bytes already in it would have to be joined
    // with the new ones in one buffer.
    ASSERT_EQ(Automation::invoke(*c, 0x6003006E, Automation::Method, {}).status, Status::Ok);
    ASSERT_EQ(Automation::invoke(*c, 0x6003006F, Automation::Method, {text(data)}).status, Status::Ok);
    // One buffer for both: the job shares the host's bytes.
    EXPECT_EQ(c->printJob().constData(), data.constData());

    // A view of the host's memory is copied: the host may free it at once.
    std::vector<char> hostBuffer{'\x00', '\xff'};
    // The view only points at the vector, which therefore has to stay alive until the call
    // returns. std::span(&view, 1) passes this single argument as a list of one.
    const Automation::Argument view = Automation::Argument::text(QByteArrayView(hostBuffer.data(), 2));
    ASSERT_EQ(Automation::call(*c, 0x6003006F, Automation::Method, std::span(&view, 1)).status, Status::Ok);
    // Overwrites the two bytes after the call. A job that still pointed at them would now end in
    // "xx" and not in 00 FF.
    hostBuffer.assign({'x', 'x'});
    // The host's own text never changes.
    EXPECT_EQ(data, QByteArray(1 << 20, '\x80'));
    // 1048576 + 2 = 1048578 bytes are expected. The literal starts with a NUL, so without its
    // length it would be an empty array.
    EXPECT_TRUE(sameBytes(data + QByteArray("\x00\xff", 2), c->printJob()));
}
