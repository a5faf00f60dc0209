#include "settingsstore.h"

#include "../platform/wholefile.h"

#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

OrvoError emptySectionName()
{
    return {OrvoError::InvalidProcedureCall,
            QStringLiteral("Invalid procedure call or argument: the section name is empty")};
}

} // namespace

QString SettingsStore::userFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
           + QLatin1String(applicationName) + QStringLiteral(".ini");
}

SettingsStore::SettingsStore(QString filePath, std::chrono::milliseconds lockWait)
    : m_filePath(std::move(filePath)), m_lockWait(lockWait)
{
}

Result<IniFile> SettingsStore::readFile() const
{
    const Result<std::optional<QByteArray>> bytes = WholeFile::readIfPresent(m_filePath);
    if (!bytes.ok())
        return bytes.error();
    return IniFile::fromText(bytes.value().value_or(QByteArray()), m_filePath);
}

Result<SettingsStore::Section> SettingsStore::readSection(const QString &section) const
{
    if (section.isEmpty())
        return emptySectionName();
    const Result<IniFile> file = readFile();
    if (!file.ok())
        return file.error();
    Section s;
    s.m_name = section;
    s.m_filePath = m_filePath;
    s.m_file = file.value();
    return s;
}

Result<QString> SettingsStore::Section::text(const QString &key, const QString &defaultText) const
{
    const std::optional<IniFile::RawValue> raw = m_file.find(m_name, key);
    if (!raw)
        return defaultText;
    const Result<QString> text = IniFile::textOf(raw->text);
    if (!text.ok()) {
        return text.error().at(QStringLiteral("key \"%1\" of section \"%2\" on line %3 of '%4'")
                                   .arg(key, m_name)
                                   .arg(raw->line)
                                   .arg(m_filePath));
    }
    return text;
}

OrvoError SettingsStore::writeSection(const QString &section, const IniFile::Entries &entries) const
{
    if (section.isEmpty())
        return emptySectionName();

    if (const OrvoError error = WholeFile::makeFolders(QFileInfo(m_filePath).path()))
        return error;

    // The lock covers the read as well as the write: a section that another
    // program saves in between would otherwise be lost.
    QLockFile lock(m_filePath + QStringLiteral(".lock"));
    if (!lock.tryLock(int(m_lockWait.count()))) {
        switch (lock.error()) {
        case QLockFile::LockFailedError: {
            qint64 pid = 0;
            QString host, application;
            const QString holder = lock.getLockInfo(&pid, &host, &application)
                                       ? QStringLiteral("%1 (process %2 on %3)")
                                             .arg(application.isEmpty() ? QStringLiteral("a program")
                                                                        : application)
                                             .arg(pid)
                                             .arg(host)
                                       : QStringLiteral("another program");
            return {OrvoError::PermissionDenied,
                    QStringLiteral("Permission denied: the settings store '%1' is locked by %2, "
                                   "which did not let go within %3 ms")
                        .arg(m_filePath, holder)
                        .arg(m_lockWait.count())};
        }
        case QLockFile::PermissionError:
            return {OrvoError::PermissionDenied,
                    QStringLiteral("Permission denied: cannot create the lock file '%1.lock'")
                        .arg(m_filePath)};
        default:
            return {OrvoError::PathFileAccessError,
                    QStringLiteral("Path/File access error: cannot lock the settings store '%1'")
                        .arg(m_filePath)};
        }
    }

    const Result<std::optional<QByteArray>> before = WholeFile::readIfPresent(m_filePath);
    if (!before.ok())
        return before.error();
    const QByteArray old = before.value().value_or(QByteArray());
    Result<IniFile> file = IniFile::fromText(old, m_filePath);
    if (!file.ok())
        return file.error();

    IniFile changed = file.value();
    changed.write(section, entries);
    const QByteArray text = changed.toText();
    if (before.value() && text == old)
        return {};
    return WholeFile::replace(m_filePath, text);
}
