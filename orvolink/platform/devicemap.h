#pragma once

#include <QHash>
#include <QString>

// Which device file stands behind a port name such as "LPT1". The per-user
// file <config>/orvolink/devices.conf (XDG_CONFIG_HOME, usually ~/.config)
// holds one "NAME=PATH" entry a line, for example
//
//     # the receipt printer on the USB printer class device
//     LPT1=/dev/usb/lp0
//
// Names are matched without regard to case; '#' starts a comment line.
// Ports without an entry use the system's usual device.
class DeviceMap
{
public:
    // Reads the user's map now; a missing file is an empty map.
    static DeviceMap load();
    static QString mapFilePath();
    static DeviceMap fromText(const QString &text);

    // LPTn: the mapped path, else /dev/lp(n-1), else /dev/usb/lp(n-1) where
    // only the USB printer class device exists.
    QString parallelDevice(int port) const;
    // The mapped path of `name`, or empty text.
    QString entry(const QString &name) const;

private:
    QHash<QString, QString> m_entries; // upper-case name -> path
};
