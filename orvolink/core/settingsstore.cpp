/*
 * Looks up and replaces entries of a section held in memory; a stored error comes back as it is,
 * not as the default.
 */
#include "settingsstore.h"

Result<QString> SettingsStore::Section::text(const QString &key, const QString &defaultText) const
{
    const auto it = m_texts.find(key);
    return it == m_texts.end() ? Result<QString>(defaultText) : it->second;
}

void SettingsStore::Section::set(const QString &key, const Result<QString> &text)
{
    m_texts.insert_or_assign(key, text);
}
