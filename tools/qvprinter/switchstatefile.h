#pragma once

#include "orvoerror.h"
#include "switchbank.h"

#include <QString>

// The virtual printer's non-volatile memory: the stored switches, kept in a
// small text file between runs.
//
//   # qvprinter: memory switches stored in non-volatile memory
//   0 0000
//   1 0000
//   2 0400
//   3 0000
//   4 0000
namespace SwitchStateFile {

// $XDG_STATE_HOME/qvprinter/switches, or ~/.local/state/qvprinter/switches
// when XDG_STATE_HOME is unset or not absolute. Empty when neither gives a
// folder.
QString defaultPath();

// The folder of the state files of a shop's printers, one a printer
// (tcp-20000.state): $XDG_STATE_HOME/qvprinter/printers, or under
// ~/.local/state as above. Empty when neither gives a folder.
QString defaultFolder();

// The stored switches in `path`. A file that does not exist holds the
// factory state, all zero; a file that exists but cannot be read or parsed
// is an error, never taken for the factory state.
Result<SwitchBank::Words> load(const QString &path);

// Replaces `path` atomically: a temporary file in the same folder is
// written, synced and renamed over it, so a crash leaves the old state or
// the new one, never half of either. Creates the folder as needed.
[[nodiscard]] OrvoError save(const QString &path, const SwitchBank::Words &stored);

// The file's text for `stored`.
QByteArray format(const SwitchBank::Words &stored);

} // namespace SwitchStateFile
