#include "devicemap.h"
#include "hexdump.h"
#include "posixfile.h"
#include "systemerror.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// A map names a few ports; a file this large is not one.
constexpr qint64 maxMapSize = 1024 * 1024;

OrvoError mapError(const QString &source, const QString &what)
{
    return {OrvoError::BadFileName, u"Bad file name or number: device map '%1' %2"_s.arg(source, what)};
}

// LPT1 to LPT4, COM1 to COM99 (no leading zero).
bool isPortName(const QString &name)
{
    static const QRegularExpression valid(u"^(LPT[1-4]|COM[1-9][0-9]?)$"_s);
    return valid.match(name).hasMatch();
}

} // namespace

Result<DeviceMap> DeviceMap::load()
{
    return load(mapFilePath());
}

Result<DeviceMap> DeviceMap::load(const QString &path)
{
    using Outcome = PosixFile::WholeRead::Outcome;
    // Read without blocking, so that a FIFO put where the map belongs cannot hold the job.
    const PosixFile::WholeRead read = PosixFile::readWhole(path, maxMapSize);
    switch (read.outcome) {
    case Outcome::Read:
        return fromText(read.bytes, path);
    case Outcome::Missing:
        return DeviceMap(); // no map: every port uses its usual device
    case Outcome::NotRegular:
        return OrvoError(OrvoError::PathFileAccessError,
                         u"Path/File access error: the device map '%1' is %2, not a regular file"_s
                             .arg(path, read.type == S_IFDIR ? u"a folder"_s : u"a special file"_s));
    case Outcome::TooLarge:
        return mapError(path, u"is larger than %1 bytes, too large for a device map"_s.arg(maxMapSize));
    case Outcome::Failed:
        break;
    }
    return systemError(read.systemErrno, u"read the device map"_s, path);
}

QString DeviceMap::mapFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/orvolink/devices.conf");
}

Result<DeviceMap> DeviceMap::fromText(QByteArrayView text, const QString &source)
{
    DeviceMap map;
    map.m_source = source;
    QHash<QString, int> firstLine;
    int lineNumber = 0;
    for (const QByteArrayView raw : QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        // Counted before blank and comment lines are skipped, so that the numbers in errors match
        // those in an editor.
        ++lineNumber;
        // Trimming also removes the carriage return of a CRLF line ending.
        const QByteArray line = raw.trimmed().toByteArray();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const auto where = [&](const QString &what) {
            return mapError(source, u"line %1: %2"_s.arg(lineNumber).arg(what));
        };

        // Decoded strictly, because a lenient conversion would put replacement characters into a
        // path and so name a different file. The decoder is made anew for each line.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(line);
        if (utf8.hasError())
            return where(u"'%1' is not valid UTF-8 text"_s.arg(escapedBytes(line)));
        // The first '=' separates, so a path may contain more of them: "lpt1 = /dev/a=b" gives
        // LPT1 and "/dev/a=b".
        const qsizetype eq = decoded.indexOf(QLatin1Char('='));
        if (eq < 0)
            return where(u"'%1' is not NAME=PATH"_s.arg(decoded));
        const QString name = decoded.left(eq).trimmed().toUpper();
        const QString path = decoded.mid(eq + 1).trimmed();
        if (!isPortName(name)) {
            return where(u"unknown port '%1'; the ports are LPT1 to LPT4 and COM1 to COM99"_s
                             .arg(decoded.left(eq).trimmed()));
        }
        if (path.isEmpty())
            return where(u"no device path for %1"_s.arg(name));
        if (!path.startsWith(QLatin1Char('/')))
            return where(u"the device path for %1 is not an absolute path: '%2'"_s.arg(name, path));
        if (const auto first = firstLine.constFind(name); first != firstLine.cend())
            return where(u"%1 is given again (first on line %2)"_s.arg(name).arg(*first));
        firstLine.insert(name, lineNumber);
        map.m_entries.insert(name, path);
    }
    return map;
}

QString DeviceMap::entry(const QString &name) const
{
    // Empty text can only mean "no entry", since fromText refuses empty paths.
    return m_entries.value(name.toUpper());
}

Result<DeviceMap::Device> DeviceMap::resolve(PortKind kind, int port, const QHash<QString, QString> &overrides)
{
    // The overrides are searched by exactly this upper-case name. A match returns before the map
    // is loaded, so an unusable map does not stop a port that the host has named itself.
    const QString name = (kind == PortKind::Parallel ? u"LPT%1"_s : u"COM%1"_s).arg(port);
    if (const auto override = overrides.constFind(name); override != overrides.cend())
        return Device{*override, name, true};
    const Result<DeviceMap> map = load();
    if (!map.ok())
        return map.error();
    return kind == PortKind::Parallel ? map.value().parallelDevice(port) : map.value().serialDevice(port);
}

DeviceMap::Device DeviceMap::parallelDevice(int port, const QString &deviceRoot) const
{
    const QString name = u"LPT%1"_s.arg(port);
    const QString mapped = entry(name);
    if (!mapped.isEmpty())
        return {mapped, u"%1 (from %2)"_s.arg(name, m_source)};
    const QString classic = u"%1/lp%2"_s.arg(deviceRoot).arg(port - 1);
    const QString usb = u"%1/usb/lp%2"_s.arg(deviceRoot).arg(port - 1);
    // With both devices present the classic one wins: LPT1 is lp0, and usb/lp0 is used only if lp0
    // does not exist.
    if (!QFileInfo::exists(classic) && QFileInfo::exists(usb))
        return {usb, name};
    // Opening a missing device then fails with the system's own reason.
    return {classic, name};
}

DeviceMap::Device DeviceMap::serialDevice(int port, const QString &deviceRoot) const
{
    const QString name = u"COM%1"_s.arg(port);
    const QString mapped = entry(name);
    if (!mapped.isEmpty())
        return {mapped, u"%1 (from %2)"_s.arg(name, m_source)};
    // COM1 is ttyS0. Existence is not tested here, so a missing device shows up only when it is
    // opened.
    return {u"%1/ttyS%2"_s.arg(deviceRoot).arg(port - 1), name};
}
