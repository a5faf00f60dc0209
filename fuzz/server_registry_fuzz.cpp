// The per-user registry of in-process servers, as orvolink-reg and the
// library read and rewrite it. The input is the library's path (any bytes
// but NUL), a NUL byte, then the registry file found in place.
// What must hold:
// - reading the file gives its keys; registering reads back as this
//   library's keys with their values exactly, the path's bytes whatever
//   they are, after every other key of the file, read as it was;
// - registering keeps every line of the file that is not one of this
//   library's keys as it was, in its order; unregistering then leaves
//   exactly those lines (no file when nothing but blanks is left), and
//   unregistering a file without this library's keys changes no byte;
// - a file that cannot be read is an error with a number and a
//   description, and nothing is written.
#include "fuzztarget.h"

#include "serverregistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

using ServerRegistry::Key;

QString keysText(const QList<Key> &keys)
{
    QStringList texts;
    for (const Key &key : keys) {
        QString text = QString::fromLatin1(key.path.toHex(' ')) + u':';
        for (const ServerRegistry::Value &value : key.values)
            text += QStringLiteral(" %1=%2").arg(QString::fromLatin1(value.name.toHex()), QString::fromLatin1(value.data.toHex()));
        texts << text;
    }
    return texts.join(u'\n');
}

std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        Fuzz::fail("the target can read the registry back", path + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

bool isOurs(const QByteArray &path, const QList<Key> &ours)
{
    for (const Key &key : ours) {
        if (key.path.compare(path, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The file's lines that are not in one of `ours` keys, each with its line
// end, as the registry keeps them: the file as blocks, one a key.
QByteArray linesNotOurs(QByteArray file, const QList<Key> &ours)
{
    if (file.endsWith('\n'))
        file.chop(1);
    QByteArray kept;
    if (file.isEmpty())
        return kept;
    bool inOurs = false;
    for (const QByteArray &line : file.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.size() >= 2 && trimmed.startsWith('[') && trimmed.endsWith(']'))
            inOurs = isOurs(trimmed.sliced(1, trimmed.size() - 2), ours);
        if (!inOurs)
            kept += line + '\n';
    }
    return kept;
}

} // namespace

FUZZ_TARGET(server_registry)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    const qsizetype nul = input.indexOf('\0');
    const QByteArray library = (nul < 0 ? input : input.first(nul)).toByteArray();
    const QByteArray original = nul < 0 ? QByteArray() : input.sliced(nul + 1).toByteArray();

    // The process's own registry: the fuzzer's and the test program's
    // XDG_DATA_HOME are private folders.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString path = ServerRegistry::filePath();
    if (dataHome.isEmpty() || !path.startsWith(dataHome))
        Fuzz::fail("the registry is in the process's own XDG_DATA_HOME", path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(original) != original.size())
            Fuzz::fail("the target can put the registry in place", path + QStringLiteral(": ") + file.errorString());
    }
    const QString what = QStringLiteral("library %1, registry of %2 bytes: %3")
                             .arg(QString::fromLatin1(library.toHex()))
                             .arg(original.size())
                             .arg(QString::fromUtf8(original.first(std::min<qsizetype>(original.size(), 400))));

    const QList<Key> ours = ServerRegistry::keysFor(library);
    const Result<QList<Key>> before = ServerRegistry::read();
    if (!before.ok())
        Fuzz::fail("a registry file reads", what + u'\n' + before.error().toString());
    QList<Key> others;
    for (const Key &key : before.value()) {
        if (!isOurs(key.path, ours))
            others << key;
    }

    if (const OrvoError error = ServerRegistry::registerServer(library))
        Fuzz::fail("a registry registers", what + u'\n' + error.toString());
    const std::optional<QByteArray> registered = fileBytes(path);
    const QByteArray kept = linesNotOurs(original, ours);
    if (!registered || !registered->startsWith(kept))
        Fuzz::fail("registering keeps every line that is not of this library's keys, in its order", what);
    const Result<QList<Key>> after = ServerRegistry::read();
    if (!after.ok() || after.value() != others + ours) {
        Fuzz::fail("a registered file reads as its other keys, then this library's keys with their values exactly",
                   what + QStringLiteral("\nread:\n") + keysText(after.ok() ? after.value() : QList<Key>())
                       + QStringLiteral("\nexpected:\n") + keysText(others + ours));
    }

    if (const OrvoError error = ServerRegistry::unregisterServer())
        Fuzz::fail("a registry unregisters", what + u'\n' + error.toString());
    const std::optional<QByteArray> unregistered = fileBytes(path);
    if (kept.trimmed().isEmpty() ? unregistered.has_value() : unregistered != kept)
        Fuzz::fail("unregistering leaves exactly the lines that are not of this library's keys, and no file of blanks", what);

    // A file without this library's keys is left as it is, to the byte.
    if (unregistered) {
        if (const OrvoError error = ServerRegistry::unregisterServer())
            Fuzz::fail("a registry unregisters", what + u'\n' + error.toString());
        if (fileBytes(path) != unregistered)
            Fuzz::fail("unregistering a file without this library's keys changes nothing", what);
    }

    // In place of the file, a folder cannot be read: an error, and nothing written.
    QFile::remove(path);
    QDir().mkpath(path);
    const Result<QList<Key>> unreadable = ServerRegistry::read();
    const OrvoError refused = ServerRegistry::registerServer(library);
    const bool stillFolder = QFileInfo(path).isDir() && QDir(path).isEmpty();
    QDir().rmdir(path);
    if (unreadable.ok() || unreadable.error().number() <= 0 || unreadable.error().description().isEmpty() || !refused
        || refused.description().isEmpty() || !stillFolder)
        Fuzz::fail("a registry that cannot be read is an error with a number and a description, and nothing is written", what);
    return 0;
}
