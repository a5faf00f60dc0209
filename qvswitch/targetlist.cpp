#include "targetlist.h"

#include "enumerations.h"
#include "fileline.h"
#include "wholefile.h"

#include <QDir>
#include <QFileInfo>

namespace {

QVariant letValue(const ChannelUri::Channel &channel, const char *property)
{
    for (const auto &[name, value] : channel.lets) {
        if (name == QLatin1String(property))
            return value;
    }
    return {};
}

// The path as the system resolves it: absolute, links followed where the
// file exists.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

QString TargetList::deviceOf(const ChannelUri::Channel &channel)
{
    switch (letValue(channel, "Protocol").toInt()) {
    case OC_DirectParallel:
        return QStringLiteral("LPT%1").arg(letValue(channel, "ParallelPortNum").toInt());
    case OC_DirectSerial: {
        const QString port = QStringLiteral("COM%1").arg(letValue(channel, "SerialPortNum").toInt());
        const auto named = channel.deviceOverrides.constFind(port);
        return named == channel.deviceOverrides.cend() ? port : resolvedPath(*named);
    }
    case OC_TCPIP: {
        QString host = letValue(channel, "PrinterIP").toString().toLower();
        if (host.contains(QLatin1Char(':')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        QString port;
        for (const auto &[field, text] : channel.fields) {
            if (field == QLatin1String("txtPort"))
                port = text;
        }
        return QStringLiteral("tcp://%1:%2").arg(host, port);
    }
    case OC_Spooler:
        return QStringLiteral("spooler:") + letValue(channel, "SpoolPrinter").toString();
    case OC_File:
        return resolvedPath(letValue(channel, "OutputFile").toString());
    default:
        return {};
    }
}

QString TargetList::add(const QString &uri, const QString &givenAt)
{
    const ChannelUri::Parsed parsed = ChannelUri::parse(uri);
    if (!parsed.channel)
        return parsed.problem;
    Target target{uri, *parsed.channel, givenAt, deviceOf(*parsed.channel)};
    // Only a serial port has settings besides its device: one port at two
    // speeds is two targets, a printer, file or queue named twice is one.
    const bool deviceOnly = letValue(target.channel, "Protocol").toInt() != OC_DirectSerial;
    QList<qsizetype> &sameDevice = m_byDevice[target.device];
    for (const qsizetype i : std::as_const(sameDevice)) {
        const Target &earlier = m_targets.at(i);
        if (deviceOnly || earlier.channel == target.channel) {
            const QString where = earlier.givenAt == QLatin1String("--to") ? QStringLiteral("given by --to")
                                                                            : QStringLiteral("at ") + earlier.givenAt;
            if (earlier.uri == uri)
                return QStringLiteral("duplicate target '%1' (also %2)").arg(FileLine::shown(uri), where);
            return QStringLiteral("duplicate target '%1': the same printer as '%2' (%3)")
                .arg(FileLine::shown(uri), FileLine::shown(earlier.uri), where);
        }
    }
    sameDevice << m_targets.size();
    m_targets << target;
    return {};
}

QString TargetList::addUri(const QString &uri)
{
    return add(uri, QStringLiteral("--to"));
}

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
    if (m_targets.size() == before)
        return QStringLiteral("%1: lists no target; write one channel URI a line, such as tcp://HOST").arg(path);
    return {};
}
