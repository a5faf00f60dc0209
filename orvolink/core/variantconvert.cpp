/*
 * Converts host values in two steps: toNumber() brings a value to a double or reports why it
 * cannot, and toRange() rounds that double and checks it against the target type. toBoolean() uses
 * the first step without the second, so it neither rounds nor limits. toText() calls it in its
 * default case to refuse values that are neither text nor number. Errors travel back in the Result
 * unchanged.
 */
#include "variantconvert.h"

#include <cmath>
#include <limits>

namespace VariantConvert {
namespace {

// A number in a wide type before its range is checked.
Result<double> toNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        // True counts as -1, so toLong() and toInteger() give -1 for it.
        return value.toBool() ? -1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::LongLong:
    case QMetaType::Long:
        return double(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return double(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN would slip through toRange(), where both comparisons are false for it, so it is
        // stopped here.
        if (std::isnan(d))
            return OrvoError::overflow();
        return d;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        const double d = text.toDouble(&ok);
        // A number too large even for a double reads as infinity: it is a
        // number, out of every range.
        if (!ok && std::isinf(d))
            return OrvoError::overflow();
        // The text "nan" can parse without an error, hence the second test.
        if (!ok || std::isnan(d))
            return OrvoError::typeMismatch();
        return d;
    }
    default:
        return OrvoError::typeMismatch();
    }
}

template <typename T>
Result<T> toRange(const QVariant &value)
{
    const Result<double> n = toNumber(value);
    if (!n.ok())
        return n.error();
    // Rounding comes before the range check: for qint16, 32767.4 becomes 32767 and fits, while
    // 32767.5 becomes 32768 and overflows.
    const double rounded = std::nearbyint(n.value()); // default rounding mode: half to even
    if (rounded < double(std::numeric_limits<T>::min())
        || rounded > double(std::numeric_limits<T>::max()))
        return OrvoError::overflow();
    return T(rounded);
}

} // namespace

Result<qint32> toLong(const QVariant &value) { return toRange<qint32>(value); }
Result<qint16> toInteger(const QVariant &value) { return toRange<qint16>(value); }

Result<qint16> textToInteger(const QString &text) { return toInteger(QVariant(text)); }

Result<bool> toBoolean(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // Other texts are read as numbers, without rounding: "0" is false, "0.4" is true and "yes" is
    // a type mismatch.
    const Result<double> n = toNumber(value);
    if (!n.ok())
        return n.error();
    return n.value() != 0.0;
}

Result<QString> toText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Digits, also for the byte-sized types, whose own text is a character.
        return QString::number(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    default: {
        // The number serves only as a check; the value's own text is returned, so a double keeps
        // its fraction.
        const Result<double> n = toNumber(value);
        if (!n.ok())
            return n.error();
        return value.toString();
    }
    }
}

} // namespace VariantConvert
