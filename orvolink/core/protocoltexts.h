#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The selector text of each known protocol code, and the entries of the three
// fixed lists of the serial frame.
namespace ProtocolTexts {

constexpr int protocolCount = 5;

bool isKnownProtocol(qint32 code);
// The selector text of code 0 to 4 ("Direct Parallel" ... "Print To File").
QString protocolText(qint32 code);
// The code whose text equals `text` exactly, letter case included.
std::optional<qint32> protocolFromText(const QString &text);

const QStringList &baudEntries();
const QStringList &dataBitsEntries();
const QStringList &parityEntries();

} // namespace ProtocolTexts
