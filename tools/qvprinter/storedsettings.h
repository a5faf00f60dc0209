#pragma once

#include "settingscatalogue.h"
#include "switchbank.h"

#include <QList>
#include <QString>

#include <optional>

// The settings catalogue read in reverse: from switch bits back to the entry
// of each setting whose commands would leave exactly those bits.
namespace StoredSettings {

// The bits that the commands of `index` leave fixed, whatever the switches
// held before, and the value they leave in them.
struct Effect {
    SwitchBank::Words fixed{};
    SwitchBank::Words value{};
};
Effect effectOf(const SettingsCatalogue::Setting &setting, int index);

// The entry (1 on; never "No Change") whose effect the switches show, or
// nothing when the bits match no entry.
std::optional<int> entryFor(const SettingsCatalogue::Setting &setting, const SwitchBank::Words &switches);

struct Reading {
    QString caption;
    // The entry's text, or "unknown".
    QString entry;
};
// Every setting in processing order, as `switches` select it.
QList<Reading> read(const SwitchBank::Words &switches);

} // namespace StoredSettings
