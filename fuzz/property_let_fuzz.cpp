// The control's lets by name with values of every type an automation host
// can pass. Each line of the input is one let: NAME TYPE:VALUE (see
// Fuzz::hostValue). What must hold:
// - a let that fails changes nothing a host or the user can see, and fails
//   with a type mismatch, an overflow, an invalid property value or, for a
//   name the control does not have, "doesn't support this property";
// - a let that succeeds is read back by its get as the value converted to
//   the property's type (a parallel port outside 1 to 4 reads as 0, a
//   printer the spooler does not have as no printer, any appearance but
//   flat as three-dimensional);
// - the conversions agree with one another and with whole-number arithmetic.
#include "fuzztarget.h"

#include "printersource.h"
#include "variantconvert.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

const QStringList kPrinters = {QStringLiteral("Receipt"), QStringLiteral("Front Desk"),
                               QStringLiteral("Kitchen")};

bool isWholeNumberType(int type)
{
    switch (type) {
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Char:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int type)
{
    return type == QMetaType::Double || type == QMetaType::Float;
}

// A number rounded half to even, worked out on its own: the whole part,
// then the fraction decides.
double halfToEven(double d)
{
    const double whole = std::floor(d);
    const double fraction = d - whole;
    if (fraction > 0.5)
        return whole + 1;
    if (fraction < 0.5)
        return whole;
    return std::fmod(whole, 2.0) == 0 ? whole : whole + 1;
}

// What a conversion to a whole-number range should give for a number value:
// the number, or nothing (an overflow).
std::optional<qint64> expectedWhole(const QVariant &v, qint64 min, qint64 max)
{
    const int type = v.typeId();
    if (type == QMetaType::Bool)
        return v.toBool() ? -1 : 0;
    if (isWholeNumberType(type)) {
        const bool isUnsigned = type == QMetaType::UShort || type == QMetaType::UInt || type == QMetaType::ULongLong
                                || type == QMetaType::ULong || type == QMetaType::UChar;
        if (isUnsigned) {
            const quint64 u = v.toULongLong();
            return u <= quint64(max) ? std::optional<qint64>(qint64(u)) : std::nullopt;
        }
        const qint64 n = v.toLongLong();
        return (n >= min && n <= max) ? std::optional<qint64>(n) : std::nullopt;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    const double r = halfToEven(d);
    if (r < double(min) || r > double(max))
        return std::nullopt;
    return qint64(r);
}

void checkConversions(const QVariant &v)
{
    const Result<qint32> asLong = VariantConvert::toLong(v);
    const Result<qint16> asInteger = VariantConvert::toInteger(v);
    const Result<bool> asBoolean = VariantConvert::toBoolean(v);
    const Result<QString> asText = VariantConvert::toText(v);
    const QString what = Fuzz::describe(v);

    for (const OrvoError &e : {asLong.error(), asInteger.error(), asBoolean.error(), asText.error()}) {
        if (e.isError() && e.number() != OrvoError::Overflow && e.number() != OrvoError::TypeMismatch)
            Fuzz::fail("a conversion fails only with an overflow or a type mismatch", what + QStringLiteral(": ") + e.toString());
        if (e.isError() && e.description().isEmpty())
            Fuzz::fail("a conversion's error has a description", what);
    }

    // A 16-bit conversion is the 32-bit one, narrowed.
    if (asInteger.ok() && (!asLong.ok() || asLong.value() != asInteger.value()))
        Fuzz::fail("a value that converts to 16 bits converts to the same 32-bit number", what);
    if (asLong.ok() && asLong.value() >= -32768 && asLong.value() <= 32767 && !asInteger.ok())
        Fuzz::fail("a 32-bit number in the 16-bit range converts to 16 bits", what);
    if (!asLong.ok() && asLong.error().number() == OrvoError::TypeMismatch
        && asInteger.error().number() != OrvoError::TypeMismatch)
        Fuzz::fail("a type mismatch to 32 bits is one to 16 bits", what);

    const int type = v.typeId();
    if (type == QMetaType::Bool || isWholeNumberType(type) || isFloatType(type)) {
        const std::optional<qint64> l = expectedWhole(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        const std::optional<qint64> i = expectedWhole(v, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
        if (l.has_value() != asLong.ok() || (l && *l != asLong.value()))
            Fuzz::fail("a number converts to 32 bits rounded half to even, or overflows", what + QStringLiteral(" gave ") + (asLong.ok() ? QString::number(asLong.value()) : asLong.error().toString()));
        if (i.has_value() != asInteger.ok() || (i && *i != asInteger.value()))
            Fuzz::fail("a number converts to 16 bits rounded half to even, or overflows", what + QStringLiteral(" gave ") + (asInteger.ok() ? QString::number(asInteger.value()) : asInteger.error().toString()));
        if (!asLong.ok() && asLong.error().number() != OrvoError::Overflow)
            Fuzz::fail("a number that does not convert overflows", what);
        // A number is true unless it is zero; NaN is no number.
        const double d = v.toDouble();
        if (type != QMetaType::Bool && !std::isnan(d) && (!asBoolean.ok() || asBoolean.value() != (d != 0)))
            Fuzz::fail("a number is a Boolean: zero false, anything else true", what);
    }
    // A Boolean's text is the same Boolean.
    if (type == QMetaType::Bool) {
        if (!asText.ok())
            Fuzz::fail("a Boolean has a text", what);
        const Result<bool> b = VariantConvert::toBoolean(QVariant(asText.value()));
        if (!b.ok() || b.value() != v.toBool())
            Fuzz::fail("a Boolean's text is the same Boolean", what);
    }
    // A whole number or double as its text converts as the number does.
    if (isWholeNumberType(type) || type == QMetaType::Double) {
        if (!asText.ok()) {
            if (type != QMetaType::Double || !std::isnan(v.toDouble()))
                Fuzz::fail("a number has a text", what);
        } else {
            const Result<qint32> again = VariantConvert::toLong(QVariant(asText.value()));
            if (again.ok() != asLong.ok() || (again.ok() && again.value() != asLong.value()))
                Fuzz::fail("a number's text converts to the same 32-bit number", what + QStringLiteral(" as \"") + asText.value() + u'"');
            const Result<bool> b = VariantConvert::toBoolean(QVariant(asText.value()));
            if (b.ok() != asBoolean.ok() || (b.ok() && b.value() != asBoolean.value()))
                Fuzz::fail("a number's text is the same Boolean", what + QStringLiteral(" as \"") + asText.value() + u'"');
        }
    }
    // Texts: "True" and "False" in any case and blanks around, or a number.
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        const QString t = v.toString().trimmed();
        const bool word = t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                          || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
        if (word && (!asBoolean.ok() || asBoolean.value() != (t.size() == 4)))
            Fuzz::fail("the texts True and False are Booleans", what);
        // Any other text is a Boolean exactly when it is a number a double
        // holds, infinity written as such included; digits past a double's
        // range overflow every conversion.
        if (!word) {
            bool readable = false;
            const bool pastDouble = std::isinf(t.toDouble(&readable)) && !readable;
            const bool number = asLong.ok() || (asLong.error().number() == OrvoError::Overflow && !pastDouble);
            if (asBoolean.ok() != number)
                Fuzz::fail("any other text is a Boolean exactly when it is a number a double holds", what);
            if (!asBoolean.ok() && asBoolean.error().number() != asLong.error().number())
                Fuzz::fail("a text that is no Boolean fails as its 32-bit number fails", what);
        }
        if (!asText.ok())
            Fuzz::fail("a text converts to text", what);
    }
}

// The value a get gives after a let of `value` succeeded, or nothing when
// the check does not apply.
std::optional<QVariant> readBack(const OrvoComm &control, const QString &property, const QVariant &value)
{
    const auto is = [&property](const char *name) { return property.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("Protocol") || is("BaudRate") || is("DataBits") || is("Parity"))
        return QVariant::fromValue(VariantConvert::toLong(value).value());
    if (is("VisualAppearance")) // flat (0), or else three-dimensional (1)
        return QVariant::fromValue(qint32(VariantConvert::toInteger(value).value() == 0 ? 0 : 1));
    if (is("ShowDirectParallel") || is("ShowDirectSerial") || is("ShowSpooler") || is("ShowTCPIP") || is("ShowFileOutput"))
        return QVariant(VariantConvert::toBoolean(value).value());
    if (is("PrinterIP") || is("OutputFile"))
        return QVariant(VariantConvert::toText(value).value());
    if (is("SpoolPrinter")) {
        const QString name = VariantConvert::toText(value).value();
        // Only a printer of the list that the spooler gave can be chosen;
        // without the spooler offered, the list is empty.
        return QVariant(control.panel().printers.contains(name) ? name : QString());
    }
    if (is("TCPPort") || is("SerialPortNum"))
        return QVariant::fromValue(VariantConvert::toInteger(value).value());
    if (is("ParallelPortNum")) {
        const qint16 port = VariantConvert::toInteger(value).value();
        return QVariant::fromValue(qint16(port >= 1 && port <= 4 ? port : 0));
    }
    return std::nullopt;
}

} // namespace

FUZZ_TARGET(property_let)
{
    OrvoComm control(std::make_shared<FixedPrinterSource>(kPrinters));
    const QStringList names = OrvoComm::propertyNames();
    for (const QByteArrayView line : Fuzz::lines(Fuzz::bytes(data, size))) {
        const qsizetype space = line.indexOf(' ');
        const QString name = QString::fromUtf8(space < 0 ? line : line.first(space));
        const QVariant value = Fuzz::hostValue(space < 0 ? QByteArrayView() : line.sliced(space + 1));
        checkConversions(value);

        const Fuzz::ControlState before(control);
        const OrvoError error = control.letProperty(name, value);
        const QString what = name + QStringLiteral(" = ") + Fuzz::describe(value);
        const bool known = names.contains(name, Qt::CaseInsensitive);
        if (error) {
            const Fuzz::ControlState after(control);
            if (!(after == before))
                Fuzz::fail("a let that fails changes nothing", what + QStringLiteral(": ") + error.toString() + QStringLiteral("; changed: ") + before.differences(after));
            const int n = error.number();
            if (known && n != OrvoError::TypeMismatch && n != OrvoError::Overflow && n != OrvoError::InvalidPropertyValue)
                Fuzz::fail("a let fails with a type mismatch, an overflow or an invalid value", what + QStringLiteral(": ") + error.toString());
            if (!known && n != OrvoError::NoSuchProperty)
                Fuzz::fail("a let of a name the control does not have says so", what + QStringLiteral(": ") + error.toString());
            if (error.description().isEmpty())
                Fuzz::fail("a failing let's error has a description", what);
            continue;
        }
        if (!known)
            Fuzz::fail("a let of a name the control does not have fails", what);
        const Result<QVariant> got = control.getProperty(name);
        if (!got.ok())
            Fuzz::fail("a property just let can be got", what + QStringLiteral(": ") + got.error().toString());
        if (const std::optional<QVariant> expected = readBack(control, name, value); expected && got.value() != *expected)
            Fuzz::fail("a get gives back the value let, in the property's type", what + QStringLiteral(" reads back as ") + Fuzz::describe(got.value()) + QStringLiteral(", not ") + Fuzz::describe(*expected));
    }
    return 0;
}
