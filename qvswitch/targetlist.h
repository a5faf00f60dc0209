#pragma once

#include "channeluri.h"

class HostResolver;

#include <QHash>
#include <QList>
#include <QString>

// The printers that one run sends its job to: the channel URIs of --to
// options and of targets files, in the order given. A targets file holds one
// URI a line; blank lines and lines starting with '#' are ignored:
//
//     # the north shops' receipt printers
//     tcp://10.1.0.21
//     tcp://10.1.0.22:9100
//     com:/dev/ttyUSB0?baud=19200
//
// Every problem is a usage error that names where the URI was given (the
// file and the line): a malformed URI, a target given twice, a file that
// lists none or cannot be read. Toolkit-free.
class TargetList
{
public:
    struct Target {
        QString uri;     // as given
        ChannelUri::Channel channel;
        QString givenAt; // "--to" or "shop.targets:4"
        // The device the target reaches: targets with the same device get
        // their jobs one after the other. A TCP/IP printer is its host (any
        // case) and port; a serial or parallel port its number or the device
        // path named; a file its absolute path with links resolved.
        QString device;
    };

    // Adds the target of one --to option; returns the problem, if any.
    [[nodiscard]] QString addUri(const QString &uri);
    // Adds every target of a targets file; returns the problem, if any.
    [[nodiscard]] QString addFile(const QString &path);

    const QList<Target> &targets() const { return m_targets; }
    qsizetype size() const { return m_targets.size(); }
    bool isEmpty() const { return m_targets.isEmpty(); }

    // The device that `channel` reaches, as Target::device describes it.
    static QString deviceOf(const ChannelUri::Channel &channel);

    // TCP/IP targets given by different names or forms of one address
    // ("localhost", "127.0.0.1", "127.1") are one printer: resolves every
    // host name of the list through `resolver` (the system's, as it does
    // when it connects), and returns the problem for the first target that
    // shares an address and port with an earlier one. A name that does not
    // resolve counts as itself. Call once every target is added.
    [[nodiscard]] QString findSharedAddresses(const HostResolver &resolver) const;

private:
    QString add(const QString &uri, const QString &givenAt);
    static QString duplicateProblem(const Target &earlier, const QString &uri);

    QList<Target> m_targets;
    // The targets of each device, by position: finds repeats in a long list.
    QHash<QString, QList<qsizetype>> m_byDevice;
};
