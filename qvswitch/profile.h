#pragma once

#include "switchutility.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// A setting profile: the settings that Store Settings changes, kept in a
// text file so that the same switches reach every printer of a shop. One
// SETTING=ENTRY a line, with the names, entries and indices that --set
// takes; blank lines and lines starting with '#' are ignored:
//
//     # the receipt printers of the north shops
//     Paper Width=58mm
//     cmbCodePage=1252 (Windows Latin-1)
//     Near End Sensor=2
//
// Spaces around the '=' and at the end of a line are ignored, except where
// they belong to an entry's text. '#' within a line is part of the entry
// ("Denmark #1"), not a comment. Toolkit-free.
class Profile
{
public:
    // What reading a profile or applying --set options gave.
    struct Read;

    // A profile with every setting at "No Change".
    Profile();

    // Reads the profile file `path`. A problem names the file and the line:
    // an unknown setting or entry, a setting named twice, a line that is not
    // SETTING=ENTRY, text that is not UTF-8, or a file that cannot be read.
    static Read fromFile(const QString &path);
    // The same for a profile's text; `fileName` names it in problems.
    static Read fromText(const QByteArray &text, const QString &fileName);

    // Applies --set options on top of the profile: each overrides the
    // profile's line for its setting; naming a setting in two --set options
    // is a problem. Returns the problem, empty when all applied. On a
    // problem the profile may be partly changed; the caller sends nothing.
    [[nodiscard]] QString applySets(const QStringList &assignments);

    // The selected index of every settings list, in processing order.
    const SettingsSelection &selection() const { return m_selection; }

    // The profile as a file: a comment line, then one SETTING=ENTRY line for
    // each setting not at "No Change", in processing order, by caption and
    // entry text. An entry whose text starts or ends with a space is written
    // by its index, its text in a comment above it, so that an editor that
    // trims lines cannot turn it into another entry.
    QByteArray text() const;

    // "valid settings (list name or caption):" and the table of them, and
    // the same for the entries of one setting: for usage messages.
    static QString validSettings();
    static QString validEntries(const SettingsCatalogue::Setting &setting);

private:
    SettingsSelection m_selection;
    // Where each setting was given: empty while at its start value.
    std::array<QString, SettingsCatalogue::settingCount> m_givenAt;
};

struct Profile::Read {
    Profile profile;
    // Why the file cannot be used, naming the file and the line; empty when it can.
    QString problem;
};
