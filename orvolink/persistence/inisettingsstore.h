#pragma once

#include "settingsstore.h"

#include <QString>

#include <chrono>

// The per-user settings store in the INI file OrvoComm.ini of the user's
// configuration folder ($XDG_CONFIG_HOME, or ~/.config), in the format that
// QSettings reads (see IniFile).
//
// A section is written whole or not at all: under a lock file
// (OrvoComm.ini.lock, the one QSettings takes too) the file is read, the
// section changed, and the file replaced atomically, so that programs that
// save different sections at the same moment all keep theirs. A file that
// is not in the format is neither read nor replaced.
class IniSettingsStore : public SettingsStore
{
public:
    static constexpr std::chrono::milliseconds defaultLockWait{5000};

    // <configuration folder>/OrvoComm.ini, as the environment says now.
    static QString userFilePath();

    // `filePath` empty: the user's file, wherever the environment puts it
    // at the time of each call.
    explicit IniSettingsStore(QString filePath = {},
                              std::chrono::milliseconds lockWait = defaultLockWait);

    QString filePath() const;

    Result<Section> readSection(const QString &section) const override;
    [[nodiscard]] OrvoError writeSection(const QString &section, const Texts &texts) override;

private:
    QString m_filePath;
    std::chrono::milliseconds m_lockWait;
};
