// The type library as hosts read it, and the resources that must agree with
// it: the identifier lists, the version block and the toolbox picture.
#include "libraryresources.h"
#include "printercommandtable.h"
#include "testsupport.h"
#include "typelibrary.h"

#include <QSet>
#include <QtEndian>

using TypeLibrary::TypeKind;

namespace {

// These helpers read little-endian fields at a byte offset, whatever the byte order of the machine
// running the test. They check no bounds, so a caller asserts the array's size first. The offset
// need not be aligned: the bitmap file's fields at 2 and 10 are not on four-byte boundaries.
quint32 u32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }
qint32 i32(const QByteArray &b, qsizetype at) { return qFromLittleEndian<qint32>(b.constData() + at); }
quint16 u16(const QByteArray &b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }

} // namespace

TEST(TypeLibrary, IsOrvoLinkVersion43ForEnglishUnitedStates)
{
    const TypeLibrary::Library &lib = TypeLibrary::library();
    EXPECT_STREQ(lib.name, "OrvoLink");
    EXPECT_STREQ(lib.documentation, "OrvoLink");
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(lib.version, (TypeLibrary::Version{4, 3}));
    EXPECT_EQ(lib.locale, 1033u);
    EXPECT_EQ(lib.flags, 0x2u); // a control library, nothing else
    EXPECT_STREQ(lib.imports, "stdole2");
    EXPECT_STREQ(TypeLibrary::progId, "OrvoLink.OrvoComm");
}

// The order of the rows is part of what is tested: each description is compared with the row at
// the same index, not looked up by name.
TEST(TypeLibrary, HoldsItsThirteenTypeDescriptionsInOrder)
{
    // Flags with automation's values: hidden 0x10, control 0x20, dual 0x40,
    // non-extensible 0x80, automation-compatible 0x100, dispatchable 0x1000.
    const struct {
        const char *name;
        TypeKind kind;
        // The whole value is compared, so an extra flag fails as a missing one does. For example
        // 0x11D0 is 0x1000 + 0x100 + 0x80 + 0x40 + 0x10, while the event interface's 0x1090 lacks
        // dual and automation-compatible.
        quint32 flags;
        TypeLibrary::Version version;
        // Null where the description refers to no other type; the loop then leaves refersTo
        // unchecked.
        const char *refersTo;
        int members;
    } expected[] = {
        {"_OrvoComm", TypeKind::Dispatch, 0x11D0, {1, 4}, nullptr, 39},
        {"OrvoComm", TypeKind::Class, 0x20, {1, 4}, "_OrvoComm", 0},
        {"OrvoComm___v0", TypeKind::Alias, 0x10, {1, 0}, "_OrvoComm", 0},
        {"OrvoComm___v1", TypeKind::Alias, 0x10, {1, 1}, "_OrvoComm", 0},
        {"OrvoComm___v2", TypeKind::Alias, 0x10, {1, 2}, "_OrvoComm", 0},
        {"__OrvoComm", TypeKind::Dispatch, 0x1090, {1, 4}, nullptr, 0},
        {"CutTypes", TypeKind::Enumeration, 0, {1, 0}, nullptr, 4},
        {"AppearanceTypes", TypeKind::Enumeration, 0, {1, 0}, nullptr, 2},
        {"Protocols", TypeKind::Enumeration, 0, {1, 0}, nullptr, 5},
        {"BaudRates", TypeKind::Enumeration, 0, {1, 0}, nullptr, 6},
        {"DataBitTypes", TypeKind::Enumeration, 0, {1, 0}, nullptr, 2},
        {"ParityTypes", TypeKind::Enumeration, 0, {1, 0}, nullptr, 3},
        {"PrinterCommands", TypeKind::Enumeration, 0, {1, 0}, nullptr, 30},
    };
    const auto types = TypeLibrary::library().types;
    // This has to be an assertion, because the loop below uses the library's own count to index
    // the table of expected rows.
    ASSERT_EQ(types.size(), std::size(expected));
    for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(types[i].name, expected[i].name);
        EXPECT_EQ(types[i].kind, expected[i].kind);
        EXPECT_EQ(types[i].flags, expected[i].flags);
        EXPECT_EQ(types[i].version, expected[i].version);
        if (expected[i].refersTo) {
            EXPECT_STREQ(types[i].refersTo, expected[i].refersTo);
        }
        // A description with hasOperations set has its members in the automation table, so they
        // are counted there; the others are counted from their own list. This is how _OrvoComm
        // comes to 39.
        const int members = types[i].hasOperations ? int(Automation::operations().size()) : int(types[i].members.size());
        EXPECT_EQ(members, expected[i].members);
    }
    EXPECT_STREQ(TypeLibrary::find("OrvoComm")->defaultSource, "__OrvoComm");
}

// Names and values are both fixed here, in order, because a host may use either: a renamed member
// breaks its source and a renumbered one changes what its compiled code asks for.
TEST(TypeLibrary, EnumerationsHaveTheirMembersAndValues)
{
    const struct {
        const char *enumeration;
        std::vector<std::pair<const char *, qint32>> members;
    } expected[] = {
        {"CutTypes", {{"OC_FullCut", 0}, {"OC_PartialCut", 1}, {"OC_FullCutNoFeed", 2}, {"OC_PartialCutNoFeed", 3}}},
        {"AppearanceTypes", {{"SHOW_FLAT", 0}, {"SHOW_3D", 1}}},
        {"Protocols",
         {{"OC_DirectParallel", 0}, {"OC_DirectSerial", 1}, {"OC_TCPIP", 2}, {"OC_Spooler", 3}, {"OC_File", 4}}},
        {"BaudRates",
         {{"OC_1200", 0}, {"OC_2400", 1}, {"OC_9600", 2}, {"OC_14400", 3}, {"OC_19200", 4}, {"OC_38400", 5}}},
        {"DataBitTypes", {{"OC_DATABITS_8", 0}, {"OC_DATABITS_7", 1}}},
        {"ParityTypes", {{"OC_PARITY_NONE", 0}, {"OC_PARITY_ODD", 1}, {"OC_PARITY_EVEN", 2}}},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.enumeration);
        const TypeLibrary::TypeDescription *type = TypeLibrary::find(e.enumeration);
        ASSERT_NE(type, nullptr);
        // The sizes must agree before the members are compared by index, or the loop could run
        // past the end of the library's list.
        ASSERT_EQ(type->members.size(), e.members.size());
        for (size_t i = 0; i < e.members.size(); ++i) {
            EXPECT_STREQ(type->members[i].name, e.members[i].first);
            EXPECT_EQ(type->members[i].value, e.members[i].second);
        }
    }
    // The thirty printer commands: code n is the table's command n.
    const TypeLibrary::TypeDescription *commands = TypeLibrary::find("PrinterCommands");
    // The exact count comes first because front(), back() and the indexes 0 to 29 below rely on
    // it.
    ASSERT_EQ(commands->members.size(), 30u);
    EXPECT_STREQ(commands->members.front().name, "OC_FULL_CUT");
    EXPECT_STREQ(commands->members.back().name, "OC_HEIGHT_X6");
    // Three things must agree for each code: the member's position, its value and the name the
    // command table gives for that code. A command inserted in the middle of only one of the two
    // lists fails from that code on.
    for (qint32 code = 0; code < 30; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(commands->members[size_t(code)].value, code);
        EXPECT_EQ(QString::fromLatin1(commands->members[size_t(code)].name), PrinterCommandTable::name(code));
    }
}

// Each row goes from a member identifier and a kind of call to an operation, then to the detail
// the type library gives for it.
TEST(TypeLibrary, MethodParametersAndEnumeratedTypesAreNamed)
{
    const struct {
        qint32 member;
        Automation::Kind kind;
        const char *typeName;
        // Null means that the detail must name no parameter; by-reference passing is then not
        // looked at.
        const char *parameter;
    } rows[] = {
        {0x6003006F, Automation::Method, "String", "printdata"},
        {0x60030072, Automation::Method, "PrinterCommands", "cmnd"},
        {0x6003007A, Automation::Method, "String", "sname"},
        {0x6003007B, Automation::Method, "String", "sname"},
        {0x68030065, Automation::Let, "Protocols", nullptr},
        {0x6803005E, Automation::Get, "BaudRates", nullptr},
        {0x6803007F, Automation::Get, "AppearanceTypes", nullptr},
        {0x6803005A, Automation::Get, "Integer", nullptr},
        {0x6003006E, Automation::Method, "", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.member);
        const Automation::Lookup found = Automation::lookup(row.member, row.kind);
        // The operation is dereferenced on the next line, so a failed lookup has to end the test
        // here.
        ASSERT_NE(found.operation, nullptr);
        const TypeLibrary::MemberDetail d = TypeLibrary::detail(*found.operation);
        EXPECT_STREQ(d.typeName, row.typeName);
        if (row.parameter) {
            EXPECT_STREQ(d.parameter, row.parameter);
            EXPECT_TRUE(d.byReference);
        } else {
            EXPECT_EQ(d.parameter, nullptr);
        }
    }
}

TEST(TypeLibrary, IdentifiersAreFixedAndDistinct)
{
    using namespace TypeLibrary::Ids;
    // A new identifier has to be added to this list by hand, or the checks for null and duplicate
    // values do not cover it.
    const Guid all[] = {library, orvoComm, iOrvoComm, iOrvoCommV0, iOrvoCommV1, iOrvoCommV2, eventsOrvoComm,
                        eventsOrvoCommV0, eventsOrvoCommV1, eventsOrvoCommV2, cutTypes, appearanceTypes,
                        protocols, baudRates, dataBitTypes, parityTypes, printerCommands};
    QSet<QString> seen;
    for (const Guid &id : all) {
        EXPECT_NE(id, Guid{});
        seen.insert(id.toString());
    }
    // The set drops duplicates, so its size equals the array's only when no two identifiers are
    // the same.
    EXPECT_EQ(seen.size(), qsizetype(std::size(all)));
    // Hosts hold these texts; they never change.
    EXPECT_EQ(TypeLibrary::library().guid.toString(), QStringLiteral("{CE2D6A9F-9A69-4433-80E4-D4AAE4E2426C}"));
    EXPECT_EQ(orvoComm.toString(), QStringLiteral("{F10A72C6-CC4B-4B50-B97C-D4D3F683A597}"));
    EXPECT_EQ(iOrvoComm.toString(), QStringLiteral("{64488AB4-DB9A-4331-8402-07EF3B98D424}"));
    EXPECT_EQ(eventsOrvoComm.toString(), QStringLiteral("{E08ECDC9-C86F-427B-9660-BF2ADC1D57D2}"));
    // Each type description carries its own identifier.
    for (const TypeLibrary::TypeDescription &type : TypeLibrary::library().types)
        EXPECT_TRUE(seen.contains(type.guid.toString())) << type.name;
}

// Parsing takes either case of hex digit, with or without the braces, and gives the same value for
// each.
TEST(Guid, ParsesItsTextAndRefusesWhatIsNotOne)
{
    const auto id = Guid::parse(u"{b8ddf3df-44bb-4784-9133-6ce4b9e7a840}");
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(*id, TypeLibrary::Ids::iOrvoCommV0);
    EXPECT_EQ(Guid::parse(u"B8DDF3DF-44BB-4784-9133-6CE4B9E7A840"), id);
    // The refused texts include one that is a digit short and one with G for a digit. The last has
    // lost a dash but gained a digit, so it still has 36 characters and only a check of the dash
    // positions can refuse it.
    for (const char16_t *bad : {u"", u"{B8DDF3DF-44BB-4784-9133-6CE4B9E7A84}", u"{B8DDF3DF-44BB-4784-9133-6CE4B9E7A84G}",
                                u"B8DDF3DF44BB-4784-9133-6CE4B9E7A8401"}) {
        SCOPED_TRACE(QString::fromUtf16(bad).toStdString());
        EXPECT_FALSE(Guid::parse(bad).has_value());
    }
}

TEST(LibraryResources, IdentifierListsAgreeWithTheTypeLibrary)
{
    const struct {
        const char *resource;
        QByteArray bytes;
        // Null marks a slot whose identifier has no description in the type library. Such a slot
        // is checked only for being different from the others and, further down, for being absent
        // from the library.
        std::array<const char *, 4> oldestFirst;
        // COM's layout stores the first three groups little-endian and the last eight bytes as
        // written: B8DDF3DF-44BB-4784 becomes DF F3 DD B8, BB 44, 84 47, and then 91 33 follows
        // unchanged.
        const char *firstInComLayout;
    } rows[] = {
        {"_IID_ORVOCOMM", LibraryResources::interfaceIds(),
         {"OrvoComm___v0", "OrvoComm___v1", "OrvoComm___v2", "_OrvoComm"},
         "DF F3 DD B8 BB 44 84 47 91 33 6C E4 B9 E7 A8 40"},
        {"_SRCIID_ORVOCOMM", LibraryResources::sourceInterfaceIds(), {nullptr, nullptr, nullptr, "__OrvoComm"},
         "72 4E 95 1B FF 63 50 49 84 7F 0D 56 9C 40 B4 8B"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.resource);
        // Four bytes of length and four identifiers of 16 bytes make 68. The length field counts
        // only the identifiers: 64, which is 40 00 00 00 in little-endian order.
        ASSERT_EQ(row.bytes.size(), 68);
        EXPECT_TRUE(sameBytes(hexBytes("40 00 00 00"), row.bytes.left(4)));
        EXPECT_TRUE(sameBytes(hexBytes(row.firstInComLayout), row.bytes.mid(4, 16)));
        QSet<QByteArray> distinct;
        for (int i = 0; i < 4; ++i) {
            // Slot i starts after the length field, so slot 3 covers bytes 52 to 67.
            const QByteArray slot = row.bytes.mid(4 + 16 * i, 16);
            distinct.insert(slot);
            if (row.oldestFirst[size_t(i)]) {
                EXPECT_TRUE(sameBytes(TypeLibrary::find(row.oldestFirst[size_t(i)])->guid.toBytes(), slot)) << i;
            }
        }
        EXPECT_EQ(distinct.size(), 4);
    }
    // The event interface's earlier versions appear nowhere else.
    for (int i = 0; i < 3; ++i) {
        // Only slots 0 to 2 are taken. Slot 3 is the current event interface, which the type
        // library does describe.
        const QByteArray earlier = LibraryResources::sourceInterfaceIds().mid(4 + 16 * i, 16);
        for (const TypeLibrary::TypeDescription &type : TypeLibrary::library().types)
            EXPECT_NE(type.guid.toBytes(), earlier) << type.name;
    }
}

TEST(LibraryResources, VersionBlockMarksASelfRegisteringLibrary)
{
    const LibraryResources::VersionBlock &v = LibraryResources::version();
    EXPECT_STREQ(v.fileVersion, "0.01.0026");
    EXPECT_STREQ(v.productVersion, "0.01.0026");
    // The four numbers are not the text split at its dots: 0.01.0026 has three parts, and its 26
    // is the fourth number, after a zero.
    EXPECT_EQ(v.fileVersionNumbers, (std::array<quint16, 4>{0, 1, 0, 26}));
    EXPECT_EQ(v.productVersionNumbers, (std::array<quint16, 4>{0, 1, 0, 26}));
    EXPECT_EQ(v.fileType, 2u);
    // The key may stand anywhere in the list, so the whole list is searched and the test fails if
    // it never turns up.
    bool selfRegister = false;
    for (const LibraryResources::VersionString &s : v.strings) {
        if (QByteArray(s.key) == "OLESelfRegister") {
            selfRegister = true;
            EXPECT_STREQ(s.value, "");
        }
    }
    EXPECT_TRUE(selfRegister);
}

TEST(LibraryResources, ToolboxPictureIsSixteenByFifteenAt24Bits)
{
    const QByteArray dib = LibraryResources::toolboxBitmap();
    // A 40-byte header is followed by 15 rows of 16 pixels at 3 bytes each. A row is 48 bytes,
    // already a multiple of four, so the format adds no padding and the total is 760.
    ASSERT_EQ(dib.size(), 40 + 16 * 3 * 15);
    EXPECT_EQ(u32(dib, 0), 40u);
    EXPECT_EQ(i32(dib, 4), 16);
    // A positive height means that the rows are stored from the bottom up.
    EXPECT_EQ(i32(dib, 8), 15);
    EXPECT_EQ(u16(dib, 12), 1);
    EXPECT_EQ(u16(dib, 14), 24);
    EXPECT_EQ(u32(dib, 16), 0u);
    EXPECT_EQ(u32(dib, 20), 720u);
    // A picture, not a blank: several colours.
    QSet<QByteArray> colours;
    // Stepping three bytes at a time stays on pixel boundaries only because the rows have no
    // padding.
    for (qsizetype at = 40; at < dib.size(); at += 3)
        colours.insert(dib.mid(at, 3));
    EXPECT_GE(colours.size(), 5);

    const QByteArray file = LibraryResources::toolboxBitmapFile();
    EXPECT_TRUE(file.startsWith("BM"));
    EXPECT_EQ(u32(file, 2), quint32(file.size()));
    // The pixels start after the 14-byte file header and the 40-byte picture header. The rest of
    // the file, from byte 14, must be the same picture the library gives without a file header.
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(file.mid(14), dib);
}
