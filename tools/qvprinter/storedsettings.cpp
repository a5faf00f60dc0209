/*
 * Works out which catalogue entry a set of switch words shows by replaying the entries' commands,
 * so there is no reverse table to keep in step with the catalogue. read asks entryFor about each
 * setting, and entryFor compares the switches with what effectOf computes for one entry after
 * another.
 */
#include "storedsettings.h"

namespace StoredSettings {

Effect effectOf(const SettingsCatalogue::Setting &setting, int index)
{
    // Run the commands on all-zero and on all-one switches: the bits that
    // come out the same both times are the ones the entry fixes.
    SwitchBank fromZero(SwitchBank::Words{});
    SwitchBank::Words ones;
    ones.fill(0xFFFF);
    SwitchBank fromOne(ones);
    for (const SettingsCatalogue::SwitchCommand &command : SettingsCatalogue::commandsFor(setting, index)) {
        // The switch number is a digit character: '3' becomes index 3.
        const int number = command.switchNumber - '0';
        const quint16 mask = quint16(command.maskText().toUShort(nullptr, 16));
        if (command.op == SettingsCatalogue::SwitchOp::Set) {
            fromZero.setBits(number, mask);
            fromOne.setBits(number, mask);
        } else {
            fromZero.clearBits(number, mask);
            fromOne.clearBits(number, mask);
        }
    }
    Effect effect;
    for (size_t s = 0; s < effect.fixed.size(); ++s) {
        // Setting mask 0003 gives 0003 from zeros and FFFF from ones; they differ in FFFC, so the
        // fixed bits are 0003. The cast drops the upper bits that ~ gains by promotion to int.
        effect.fixed[s] = quint16(~(fromZero.working()[s] ^ fromOne.working()[s]));
        effect.value[s] = fromZero.working()[s] & effect.fixed[s];
    }
    return effect;
}

std::optional<int> entryFor(const SettingsCatalogue::Setting &setting, const SwitchBank::Words &switches)
{
    // The lowest matching index wins when several entries fit.
    for (int index = 1; index < int(setting.entryCount()); ++index) {
        const Effect effect = effectOf(setting, index);
        // An entry that fixes no bit could never be told from the others.
        if (effect.fixed == SwitchBank::Words{})
            continue;
        bool matches = true;
        for (size_t s = 0; s < switches.size() && matches; ++s)
            matches = (switches[s] & effect.fixed[s]) == effect.value[s];
        if (matches)
            return index;
    }
    return std::nullopt;
}

QList<Reading> read(const SwitchBank::Words &switches)
{
    QList<Reading> readings;
    for (const SettingsCatalogue::Setting &setting : SettingsCatalogue::settings()) {
        const std::optional<int> index = entryFor(setting, switches);
        // A setting without a match still gets its row.
        readings.append({setting.captionText(),
                         index ? setting.entryText(*index) : QStringLiteral("unknown")});
    }
    return readings;
}

} // namespace StoredSettings
