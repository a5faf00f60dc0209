#pragma once

#include "orvoerror.h"

#include <QString>
#include <QVariant>

// Conversions of host values to the types of the control's interface, with the
// errors an automation host expects: text that is not a number is a type
// mismatch, a number outside the target range is an overflow. Fractions round
// half to even, as automation conversions do.
namespace VariantConvert {

Result<qint32> toLong(const QVariant &value);
Result<qint16> toInteger(const QVariant &value);
// true, false, numbers (0 is false), and the texts "True"/"False" in any case.
Result<bool> toBoolean(const QVariant &value);
Result<QString> toText(const QVariant &value);

// The number a port field's text holds, -32768 to 32767 (blanks around the
// number are ignored; the empty text is a type mismatch).
Result<qint16> textToInteger(const QString &text);

} // namespace VariantConvert
