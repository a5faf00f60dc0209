#pragma once

#include "orvoerror.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

// Which device file stands behind a port name such as "LPT1". The per-user
// file <config>/orvolink/devices.conf (XDG_CONFIG_HOME, usually ~/.config)
// holds one "NAME=PATH" entry a line, for example
//
//     # the receipt printer on the USB printer class device
//     LPT1=/dev/usb/lp0
//     COM2=/dev/ttyUSB0
//
// NAME is LPT1 to LPT4 or COM1 to COM99, without regard to case; PATH is an
// absolute path. '#' starts a comment line; blank lines are ignored. Ports
// without an entry use the system's usual device.
//
// A missing file means no entries. A file that exists but cannot be used (not
// readable, not a regular file, larger than 1 MB, a line that is not a valid
// entry, a port given twice) is an error naming the file and the line or
// reason: a job must never reach a different printer than the one the user
// mapped.
class DeviceMap
{
public:
    // The device chosen for a port and how it was chosen.
    struct Device {
        QString path;
        // "LPT1 (from /home/u/.config/orvolink/devices.conf)" when the map
        // chose the device, else "LPT1": errors about the port start with it.
        QString origin;
        // The host named the device itself (a device override).
        bool namedByHost = false;
    };

    enum class PortKind { Parallel, Serial };

    // The device behind LPTn or COMn as a job opens it: the host's override
    // (`overrides` maps "LPT1" or "COM3" to a path), else the user's map,
    // else the system's usual device. A map that exists but cannot be used
    // is an error naming it: the user's mapping is never replaced by a guess.
    [[nodiscard]] static Result<Device> resolve(PortKind kind, int port,
                                                const QHash<QString, QString> &overrides);

    // Reads the user's map now.
    [[nodiscard]] static Result<DeviceMap> load();
    // Reads the map at `path` (the user's map when loaded by load()).
    [[nodiscard]] static Result<DeviceMap> load(const QString &path);
    static QString mapFilePath();
    // The entries of a map's text (UTF-8); `source` names the file in errors.
    [[nodiscard]] static Result<DeviceMap> fromText(QByteArrayView text, const QString &source);

    // LPTn (1 to 4): the mapped path, else <deviceRoot>/lp(n-1), else
    // <deviceRoot>/usb/lp(n-1) where only the USB printer class device exists.
    Device parallelDevice(int port, const QString &deviceRoot = QStringLiteral("/dev")) const;
    // COMn: the mapped path, else <deviceRoot>/ttyS(n-1).
    Device serialDevice(int port, const QString &deviceRoot = QStringLiteral("/dev")) const;
    // The mapped path of `name` ("LPT2", "com3"), or empty text.
    QString entry(const QString &name) const;
    // The file the entries came from; empty for a map without a file.
    const QString &source() const { return m_source; }

private:
    QHash<QString, QString> m_entries; // upper-case name -> path
    QString m_source;
};
