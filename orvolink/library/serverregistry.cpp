/*
 * Keeps this library's registration as sections of a text file and edits that file around whatever
 * else it holds. readBlocks cuts the file into blocks of raw lines, isOurs picks the blocks whose
 * path keysFor also yields, and writeBlocks joins the remaining lines again. registerServer and
 * unregisterServer are both this read, filter and write sequence, while read decodes the blocks
 * into keys and values. No state is held between calls: these three read the file afresh each
 * time, and a failed read ends them before anything is written.
 */
#include "serverregistry.h"

#include "libraryresources.h"
#include "typelibrary.h"
#include "posixfile.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace ServerRegistry {
namespace {

QByteArray guidText(const Guid &id)
{
    return id.toString().toLatin1();
}

// Keeps a value on one line, which it must be because readBlocks splits at '\n' before anything is
// decoded. Control bytes get exactly two hex digits, as unescape expects: 0x07 becomes \x07. Bytes
// from 0x80 up pass through unchanged.
QByteArray escape(const QByteArray &data)
{
    QByteArray out;
    for (const char c : data) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for
        // control bytes below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (u < 0x20 || u == 0x7F)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}

// The inverse of escape, tolerant of hand-edited text: an escape it does not know yields the
// character after the backslash, which is also how a doubled backslash becomes one.
QByteArray unescape(QByteArrayView text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        if (next == 'n')
            out += '\n';
        else if (next == 'r')
            out += '\r';
        else if (next == 't')
            out += '\t';
        else if (next == 'x' && i + 2 < text.size()) {
            // Here i stands on the 'x'. Two digits are taken and skipped, so \x1F gives one byte,
            // 0x1F; digits that are not hexadecimal give 0.
            out += char(QByteArray(text.sliced(i + 1, 2).toByteArray()).toInt(nullptr, 16));
            i += 2;
        } else
            out += next;
    }
    return out;
}

// A section header "[PATH]", or nothing.
std::optional<QByteArray> sectionName(QByteArrayView line)
{
    // Trimming lets an indented header, or one that ends in '\r', still count. "[]" gives an empty
    // key, which is not the same as no key.
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith('[') && trimmed.endsWith(']'))
        return trimmed.sliced(1, trimmed.size() - 2).toByteArray();
    return std::nullopt;
}

// The file as blocks of lines: what comes before the first key, then one
// block a key, each with its lines exactly as they were.
struct Block {
    // Empty only for the leading block, which isOurs therefore never matches and read skips.
    std::optional<QByteArray> key;
    // In a block with a key the first line is the header itself, so writing needs the lines alone.
    QList<QByteArray> lines;
};

Result<QList<Block>> readBlocks()
{
    // Only a regular file is read: a FIFO or a device in its place must fail
    // at once rather than hold the program.
    const Result<std::optional<QByteArray>> read = WholeFile::readIfPresent(filePath());
    if (!read.ok())
        return read.error();
    // The leading block exists even for a missing or empty file, so blocks.last() below is always
    // valid.
    QList<Block> blocks{Block{}};
    if (!read.value())
        return blocks;
    QByteArray content = *read.value();
    // Without this, "[A]\n" would split into "[A]" and an empty line, and each rewrite would add
    // one more blank line, since writeBlocks ends every line with '\n'.
    if (content.endsWith('\n'))
        content.chop(1);
    // Splitting empty content would still give one empty line.
    if (content.isEmpty())
        return blocks;
    for (const QByteArray &line : content.split('\n')) {
        if (const auto key = sectionName(line))
            blocks.append(Block{key, {}});
        blocks.last().lines.append(line);
    }
    return blocks;
}

// Compares paths only, without regard to case; the values play no part.
bool isOurs(const Block &block, const QList<Key> &ours)
{
    if (!block.key)
        return false;
    for (const Key &key : ours) {
        if (key.path.compare(*block.key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> linesOf(const Key &key)
{
    QList<QByteArray> lines{'[' + key.path + ']'};
    for (const Value &value : key.values)
        lines.append(value.name + " = " + escape(value.data));
    return lines;
}

OrvoError writeBlocks(const QList<Block> &blocks)
{
    QByteArray content;
    for (const Block &block : blocks) {
        for (const QByteArray &line : block.lines)
            content += line + '\n';
    }
    const QString path = filePath();
    // Only the test is trimmed. A file with nothing but blank lines left is removed, while one
    // that still holds a comment is written back.
    if (content.trimmed().isEmpty()) {
        if (QFile::exists(path) && !QFile::remove(path)) {
            return OrvoError(OrvoError::PermissionDenied,
                             QStringLiteral("Permission denied: cannot remove the registry '%1'").arg(path));
        }
        return {};
    }
    if (const OrvoError error = PosixFile::makeFolders(QFileInfo(path).absolutePath()))
        return error.withContext(QStringLiteral("the folder of the registry '%1'").arg(path));
    // Atomically: a host reading the registry meanwhile sees the old one or
    // the new one, never half of it.
    return WholeFile::replace(path, content);
}

} // namespace

QString filePath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is not valid and is ignored.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/orvolink/registry.ini");
}

// Builds the whole set afresh from the type library's data. libraryPath enters values only, never
// a key path, and unregisterServer relies on that. A version of major 1 and minor 4 gives a path
// ending in \1.4.
QList<Key> keysFor(const QByteArray &libraryPath)
{
    using namespace TypeLibrary;
    const Library &lib = library();
    const QByteArray classId = guidText(Ids::orvoComm);
    const QByteArray libraryId = guidText(lib.guid);
    const QByteArray libraryVersion = QByteArray::number(lib.version.major) + '.' + QByteArray::number(lib.version.minor);
    const QByteArray clsidKey = "CLSID\\" + classId;
    const QByteArray typeLibKey = "TypeLib\\" + libraryId + '\\' + libraryVersion;

    QList<Key> keys = {
        {progId, {{"@", "OrvoComm"}}},
        {QByteArray(progId) + "\\CLSID", {{"@", classId}}},
        {clsidKey, {{"@", "OrvoComm"}}},
        {clsidKey + "\\InprocServer32", {{"@", libraryPath}, {"ThreadingModel", "Apartment"}}},
        {clsidKey + "\\ProgID", {{"@", progId}}},
        {clsidKey + "\\Control", {}},
        {clsidKey + "\\MiscStatus", {{"@", "0"}}},
        {clsidKey + "\\MiscStatus\\1", {{"@", "131473"}}},
        {clsidKey + "\\ToolboxBitmap32",
         {{"@", libraryPath + ", " + QByteArray::number(LibraryResources::toolboxBitmapId)}}},
        {clsidKey + "\\TypeLib", {{"@", libraryId}}},
        {clsidKey + "\\Version", {{"@", libraryVersion}}},
        {typeLibKey, {{"@", lib.documentation}}},
        {typeLibKey + "\\0\\linux", {{"@", libraryPath}}},
        {typeLibKey + "\\FLAGS", {{"@", QByteArray::number(lib.flags)}}},
    };
    const struct {
        const char *name;
        Guid id;
    } interfaces[] = {
        {"_OrvoComm", Ids::iOrvoCommV0},       {"_OrvoComm", Ids::iOrvoCommV1},
        {"_OrvoComm", Ids::iOrvoCommV2},       {"_OrvoComm", Ids::iOrvoComm},
        {"__OrvoComm", Ids::eventsOrvoCommV0}, {"__OrvoComm", Ids::eventsOrvoCommV1},
        {"__OrvoComm", Ids::eventsOrvoCommV2}, {"__OrvoComm", Ids::eventsOrvoComm},
    };
    // Several entries share a name, but each has its own identifier and so its own pair of keys.
    for (const auto &i : interfaces) {
        const QByteArray key = "Interface\\" + guidText(i.id);
        keys.append({key, {{"@", i.name}}});
        keys.append({key + "\\TypeLib", {{"@", libraryId}, {"Version", libraryVersion}}});
    }
    return keys;
}

OrvoError registerServer(const QByteArray &libraryPath)
{
    Result<QList<Block>> blocks = readBlocks();
    if (!blocks.ok())
        return blocks.error();
    const QList<Key> ours = keysFor(libraryPath);
    QList<Block> kept;
    for (const Block &block : blocks.value()) {
        // Every block with one of our paths is dropped, repeated sections included, so registering
        // again leaves one copy of each key, now at the end of the file.
        if (!isOurs(block, ours))
            kept.append(block);
    }
    for (const Key &key : ours)
        kept.append(Block{key.path, linesOf(key)});
    return writeBlocks(kept);
}

OrvoError unregisterServer()
{
    Result<QList<Block>> blocks = readBlocks();
    if (!blocks.ok())
        return blocks.error();
    // The path can be left empty because isOurs looks at key paths alone.
    const QList<Key> ours = keysFor({});
    QList<Block> kept;
    bool removed = false;
    for (const Block &block : blocks.value()) {
        if (isOurs(block, ours))
            removed = true;
        else
            kept.append(block);
    }
    // Nothing of ours there: the file stays exactly as it is.
    if (!removed)
        return {};
    return writeBlocks(kept);
}

Result<QList<Key>> read()
{
    Result<QList<Block>> blocks = readBlocks();
    if (!blocks.ok())
        return blocks.error();
    QList<Key> keys;
    for (const Block &block : blocks.value()) {
        if (!block.key)
            continue;
        Key key{*block.key, {}};
        for (qsizetype i = 1; i < block.lines.size(); ++i) {
            const QByteArray &line = block.lines[i];
            const QByteArray trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith('#') || trimmed.startsWith(';'))
                continue;
            // The first " = " divides the line, so "@ = a = b" gives the name "@" and the data "a
            // = b". The untrimmed line is used because spaces at the end belong to the value.
            const qsizetype eq = line.indexOf(" = ");
            if (eq < 0)
                continue;
            key.values.append({line.left(eq).trimmed(), unescape(QByteArrayView(line).sliced(eq + 3))});
        }
        // A section that appears twice in the file gives two keys; nothing is merged.
        keys.append(key);
    }
    return keys;
}

} // namespace ServerRegistry
