#pragma once

#include "orvoerror.h"

#include <QList>
#include <QString>

#include <map>
#include <utility>

// Texts kept for the user by section and key: where SaveSettings and
// LoadSettings keep the control's settings under the application name
// "OrvoComm". The library's store is a file (IniSettingsStore); a host may
// hand the control another.
class SettingsStore
{
public:
    using Texts = QList<std::pair<QString, QString>>;

    // One section as it stood when it was read.
    class Section
    {
    public:
        // The text under `key`, or `defaultText` when there is no such
        // section or it has no such key. A stored value that is not text is
        // an error that names the key.
        Result<QString> text(const QString &key, const QString &defaultText) const;
        // What the store holds under `key`; a later call for a key wins.
        void set(const QString &key, const Result<QString> &text);

    private:
        std::map<QString, Result<QString>> m_texts;
    };

    virtual ~SettingsStore() = default;

    // Reads the section once; a section that does not exist is empty.
    virtual Result<Section> readSection(const QString &section) const = 0;

    // Saves every text of `texts` under `section`, each under its key, or on
    // any failure none of them: the store is then as it was.
    [[nodiscard]] virtual OrvoError writeSection(const QString &section, const Texts &texts) = 0;
};
