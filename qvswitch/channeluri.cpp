#include "channeluri.h"

#include "enumerations.h"
#include "orvocomm.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace ChannelUri {
namespace {

// Turns what follows "scheme:" into a channel, or says what is wrong with it.
using SchemeParser = Parsed (*)(const QString &rest, const QString &uri);

struct Scheme {
    const char *name;
    Form form;
    SchemeParser parse;
};

Parsed failure(const QString &problem)
{
    return {std::nullopt, problem};
}

Parsed parseLpt(const QString &rest, const QString &uri)
{
    bool ok = false;
    const int port = rest.toInt(&ok);
    // Digits only: toInt would also take signs and surrounding blanks.
    const bool digits = !rest.isEmpty()
                        && std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digits || port < 1 || port > 4)
        return failure(QStringLiteral("invalid parallel port in '%1': the port is lpt:1, lpt:2, lpt:3 or lpt:4").arg(uri));
    Channel channel;
    channel.protocol = OC_DirectParallel;
    channel.parallelPort = qint16(port);
    return {channel, {}};
}

Parsed parseFile(const QString &rest, const QString &uri)
{
    if (rest.isEmpty())
        return failure(QStringLiteral("no path in '%1': write file:PATH").arg(uri));
    Channel channel;
    channel.protocol = OC_File;
    channel.outputFile = rest;
    return {channel, {}};
}

const Scheme kSchemes[] = {
    {"lpt", {"lpt:N", "parallel port N, 1 to 4 (default lpt:1)"}, parseLpt},
    {"file", {"file:PATH", "the file PATH, created or emptied"}, parseFile},
};

} // namespace

QList<Form> forms()
{
    QList<Form> result;
    for (const Scheme &scheme : kSchemes)
        result << scheme.form;
    return result;
}

QString formList()
{
    QStringList syntaxes;
    for (const Scheme &scheme : kSchemes)
        syntaxes << QString::fromLatin1(scheme.form.syntax);
    return syntaxes.join(QStringLiteral(", "));
}

Parsed parse(const QString &uri)
{
    const qsizetype colon = uri.indexOf(QLatin1Char(':'));
    if (colon > 0) {
        const QString scheme = uri.left(colon);
        for (const Scheme &known : kSchemes) {
            if (scheme.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
                return known.parse(uri.mid(colon + 1), uri);
        }
    }
    return failure(QStringLiteral("unknown channel '%1'; valid channels: %2").arg(uri, formList()));
}

void apply(const Channel &channel, OrvoComm &control)
{
    control.setProtocol(channel.protocol);
    switch (channel.protocol) {
    case OC_DirectParallel:
        control.setParallelPortNum(channel.parallelPort);
        break;
    case OC_File:
        control.setOutputFile(channel.outputFile);
        break;
    default:
        Q_UNREACHABLE();
    }
}

} // namespace ChannelUri
