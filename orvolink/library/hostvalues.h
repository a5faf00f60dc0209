#pragma once

#include "automation.h"
#include "hostedorvocomm.h"
#include "orvoerror.h"
#include "orvolink_c.h"

#include <QVariant>

#include <cstdint>

// Values between a C host and the dispatcher: a host's OrvoValue as an
// argument, a result as the host's OrvoValue, an error as its number with
// its description left for orvo_error_description.
namespace CInterface {

// A host's value as the dispatcher takes it. Returns 0, or the number of
// the error that refuses it: a type code the interface does not have is a
// type mismatch, a 16-bit value that is not one an overflow, a text without
// its bytes an invalid argument.
int toArgument(const OrvoValue &value, Automation::Argument &argument);

// The error that refuses `value`, from toArgument's number.
OrvoError argumentError(int number, const OrvoValue &value);

// A get's value into `result` (nothing when it is null); a text stays in
// `comm` until its next call.
void setResult(HostedOrvoComm &comm, Automation::Type type, const QVariant &value, OrvoValue *result);

// The error's number, with its description kept for the host.
int32_t raise(HostedOrvoComm &comm, const OrvoError &error);

// A call that ran out of memory. Its description is a literal: making a
// text could fail for the same reason.
int32_t raiseOutOfMemory(HostedOrvoComm &comm);

} // namespace CInterface
