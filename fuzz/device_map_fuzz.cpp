// The device map reader. The input's first line names the folder that the
// map lies in (any characters but "/" and NUL, at most 60), the rest is the
// map's text. What must
// hold:
// - the map read from its file is the map read from its text;
// - a map that is read keeps every entry line, each port once, with an
//   absolute path, found in any letter case, and writing its entries out
//   gives the same map again;
// - the parallel port's device is the mapped one, naming the map, or the
//   usual device;
// - a map that is refused names its file and the line, as a bad file name.
#include "fuzztarget.h"

#include "devicemap.h"

#include <QDir>
#include <QFile>

namespace {

QStringList portNames()
{
    QStringList names;
    for (int n = 1; n <= 4; ++n)
        names << QStringLiteral("LPT%1").arg(n);
    for (int n = 1; n <= 99; ++n)
        names << QStringLiteral("COM%1").arg(n);
    return names;
}

QString describe(const DeviceMap &map)
{
    QStringList lines;
    for (const QString &name : portNames()) {
        if (!map.entry(name).isEmpty())
            lines << name + u'=' + map.entry(name);
    }
    return lines.join(u'\n');
}

} // namespace

FUZZ_TARGET(device_map)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0)
        return 0;
    QString folderName = QString::fromUtf8(input.first(newline));
    // One folder name: no "/", no NUL, which would cut the path short, and
    // short enough for any file system (60 characters, 240 bytes at most).
    folderName = folderName.left(60);
    folderName.replace(u'/', u'_').replace(QChar(0), u'_');
    if (folderName.isEmpty() || folderName == QLatin1String(".") || folderName == QLatin1String(".."))
        folderName = QStringLiteral("map");
    const QByteArrayView text = input.sliced(newline + 1);

    const QString folder = Fuzz::workFolder() + u'/' + folderName;
    const QString path = folder + QStringLiteral("/devices.conf");
    QDir().mkpath(folder);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toByteArray()) != text.size())
            Fuzz::fail("the target can write the map", path);
    }
    const Result<DeviceMap> fromText = DeviceMap::fromText(text, path);
    const Result<DeviceMap> loaded = DeviceMap::load(path);
    QFile::remove(path);
    QDir().rmdir(folder);
    const QString what = QStringLiteral("map '%1':\n%2").arg(path, QString::fromUtf8(text));

    if (fromText.ok() != loaded.ok() || fromText.error() != loaded.error()
        || (fromText.ok() && describe(fromText.value()) != describe(loaded.value())))
        Fuzz::fail("the map read from its file is the map read from its text", what);
    if (!fromText.ok()) {
        const OrvoError &error = fromText.error();
        if (error.number() != OrvoError::BadFileName || !error.description().contains(path)
            || !error.description().contains(QLatin1String("line ")))
            Fuzz::fail("a map that is refused names its file and the line", what + QStringLiteral("\n") + error.toString());
        return 0;
    }

    const DeviceMap &map = fromText.value();
    int entryLines = 0;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            ++entryLines;
    }
    int entries = 0;
    for (const QString &name : portNames()) {
        const QString mapped = map.entry(name);
        if (mapped != map.entry(name.toLower()))
            Fuzz::fail("a port is found in any letter case", what + QStringLiteral("\n") + name);
        if (mapped.isEmpty())
            continue;
        ++entries;
        if (!mapped.startsWith(u'/') || mapped != mapped.trimmed())
            Fuzz::fail("a mapped device is an absolute path without blanks around it", what + QStringLiteral("\n") + name + u'=' + mapped);
    }
    if (entries != entryLines)
        Fuzz::fail("every line of a map that is read is an entry, each port once", what + QStringLiteral("\nentries: ") + describe(map));
    if (map.source() != path)
        Fuzz::fail("a map names the file it came from", what);

    const QByteArray rewritten = describe(map).toUtf8() + '\n';
    const Result<DeviceMap> again = DeviceMap::fromText(rewritten, path);
    if (!again.ok() || describe(again.value()) != describe(map))
        Fuzz::fail("a map's entries written out give the same map", what + QStringLiteral("\nwritten:\n") + QString::fromUtf8(rewritten));

    // A device folder with no devices in it: an unmapped port gets its usual name.
    const QString root = Fuzz::workFolder() + QStringLiteral("/no-devices");
    for (int port = 1; port <= 4; ++port) {
        const QString name = QStringLiteral("LPT%1").arg(port);
        const DeviceMap::Device device = map.parallelDevice(port, root);
        const QString mapped = map.entry(name);
        const bool right = mapped.isEmpty()
                               ? device.path == root + QStringLiteral("/lp") + QString::number(port - 1) && device.origin == name
                               : device.path == mapped && device.origin == name + QStringLiteral(" (from ") + path + u')';
        if (!right)
            Fuzz::fail("a parallel port's device is the mapped one, naming the map, or the usual one",
                       what + QStringLiteral("\n") + name + QStringLiteral(" -> ") + device.path + QStringLiteral(" (") + device.origin + u')');
    }
    return 0;
}
