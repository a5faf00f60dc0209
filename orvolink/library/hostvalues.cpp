/*
 * Carries values across the C boundary: arguments are checked and converted on the way in, a get's
 * value goes out under its type code, and a failure becomes a number plus a description.
 * toArgument reports a bare number, so an accepted value costs no error text; argumentError builds
 * the text afterwards from the same value. Texts for the host stay in the instance, which owns
 * their bytes.
 */
#include "hostvalues.h"

#include "instanceregistry.h"

#include <limits>

namespace CInterface {

int toArgument(const OrvoValue &value, Automation::Argument &argument)
{
    using Automation::Argument;
    switch (value.type) {
    case 0:
        return 0;
    case 2:
        // 32767 passes and 32768 overflows, so the cast below never truncates.
        if (value.integer < std::numeric_limits<qint16>::min() || value.integer > std::numeric_limits<qint16>::max())
            return OrvoError::Overflow;
        argument = Argument::integer(qint16(value.integer));
        return 0;
    case 3:
        argument = Argument::longValue(value.integer);
        return 0;
    case 8:
        // A null text of length 0 passes as an empty text; only a length without bytes is refused.
        if (!value.text && value.length > 0)
            return kInvalidArgument;
        if (value.length > size_t(std::numeric_limits<qsizetype>::max()))
            return OrvoError::Overflow;
        argument = Argument::text(QByteArrayView(value.text, qsizetype(value.length)));
        return 0;
    case 11:
        argument = Argument::boolean(value.integer != 0);
        return 0;
    default:
        return OrvoError::TypeMismatch;
    }
}

OrvoError argumentError(int number, const OrvoValue &value)
{
    switch (number) {
    case OrvoError::Overflow:
        return OrvoError::overflow();
    case kInvalidArgument:
        return {kInvalidArgument,
                QStringLiteral("Invalid procedure call or argument: a text of %1 bytes without its bytes")
                    .arg(value.length)};
    default:
        return {OrvoError::TypeMismatch,
                QStringLiteral("Type mismatch: value type %1 is not one of the interface's types").arg(value.type)};
    }
}

void setResult(HostedOrvoComm &comm, Automation::Type type, const QVariant &value, OrvoValue *result)
{
    if (!result)
        return;
    switch (type) {
    case Automation::Type::Integer:
        *result = {2, value.value<qint16>(), nullptr, 0};
        return;
    case Automation::Type::Long:
        *result = {3, value.value<qint32>(), nullptr, 0};
        return;
    case Automation::Type::Boolean:
        *result = {11, value.toBool() ? -1 : 0, nullptr, 0};
        return;
    case Automation::Type::Text:
        // Kept in the instance first, because the pointer handed out below must outlive this call;
        // the next text result replaces it.
        comm.resultText = value.toByteArray();
        // A text is never a null pointer, also when it is empty.
        *result = {8, 0, comm.resultText.constData(), size_t(comm.resultText.size())};
        return;
    case Automation::Type::Empty:
        break;
    }
    *result = {0, 0, nullptr, 0};
}

int32_t raise(HostedOrvoComm &comm, const OrvoError &error)
{
    comm.errorDescription = error.description().toUtf8();
    return error.number();
}

int32_t raiseOutOfMemory(HostedOrvoComm &comm)
{
    comm.errorDescription = QByteArrayLiteral("Out of memory");
    return OrvoError::OutOfMemory;
}

} // namespace CInterface
