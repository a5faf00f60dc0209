// The control's properties by name, with the conversions an automation host's
// values go through before a let runs.
#include "orvocomm.h"
#include "variantconvert.h"

#include <QMetaProperty>

#include <functional>

namespace {

using Getter = std::function<Result<QVariant>(const OrvoComm &)>;
using Setter = std::function<OrvoError(OrvoComm &, const QVariant &)>;

// What a property takes, as an overflow names it: a number outside the
// range its let narrows to, or a value no conversion can hold (a NaN).
constexpr const char *k16Bit = "-32768 to 32767";
constexpr const char *k32Bit = "-2147483648 to 2147483647";
constexpr const char *kBoolean = "True, False or a number";
constexpr const char *kText = "text or a number";

// Both functions take the control as an argument, so one table serves every instance. A let that
// succeeds returns an error with number 0, and the range text is used only when a let ends in
// Overflow.
struct PropertyRow {
    const char *name;
    Getter get;
    Setter let;
    const char *takes;
};

// The value as the host gave it: texts quoted, numbers as numbers. A long
// text is cut: the message names the value, it need not hold all of it.
QString valueText(const QVariant &value)
{
    // A text of exactly 40 characters is shown whole; one of 41 shows its first 40, then the dots
    // and "(41 characters)".
    constexpr qsizetype kShown = 40;
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString();
        // In the cut form arg() applies to the literal alone, before the joining, so a %1 inside
        // the host's text stays as it is.
        if (text.size() > kShown)
            return u'"' + text.left(kShown) + QStringLiteral("...\" (%1 characters)").arg(text.size());
        return u'"' + text + u'"';
    }
    return value.toString();
}

// "Overflow" alone leaves the host guessing which value went wrong and what
// would have fitted: name both, as the other refusals of a value do.
OrvoError namedOverflow(const OrvoError &error, const PropertyRow &row, const QVariant &value)
{
    // Success has number 0, so it passes through here unchanged, as do errors of other numbers.
    if (error.number() != OrvoError::Overflow)
        return error;
    // The three-argument arg() fills all places in one pass, so a %1 in the value's text is not
    // replaced in turn. An Overflow for 70000 let to TCPPort reads "Overflow: TCPPort takes -32768
    // to 32767, not 70000".
    return {OrvoError::Overflow, QStringLiteral("Overflow: %1 takes %2, not %3")
                                     .arg(QLatin1String(row.name), QLatin1String(row.takes), valueText(value))};
}

// Turns a typed result into one that holds a QVariant. The error is tested first because value()
// on a failed result stops the program.
template <typename T>
Result<QVariant> wrap(const Result<T> &r)
{
    if (!r.ok())
        return r.error();
    return QVariant::fromValue(r.value());
}

// A let of an interface type: convert first, then the let itself.
template <typename T, typename Convert, typename Let>
Setter converting(Convert convert, Let let)
{
    // Captured by value: the table keeps this lambda long after converting() has returned, when
    // references to its parameters would dangle.
    return [convert, let](OrvoComm &c, const QVariant &v) -> OrvoError {
        const Result<T> value = convert(v);
        // A failed conversion returns before the let runs, so the property keeps its old value.
        if (!value.ok())
            return value.error();
        // A void let has no way to refuse, so success is returned for it; the other kind's own
        // error is passed on. The branch is chosen at compile time, for each let's type.
        if constexpr (std::is_same_v<std::invoke_result_t<Let, OrvoComm &, T>, void>) {
            std::invoke(let, c, value.value());
            return {};
        } else {
            return std::invoke(let, c, value.value());
        }
    };
}

// The overload is chosen by the let's return type, so a table row reads the same whether or not
// its let can refuse a value.
Setter longLet(OrvoError (OrvoComm::*let)(qint32))
{
    return converting<qint32>(VariantConvert::toLong, let);
}
Setter longLet(void (OrvoComm::*let)(qint32))
{
    return converting<qint32>(VariantConvert::toLong, let);
}
Setter integerLet(void (OrvoComm::*let)(qint16))
{
    return converting<qint16>(VariantConvert::toInteger, let);
}
Setter booleanLet(void (OrvoComm::*let)(bool))
{
    return converting<bool>(VariantConvert::toBoolean, let);
}
Setter textLet(void (OrvoComm::*let)(const QString &))
{
    return converting<QString>(VariantConvert::toText, let);
}

template <typename T>
Getter plain(T (OrvoComm::*get)() const)
{
    return [get](const OrvoComm &c) -> Result<QVariant> { return QVariant::fromValue((c.*get)()); };
}
// For getters that can fail themselves: wrap() carries their error on to the caller of
// getProperty() in place of a value.
Getter checked(Result<qint16> (OrvoComm::*get)() const)
{
    return [get](const OrvoComm &c) { return wrap((c.*get)()); };
}

const std::vector<PropertyRow> &rows()
{
    // Built once, on the first call, and const from then on, so the row pointers that find() hands
    // out stay valid.
    static const std::vector<PropertyRow> table = {
        {"Protocol", plain(&OrvoComm::Protocol), longLet(&OrvoComm::setProtocol), k32Bit},
        {"ShowDirectParallel", plain(&OrvoComm::ShowDirectParallel),
         booleanLet(&OrvoComm::setShowDirectParallel), kBoolean},
        {"ShowDirectSerial", plain(&OrvoComm::ShowDirectSerial),
         booleanLet(&OrvoComm::setShowDirectSerial), kBoolean},
        {"ShowSpooler", plain(&OrvoComm::ShowSpooler), booleanLet(&OrvoComm::setShowSpooler), kBoolean},
        {"ShowTCPIP", plain(&OrvoComm::ShowTCPIP), booleanLet(&OrvoComm::setShowTCPIP), kBoolean},
        {"ShowFileOutput", plain(&OrvoComm::ShowFileOutput),
         booleanLet(&OrvoComm::setShowFileOutput), kBoolean},
        {"PrinterIP", plain(&OrvoComm::PrinterIP), textLet(&OrvoComm::setPrinterIP), kText},
        {"TCPPort", checked(&OrvoComm::TCPPort), integerLet(&OrvoComm::setTCPPort), k16Bit},
        {"ParallelPortNum", plain(&OrvoComm::ParallelPortNum),
         integerLet(&OrvoComm::setParallelPortNum), k16Bit},
        {"BaudRate", plain(&OrvoComm::BaudRate), longLet(&OrvoComm::setBaudRate), k16Bit},
        {"SerialPortNum", checked(&OrvoComm::SerialPortNum),
         integerLet(&OrvoComm::setSerialPortNum), k16Bit},
        {"DataBits", plain(&OrvoComm::DataBits), longLet(&OrvoComm::setDataBits), k16Bit},
        {"Parity", plain(&OrvoComm::Parity), longLet(&OrvoComm::setParity), k16Bit},
        {"OutputFile", plain(&OrvoComm::OutputFile), textLet(&OrvoComm::setOutputFile), kText},
        {"SpoolPrinter", plain(&OrvoComm::SpoolPrinter), textLet(&OrvoComm::setSpoolPrinter), kText},
        {"VisualAppearance", plain(&OrvoComm::VisualAppearance),
         longLet(&OrvoComm::setVisualAppearance), k16Bit},
    };
    return table;
}

const PropertyRow *find(const QString &name)
{
    for (const PropertyRow &row : rows()) {
        // Case does not matter: "tcpport" finds the TCPPort row, and an overflow message still
        // uses the table's spelling.
        if (name.compare(QLatin1String(row.name), Qt::CaseInsensitive) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

Result<QVariant> OrvoComm::getProperty(const QString &name) const
{
    const PropertyRow *row = find(name);
    if (!row)
        return OrvoError::noSuchProperty();
    return row->get(*this);
}

OrvoError OrvoComm::letProperty(const QString &name, const QVariant &value)
{
    const PropertyRow *row = find(name);
    if (!row)
        return OrvoError::noSuchProperty();
    return namedOverflow(row->let(*this, value), *row, value);
}

QStringList OrvoComm::propertyNames()
{
    QStringList names;
    const QMetaObject &meta = staticMetaObject;
    // Starting at propertyOffset() leaves out the properties of base classes. The names come from
    // the meta-object and not from rows(), so a new property needs an entry in both to be listed
    // here and reachable by name.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names << QString::fromLatin1(meta.property(i).name());
    return names;
}

// --- The meta-object's accessors ------------------------------------------------

namespace {

QVariant valueOrInvalid(const Result<QVariant> &r)
{
    // An invalid QVariant stands in for any error; its number and description are lost here.
    return r.ok() ? r.value() : QVariant();
}

} // namespace

QVariant OrvoComm::metaTCPPort() const
{
    return valueOrInvalid(getProperty(QStringLiteral("TCPPort")));
}

void OrvoComm::metaSetTCPPort(const QVariant &port)
{
    (void)letProperty(QStringLiteral("TCPPort"), port);
}

QVariant OrvoComm::metaSerialPortNum() const
{
    return valueOrInvalid(getProperty(QStringLiteral("SerialPortNum")));
}

void OrvoComm::metaSetSerialPortNum(const QVariant &port)
{
    (void)letProperty(QStringLiteral("SerialPortNum"), port);
}

// A failing let changes nothing; a meta-object write has no way to say more.
void OrvoComm::metaSetBaudRate(qint32 position) { (void)setBaudRate(position); }
void OrvoComm::metaSetDataBits(qint32 position) { (void)setDataBits(position); }
void OrvoComm::metaSetParity(qint32 position) { (void)setParity(position); }
void OrvoComm::metaSetVisualAppearance(qint32 appearance) { (void)setVisualAppearance(appearance); }
