/*
 * Gathers channel URIs from --to options and target files into one list and refuses a device that
 * is already in it. Each URI goes through add(), which parses it and files it under the text
 * deviceOf() gives; m_byDevice maps that text to positions in m_targets. The methods that add or
 * check return a problem text, empty on success. findSharedAddresses() is a second check that
 * needs name resolution and covers the targets present when it is called, so it belongs after the
 * last addition.
 */
#include "targetlist.h"

#include "enumerations.h"
#include "fileline.h"
#include "hostresolver.h"
#include "wholefile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A property the channel does not set gives an invalid QVariant, which callers read as 0 or as an
// empty string.
QVariant letValue(const ChannelUri::Channel &channel, const char *property)
{
    for (const auto &[name, value] : channel.lets) {
        if (name == QLatin1String(property))
            return value;
    }
    return {};
}

QString tcpPortText(const ChannelUri::Channel &channel)
{
    for (const auto &[field, text] : channel.fields) {
        if (field == QLatin1String("txtPort"))
            return text;
    }
    return {};
}

// The path as the system resolves it: absolute, links followed where the
// file exists.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist. The cleaned absolute path then
    // still makes "x/../a.prn" and "a.prn" the same output file.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// The result is a comparison key: two URIs count as the same device when their texts are equal, so
// each spelling of a device has to be brought to one form here.
QString TargetList::deviceOf(const ChannelUri::Channel &channel)
{
    switch (letValue(channel, "Protocol").toInt()) {
    case OC_DirectParallel:
        return QStringLiteral("LPT%1").arg(letValue(channel, "ParallelPortNum").toInt());
    case OC_DirectSerial: {
        // A port with an override is known by the resolved path of its device, so two COM numbers
        // that lead to one device share a key. Without an override the port's name is the key.
        const QString port = QStringLiteral("COM%1").arg(letValue(channel, "SerialPortNum").toInt());
        const auto named = channel.deviceOverrides.constFind(port);
        return named == channel.deviceOverrides.cend() ? port : resolvedPath(*named);
    }
    case OC_TCPIP: {
        // Host names do not depend on case, so they are compared in lower case.
        QString host = letValue(channel, "PrinterIP").toString().toLower();
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        return QStringLiteral("tcp://%1:%2").arg(host, tcpPortText(channel));
    }
    case OC_Spooler:
        return QStringLiteral("spooler:") + letValue(channel, "SpoolPrinter").toString();
    case OC_File:
        return resolvedPath(letValue(channel, "OutputFile").toString());
    default:
        return {};
    }
}

// Leaves the target list unchanged when it returns a problem. The text does not say where the URI
// was given; addFile() puts the file and line in front.
QString TargetList::add(const QString &uri, const QString &givenAt)
{
    const ChannelUri::Parsed parsed = ChannelUri::parse(uri);
    if (!parsed.channel)
        return parsed.problem;
    Target target{uri, *parsed.channel, givenAt, deviceOf(*parsed.channel)};
    // Only a serial port has settings besides its device: one port at two
    // speeds is two targets, a printer, file or queue named twice is one.
    const bool deviceOnly = letValue(target.channel, "Protocol").toInt() != OC_DirectSerial;
    // A device seen for the first time gets an empty list here. Several positions can gather under
    // one serial port: COM1 at 9600 and COM1 at 19200 are both kept, and a second COM1 at 9600
    // with otherwise equal settings is refused.
    QList<qsizetype> &sameDevice = m_byDevice[target.device];
    for (const qsizetype i : std::as_const(sameDevice)) {
        const Target &earlier = m_targets.at(i);
        if (deviceOnly || earlier.channel == target.channel)
            return duplicateProblem(earlier, uri);
    }
    // The size before the append is the new target's position, so this line must stay ahead of the
    // next.
    sameDevice << m_targets.size();
    m_targets << target;
    return {};
}

QString TargetList::duplicateProblem(const Target &earlier, const QString &uri)
{
    const QString where = earlier.givenAt == QLatin1String("--to") ? QStringLiteral("given by --to")
                                                                    : QStringLiteral("at ") + earlier.givenAt;
    // Equal spellings need only the place of the first; for different ones both URIs are shown,
    // since the user could not see the match otherwise.
    if (earlier.uri == uri)
        return QStringLiteral("duplicate target '%1' (also %2)").arg(FileLine::shown(uri), where);
    return QStringLiteral("duplicate target '%1': the same printer as '%2' (%3)")
        .arg(FileLine::shown(uri), FileLine::shown(earlier.uri), where);
}

QString TargetList::findSharedAddresses(const HostResolver &resolver) const
{
    // Two parallel lists: hosts[k] is the host of the target at position tcp[k].
    QList<qsizetype> tcp;
    QStringList hosts;
    for (qsizetype i = 0; i < m_targets.size(); ++i) {
        if (letValue(m_targets[i].channel, "Protocol").toInt() != OC_TCPIP)
            continue;
        tcp << i;
        hosts << letValue(m_targets[i].channel, "PrinterIP").toString();
    }
    // One network target cannot clash with another, so no name is looked up.
    if (tcp.size() < 2)
        return {};

    const QHash<QString, QStringList> addresses = resolver.resolve(hosts);

    QHash<QString, qsizetype> firstAt; // "address port" -> target
    for (qsizetype k = 0; k < tcp.size(); ++k) {
        const Target &target = m_targets[tcp[k]];
        // A host without a known address stands for itself by its lower-case name and does not
        // stop the check.
        QStringList own = addresses.value(hosts[k]);
        if (own.isEmpty())
            own << hosts[k].toLower();
        const QString port = tcpPortText(target.channel);
        for (const QString &address : std::as_const(own)) {
            const auto earlier = firstAt.constFind(address + QLatin1Char(' ') + port);
            // One common address is enough: if one name resolves to A and another to A and B, the
            // second is a duplicate on the same port. The port is part of the key, so one address
            // with two ports stays two targets. A target from a file gets its file and line in
            // front, which --to does not have.
            if (earlier != firstAt.cend() && *earlier != tcp[k])
                return target.givenAt == QLatin1String("--to")
                           ? duplicateProblem(m_targets[*earlier], target.uri)
                           : target.givenAt + QStringLiteral(": ") + duplicateProblem(m_targets[*earlier], target.uri);
        }
        for (const QString &address : std::as_const(own))
            firstAt.insert(address + QLatin1Char(' ') + port, tcp[k]);
    }
    return {};
}

QString TargetList::addUri(const QString &uri)
{
    return add(uri, QStringLiteral("--to"));
}

// Stops at the first bad line; targets from the lines before it stay in the list.
QString TargetList::addFile(const QString &path)
{
    const Result<std::optional<QByteArray>> bytes = WholeFile::readIfPresent(path);
    if (!bytes.ok())
        return QStringLiteral("%1: cannot read the targets: %2").arg(path, bytes.error().toString());
    if (!bytes.value()) {
        return QStringLiteral("%1: cannot read the targets: %2")
            .arg(path, OrvoError(OrvoError::FileNotFound, QStringLiteral("File not found")).toString());
    }
    const QList<QByteArray> lines = bytes.value()->split('\n');
    const qsizetype before = m_targets.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString where = QStringLiteral("%1:%2").arg(path, QString::number(i + 1));
        const std::optional<QString> line = FileLine::decode(lines.at(i), i == 0);
        if (!line)
            return where + QStringLiteral(": the line is not UTF-8 text");
        const QString uri = line->trimmed();
        if (uri.isEmpty() || uri.startsWith(QLatin1Char('#')))
            continue;
        if (const QString problem = add(uri, where); !problem.isEmpty())
            return where + QStringLiteral(": ") + problem;
    }
    // Compared with the count at the start, so that targets added earlier do not hide a file that
    // has only blank lines and comments.
    if (m_targets.size() == before)
        return QStringLiteral("%1: lists no target; write one channel URI a line, such as tcp://HOST").arg(path);
    return {};
}
