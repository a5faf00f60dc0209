#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <span>

// The seventeen printer settings that the utility offers, each a list of
// entries, and the memory switch commands that every entry sends. This table
// is the one description of the settings: the window builds its lists from it,
// the command line parses and lists settings from it, and the virtual printer
// names the settings it decodes from it.
//
// Toolkit-free: plain data and Qt Core types only.
namespace SettingsCatalogue {

enum class Tab { General, Characters, Tickets };

// "General", "Characters" or "Tickets".
QString tabName(Tab tab);

enum class SwitchOp : char {
    Clear = '-',
    Set = '+',
};

// One set or clear command: switch digit '0' to '4' and a four-digit mask.
struct SwitchCommand {
    SwitchOp op;
    char switchNumber;
    std::array<char, 4> mask;

    QByteArray switchText() const { return QByteArray(1, switchNumber); }
    QByteArray maskText() const { return QByteArray(mask.data(), qsizetype(mask.size())); }
    friend bool operator==(const SwitchCommand &, const SwitchCommand &) = default;
};

// An entry of a settings list. Each list starts with "No Change" (entry 0),
// which adds no command to the job.
struct Entry {
    const char *text;
    std::array<SwitchCommand, 2> commands;
    int commandCount;
};

// How the commands of a list's entries come about.
enum class MaskRule {
    // Every entry carries its own commands.
    PerEntry,
    // Each entry past 0 clears the whole field, then sets the entry's value
    // in it: the international character set (index - 1 in the low four
    // bits) and the code page (its number in the high eight bits).
    CharacterSetValue,
    CodePageValue,
};

struct Setting {
    int order;               // processing order, 1 to 17
    const char *listName;    // "cmbPaperWidth"
    const char *labelName;   // "Label6"
    const char *caption;     // "Paper Width"
    Tab tab;
    bool shown;              // false: on its tab but hidden
    std::span<const Entry> entries;  // index order, 0 "No Change"
    MaskRule rule;
    // For the value rules: the switch and the field that the value fills.
    char valueSwitch;
    const char *valueField;

    QString listNameText() const { return QString::fromLatin1(listName); }
    QString captionText() const { return QString::fromLatin1(caption); }
    qsizetype entryCount() const { return qsizetype(entries.size()); }
    QString entryText(qsizetype index) const { return QString::fromLatin1(entries[size_t(index)].text); }
};

constexpr int settingCount = 17;

// All settings in processing order: settings()[i].order is i + 1.
std::span<const Setting> settings();

// The commands that `index` of `setting` sends, in order. An index that the
// list does not have (-1 for no selection, or past the last entry) and
// index 0 send nothing.
QList<SwitchCommand> commandsFor(const Setting &setting, int index);

// The position in settings() of the setting whose caption or list name is
// `name`, without regard to case.
std::optional<int> findSetting(const QString &name);

// The index of the entry whose text is exactly `text`.
std::optional<int> findEntry(const Setting &setting, const QString &text);

} // namespace SettingsCatalogue
