#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The thirty single printer commands: their bytes and their member names.
namespace PrinterCommandTable {

constexpr int commandCount = 30;

// The bytes of command `code`, or nothing for a code outside 0 to 29.
std::optional<QByteArray> bytes(qint32 code);
// The member name ("OC_FULL_CUT") of a code 0 to 29.
QString name(qint32 code);
// The code of a member name, exact spelling without regard to case.
std::optional<qint32> codeFromName(const QString &name);

} // namespace PrinterCommandTable
