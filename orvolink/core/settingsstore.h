#pragma once

#include "inifile.h"
#include "orvoerror.h"

#include <QString>

#include <chrono>
#include <optional>

// The per-user settings store: texts addressed by section and key, kept for
// the application "OrvoComm" in the INI file OrvoComm.ini of the user's
// configuration folder ($XDG_CONFIG_HOME, or ~/.config).
//
// A section is written whole or not at all: the file is replaced atomically,
// and under a lock file (OrvoComm.ini.lock, the one QSettings takes too) the
// file is read, changed and replaced, so that programs that save different
// sections at the same moment all keep theirs.
class SettingsStore
{
public:
    static constexpr const char *applicationName = "OrvoComm";
    static constexpr std::chrono::milliseconds defaultLockWait{5000};

    // <configuration folder>/OrvoComm.ini, as the environment says now.
    static QString userFilePath();

    explicit SettingsStore(QString filePath = userFilePath(),
                           std::chrono::milliseconds lockWait = defaultLockWait);

    const QString &filePath() const { return m_filePath; }

    // One section as the file holds it now.
    class Section
    {
    public:
        // The text under `key`, or `defaultText` when the key or the section
        // does not exist. A value that is not text is a type mismatch.
        Result<QString> text(const QString &key, const QString &defaultText) const;

    private:
        friend class SettingsStore;
        QString m_name;
        QString m_filePath;
        IniFile m_file;
    };

    // Reads the file once; a missing file holds no sections. An empty
    // section name is an invalid procedure call.
    Result<Section> readSection(const QString &section) const;

    // Saves every key of `entries` in `section`, or on any failure none of
    // them: the file is then as it was.
    [[nodiscard]] OrvoError writeSection(const QString &section, const IniFile::Entries &entries) const;

private:
    Result<IniFile> readFile() const;

    QString m_filePath;
    std::chrono::milliseconds m_lockWait;
};
