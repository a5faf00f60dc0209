// The interface's one member table: each member's number, name, kind and
// type, its get and let or its body, and where the persistence hooks keep
// it. The dispatcher, the properties by name, the persistence hooks and
// orvolink-names all read this table.
#include "automation.h"

#include "orvocomm.h"
#include "variantconvert.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace Automation {
namespace {

// --- The methods' bodies ----------------------------------------------------

// A text argument as bytes; numbers and Booleans as their automation text.
Result<QByteArray> textBytes(const Argument &argument)
{
    if (argument.type() == Type::Text)
        return argument.textView().toByteArray();
    const Result<QString> text = VariantConvert::toText(argument.toVariant());
    if (!text.ok())
        return text.error();
    return text.value().toLatin1();
}

OrvoError initialisePrintJob(OrvoComm &control, const Argument &)
{
    control.OrvoComm_InitialisePrintJob();
    return {};
}

OrvoError output(OrvoComm &control, const Argument &argument)
{
    // The text goes into the job as the host holds it: no copy on the way.
    if (argument.type() == Type::Text) {
        if (const QByteArray *shared = argument.sharedBytes())
            control.outputShared(*shared);
        else
            control.OrvoComm_Output(argument.textView());
        return {};
    }
    const Result<QByteArray> bytes = textBytes(argument);
    if (!bytes.ok())
        return bytes.error();
    control.outputShared(bytes.value());
    return {};
}

OrvoError print(OrvoComm &control, const Argument &)
{
    return control.OrvoComm_Print();
}

OrvoError printTestPage(OrvoComm &control, const Argument &)
{
    return control.OrvoComm_PrintTestPage();
}

OrvoError command(OrvoComm &control, const Argument &argument)
{
    const Result<qint32> code = VariantConvert::toLong(argument.toVariant());
    if (!code.ok())
        return code.error();
    control.OrvoComm_Command(code.value());
    return {};
}

// A settings section's name: its bytes as the characters with those codes.
Result<QString> sectionName(const Argument &argument)
{
    const Result<QByteArray> section = textBytes(argument);
    if (!section.ok())
        return section.error();
    return QString::fromLatin1(section.value());
}

OrvoError saveSettings(OrvoComm &control, const Argument &argument)
{
    const Result<QString> sname = sectionName(argument);
    if (!sname.ok())
        return sname.error();
    return control.SaveSettings(sname.value());
}

OrvoError loadSettings(OrvoComm &control, const Argument &argument)
{
    const Result<QString> sname = sectionName(argument);
    if (!sname.ok())
        return sname.error();
    return control.LoadSettings(sname.value());
}

// --- The properties' gets and lets -------------------------------------------

// What a property takes, as an overflow names it: a number outside the
// range its let narrows to, or a value no conversion can hold (a NaN).
constexpr const char *k16Bit = "-32768 to 32767";
constexpr const char *k32Bit = "-2147483648 to 2147483647";
constexpr const char *kBoolean = "True, False or a number";
constexpr const char *kText = "text or a number";

template <auto Get>
Result<QVariant> plain(const OrvoComm &control)
{
    return QVariant::fromValue((control.*Get)());
}

// A get that can fail: its error, or its value.
template <auto Get>
Result<QVariant> checked(const OrvoComm &control)
{
    const auto value = (control.*Get)();
    if (!value.ok())
        return value.error();
    return QVariant::fromValue(value.value());
}

// A let of an interface type: convert first, then the let itself.
template <auto Convert, auto Let>
OrvoError converting(OrvoComm &control, const QVariant &given)
{
    const auto value = Convert(given);
    if (!value.ok())
        return value.error();
    if constexpr (std::is_void_v<decltype((control.*Let)(value.value()))>) {
        (control.*Let)(value.value());
        return {};
    } else {
        return (control.*Let)(value.value());
    }
}

template <auto Let>
constexpr PropertyLet longLet = &converting<&VariantConvert::toLong, Let>;
template <auto Let>
constexpr PropertyLet integerLet = &converting<&VariantConvert::toInteger, Let>;
template <auto Let>
constexpr PropertyLet booleanLet = &converting<&VariantConvert::toBoolean, Let>;
template <auto Let>
constexpr PropertyLet textLet = &converting<&VariantConvert::toText, Let>;

constexpr qint32 kProperty = Get | Let;

// --- The table ----------------------------------------------------------------

// The members in the interface's order. A saved entry's default is of the
// property's type, which is the type the bag keeps.
constexpr std::array<MemberRow, 23> kMembers = {{
    {Member::OrvoComm_InitialisePrintJob, "OrvoComm_InitialisePrintJob", Method, Type::Empty, nullptr, nullptr,
     &initialisePrintJob},
    {Member::OrvoComm_Output, "OrvoComm_Output", Method, Type::Text, nullptr, nullptr, &output},
    {Member::OrvoComm_Print, "OrvoComm_Print", Method, Type::Empty, nullptr, nullptr, &print},
    {Member::OrvoComm_PrintTestPage, "OrvoComm_PrintTestPage", Method, Type::Empty, nullptr, nullptr,
     &printTestPage},
    {Member::OrvoComm_Command, "OrvoComm_Command", Method, Type::Long, nullptr, nullptr, &command},
    {Member::Protocol, "Protocol", kProperty, Type::Long, &plain<&OrvoComm::Protocol>,
     longLet<&OrvoComm::setProtocol>, nullptr, k32Bit, {"Protocol", 0, 0}, {"Protocol", 0}},
    {Member::ShowDirectParallel, "ShowDirectParallel", kProperty, Type::Boolean,
     &plain<&OrvoComm::ShowDirectParallel>, booleanLet<&OrvoComm::setShowDirectParallel>, nullptr, kBoolean,
     {"ShowParallel", 1, true}, {"ShowParallel", 1}},
    {Member::ShowDirectSerial, "ShowDirectSerial", kProperty, Type::Boolean, &plain<&OrvoComm::ShowDirectSerial>,
     booleanLet<&OrvoComm::setShowDirectSerial>, nullptr, kBoolean, {"ShowSerial", 2, true}, {"ShowSerial", 2}},
    {Member::ShowSpooler, "ShowSpooler", kProperty, Type::Boolean, &plain<&OrvoComm::ShowSpooler>,
     booleanLet<&OrvoComm::setShowSpooler>, nullptr, kBoolean, {"ShowSpooler", 3, false}, {"ShowSpooler", 3}},
    {Member::ShowTCPIP, "ShowTCPIP", kProperty, Type::Boolean, &plain<&OrvoComm::ShowTCPIP>,
     booleanLet<&OrvoComm::setShowTCPIP>, nullptr, kBoolean, {"ShowTCPIP", 4, false}, {"ShowTCPIP", 4}},
    {Member::PrinterIP, "PrinterIP", kProperty, Type::Text, &plain<&OrvoComm::PrinterIP>,
     textLet<&OrvoComm::setPrinterIP>, nullptr, kText, {"PrinterIP", 6, 0, "0.0.0.0"}, {"PrinterIP", 5}},
    {Member::ParallelPortNum, "ParallelPortNum", kProperty, Type::Integer, &plain<&OrvoComm::ParallelPortNum>,
     integerLet<&OrvoComm::setParallelPortNum>, nullptr, k16Bit, {"ParPort", 8, 1}, {"ParPort", 7}},
    {Member::BaudRate, "BaudRate", kProperty, Type::Long, &plain<&OrvoComm::BaudRate>,
     longLet<&OrvoComm::setBaudRate>, nullptr, k16Bit, {"Baud", 9, 2}, {"Baud", 8}},
    {Member::SerialPortNum, "SerialPortNum", kProperty, Type::Integer, &checked<&OrvoComm::SerialPortNum>,
     integerLet<&OrvoComm::setSerialPortNum>, nullptr, k16Bit, {"SerPort", 10, 1}, {"SerPort", 9}},
    {Member::DataBits, "DataBits", kProperty, Type::Long, &plain<&OrvoComm::DataBits>,
     longLet<&OrvoComm::setDataBits>, nullptr, k16Bit, {"DataBits", 11, 0}, {"DataBits", 10}},
    {Member::Parity, "Parity", kProperty, Type::Long, &plain<&OrvoComm::Parity>, longLet<&OrvoComm::setParity>,
     nullptr, k16Bit, {"Parity", 12, 0}, {"Parity", 11}},
    {Member::SaveSettings, "SaveSettings", Method, Type::Text, nullptr, nullptr, &saveSettings},
    {Member::LoadSettings, "LoadSettings", Method, Type::Text, nullptr, nullptr, &loadSettings},
    {Member::TCPPort, "TCPPort", kProperty, Type::Integer, &checked<&OrvoComm::TCPPort>,
     integerLet<&OrvoComm::setTCPPort>, nullptr, k16Bit, {"TCPPort", 7, 9100}, {"TCPPort", 6}},
    {Member::ShowFileOutput, "ShowFileOutput", kProperty, Type::Boolean, &plain<&OrvoComm::ShowFileOutput>,
     booleanLet<&OrvoComm::setShowFileOutput>, nullptr, kBoolean, {"ShowFile", 5, false}},
    {Member::OutputFile, "OutputFile", kProperty, Type::Text, &plain<&OrvoComm::OutputFile>,
     textLet<&OrvoComm::setOutputFile>, nullptr, kText, {}, {"OutputFile", 12}},
    {Member::SpoolPrinter, "SpoolPrinter", kProperty, Type::Text, &plain<&OrvoComm::SpoolPrinter>,
     textLet<&OrvoComm::setSpoolPrinter>, nullptr, kText, {"SpoolPrinter", 13}, {"SpoolPrinter", 13}},
    {Member::VisualAppearance, "VisualAppearance", kProperty, Type::Long, &plain<&OrvoComm::VisualAppearance>,
     longLet<&OrvoComm::setVisualAppearance>, nullptr, k16Bit, {"Appearance", 14, 1}},
}};

// A method has a body and no get or let, a property both and no body: the
// member table's test checks it (a sanitized build cannot compare a
// function's address with null at compile time).
static_assert(std::ranges::all_of(kMembers, [](const MemberRow &m) {
    return m.isProperty() ? m.takes != nullptr : (m.kinds == Method && !m.saved.entry && !m.stored.key);
}));

// Each member number once.
static_assert([] {
    for (size_t i = 0; i < kMembers.size(); ++i)
        for (size_t j = i + 1; j < kMembers.size(); ++j)
            if (kMembers[i].number == kMembers[j].number)
                return false;
    return true;
}());

template <auto Place>
constexpr size_t placedCount()
{
    return size_t(std::ranges::count_if(kMembers, [](const MemberRow &m) { return Place(m) >= 0; }));
}

// The rows with a place, in the order of their places; the places must be
// 0 to n-1, each once (a gap or a second row at a place stops the build).
template <auto Place>
constexpr std::array<const MemberRow *, placedCount<Place>()> inOrder()
{
    std::array<const MemberRow *, placedCount<Place>()> ordered{};
    for (const MemberRow &m : kMembers) {
        const int at = Place(m);
        if (at < 0)
            continue;
        if (size_t(at) >= ordered.size() || ordered[size_t(at)])
            throw "a place out of order";
        ordered[size_t(at)] = &m;
    }
    return ordered;
}

constexpr int savedPlace(const MemberRow &m)
{
    return m.saved.entry ? m.saved.position : -1;
}
constexpr int storedPlace(const MemberRow &m)
{
    return m.stored.key ? m.stored.position : -1;
}

constexpr auto kSaved = inOrder<&savedPlace>();
constexpr auto kStored = inOrder<&storedPlace>();

constexpr size_t operationCount()
{
    size_t count = 0;
    for (const MemberRow &m : kMembers)
        count += m.isProperty() ? 2 : 1;
    return count;
}

// Each member's operations in the table's order, a get before its let.
constexpr std::array<Operation, operationCount()> expand()
{
    std::array<Operation, operationCount()> ops{};
    size_t i = 0;
    for (const MemberRow &m : kMembers) {
        if (!m.isProperty()) {
            ops[i++] = {m.name, m.number, Method, m.type, m.run, &m};
            continue;
        }
        ops[i++] = {m.name, m.number, Get, m.type, nullptr, &m};
        ops[i++] = {m.name, m.number, Let, m.type, nullptr, &m};
    }
    return ops;
}

constexpr auto kOperations = expand();
static_assert(kOperations.size() == 39);

// The value as the host gave it: texts quoted, numbers as numbers. A long
// text is cut: the message names the value, it need not hold all of it.
QString valueText(const QVariant &value)
{
    constexpr qsizetype kShown = 40;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString();
        if (text.size() > kShown)
            return u'"' + text.left(kShown) + QStringLiteral("...\" (%1 characters)").arg(text.size());
        return u'"' + text + u'"';
    }
    return value.toString();
}

} // namespace

std::span<const MemberRow> members()
{
    return kMembers;
}

std::span<const Operation> operations()
{
    return kOperations;
}

std::span<const MemberRow *const> savedInOrder()
{
    return kSaved;
}

std::span<const MemberRow *const> storedInOrder()
{
    return kStored;
}

const MemberRow *findProperty(QStringView name)
{
    for (const MemberRow &m : kMembers) {
        if (m.isProperty() && name.compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return &m;
    }
    return nullptr;
}

Result<QVariant> getValue(const MemberRow &property, const OrvoComm &control)
{
    return property.get(control);
}

OrvoError letValue(const MemberRow &property, OrvoComm &control, const QVariant &value)
{
    const OrvoError error = property.let(control, value);
    // "Overflow" alone leaves the host guessing which value went wrong and
    // what would have fitted: name both, as the other refusals of a value do.
    if (error.number() != OrvoError::Overflow)
        return error;
    return {OrvoError::Overflow, QStringLiteral("Overflow: %1 takes %2, not %3")
                                     .arg(QLatin1String(property.name), QLatin1String(property.takes),
                                          valueText(value))};
}

} // namespace Automation
