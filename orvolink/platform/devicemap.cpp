#include "devicemap.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

DeviceMap DeviceMap::load()
{
    QFile file(mapFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return fromText(QString::fromUtf8(file.readAll()));
}

QString DeviceMap::mapFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/orvolink/devices.conf");
}

DeviceMap DeviceMap::fromText(const QString &text)
{
    DeviceMap map;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        map.m_entries.insert(line.left(eq).trimmed().toUpper(), line.mid(eq + 1).trimmed());
    }
    return map;
}

QString DeviceMap::entry(const QString &name) const
{
    return m_entries.value(name.toUpper());
}

QString DeviceMap::parallelDevice(int port) const
{
    const QString mapped = entry(QStringLiteral("LPT%1").arg(port));
    if (!mapped.isEmpty())
        return mapped;
    const QString classic = QStringLiteral("/dev/lp%1").arg(port - 1);
    const QString usb = QStringLiteral("/dev/usb/lp%1").arg(port - 1);
    if (!QFileInfo::exists(classic) && QFileInfo::exists(usb))
        return usb;
    // Opening a missing device then fails with the system's own reason.
    return classic;
}
