/*
 * Reads and writes one section at a time of an INI file, with WholeFile doing the file access and
 * IniFile the parsing and formatting. Reading takes no lock and parses the file afresh on each
 * call, so nothing is cached between calls. Writing makes the folder, takes the lock, reads,
 * changes the section in memory and replaces the file, in that order. Failures come back as
 * OrvoError values, and any failure before the replacement leaves the settings file untouched.
 */
#include "inisettingsstore.h"

#include "inifile.h"
#include "posixfile.h"
#include "wholefile.h"

#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace {

const QLatin1String kApplication("OrvoComm");

OrvoError emptySectionName()
{
    return {OrvoError::InvalidProcedureCall,
            QStringLiteral("Invalid procedure call or argument: the section name is empty")};
}

Result<IniFile> readFile(const QString &path)
{
    // A missing file is parsed as empty text, so it is no error here; one that exists but cannot
    // be read is.
    const Result<std::optional<QByteArray>> bytes = WholeFile::readIfPresent(path);
    if (!bytes.ok())
        return bytes.error();
    return IniFile::fromText(bytes.value().value_or(QByteArray()), path);
}

OrvoError lockError(const QLockFile &lock, const QString &path, std::chrono::milliseconds waited)
{
    // Must run straight after the failed tryLock, because the lock object holds the reason. Only
    // LockFailedError means that somebody else has the lock; the holder's details may still be
    // unreadable, and then the text names just "another program".
    switch (lock.error()) {
    case QLockFile::LockFailedError: {
        qint64 pid = 0;
        QString host, application;
        const QString holder =
            lock.getLockInfo(&pid, &host, &application)
                ? QStringLiteral("%1 (process %2 on %3)")
                      .arg(application.isEmpty() ? QStringLiteral("a program") : application)
                      .arg(pid)
                      .arg(host)
                : QStringLiteral("another program");
        return {OrvoError::PermissionDenied,
                QStringLiteral("Permission denied: the settings store '%1' is locked by %2, which "
                               "did not let go within %3 ms")
                    .arg(path, holder)
                    .arg(waited.count())};
    }
    case QLockFile::PermissionError:
        return {OrvoError::PermissionDenied,
                QStringLiteral("Permission denied: cannot create the lock file '%1.lock'").arg(path)};
    default:
        return {OrvoError::PathFileAccessError,
                QStringLiteral("Path/File access error: cannot lock the settings store '%1'").arg(path)};
    }
}

} // namespace

QString IniSettingsStore::userFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/'
           + kApplication + QStringLiteral(".ini");
}

IniSettingsStore::IniSettingsStore(QString filePath, std::chrono::milliseconds lockWait)
    : m_filePath(std::move(filePath)), m_lockWait(lockWait)
{
}

QString IniSettingsStore::filePath() const
{
    return m_filePath.isEmpty() ? userFilePath() : m_filePath;
}

Result<SettingsStore::Section> IniSettingsStore::readSection(const QString &section) const
{
    if (section.isEmpty())
        return emptySectionName();
    const QString path = filePath();
    const Result<IniFile> file = readFile(path);
    if (!file.ok())
        return file.error();

    // A value that cannot be decoded does not fail the whole section: its error, extended with
    // key, section and line, is stored under the key, and the other keys stay readable.
    Section found;
    for (const auto &[key, raw] : file.value().entries(section)) {
        Result<QString> text = IniFile::textOf(raw.text);
        if (!text.ok()) {
            text = text.error().at(QStringLiteral("key \"%1\" of section \"%2\" on line %3 of '%4'")
                                       .arg(key, section, QString::number(raw.line), path));
        }
        found.set(key, text);
    }
    return found;
}

OrvoError IniSettingsStore::writeSection(const QString &section, const Texts &texts)
{
    if (section.isEmpty())
        return emptySectionName();
    const QString path = filePath();
    // The folder comes first because the lock file is created in it too.
    if (const OrvoError error = PosixFile::makeFolders(QFileInfo(path).path()))
        return error;

    // The lock covers the read as well as the write: a section that another
    // program saves in between would otherwise be lost.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Waits up to m_lockWait. The lock object releases the lock when it goes out of scope, so
    // every return below lets go of it.
    if (!lock.tryLock(int(m_lockWait.count())))
        return lockError(lock, path, m_lockWait);

    const Result<std::optional<QByteArray>> before = WholeFile::readIfPresent(path);
    if (!before.ok())
        return before.error();
    const QByteArray old = before.value().value_or(QByteArray());
    const Result<IniFile> file = IniFile::fromText(old, path);
    if (!file.ok())
        return file.error();

    IniFile changed = file.value();
    changed.write(section, texts);
    const QByteArray text = changed.toText();
    // An unchanged file is not rewritten. The test of before.value() tells a missing file from an
    // empty one: both give an empty `old`, but only the missing one still has to be created.
    if (before.value() && text == old)
        return {};
    return WholeFile::replace(path, text);
}
