/*
 * Turns a channel URI into an ordered list of control settings, writes such a list back as a URI,
 * and carries it out on a control. parse() cuts the text at its first colon, finds the row of
 * kSchemes for the scheme and hands the remainder to that row's parser, which answers with a
 * Channel or a problem text. format() works from the finished Channel, so its cases must mirror
 * what the parsers put in. Only apply() touches a control, so a malformed URI is refused before
 * any property changes.
 */
#include "channeluri.h"

#include "enumerations.h"
#include "orvocomm.h"
#include "protocoltexts.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace ChannelUri {
namespace {

// Turns what follows "scheme:" into a channel, or says what is wrong with it.
using SchemeParser = Parsed (*)(const QString &rest, const QString &uri);

// One row of the scheme table: the name matched before the colon, the form shown in help and
// messages, and the parser for the text after the colon.
struct Scheme {
    const char *name;
    Form form;
    SchemeParser parse;
};

// A Parsed carries either a channel or a problem: here the channel stays empty, and the parsers
// leave the problem empty on success.
Parsed failure(const QString &problem)
{
    return {std::nullopt, problem};
}

std::pair<QString, QVariant> let(const char *property, QVariant value)
{
    return {QLatin1String(property), std::move(value)};
}

// Digits only: toInt would also take signs and surrounding blanks.
std::optional<int> decimal(const QString &text, int min, int max)
{
    // The limit of nine digits keeps toInt within 32 bits, as 999999999 still fits. Leading zeros
    // pass, so "007" gives 7, but they count towards the nine.
    if (text.isEmpty() || text.size() > 9
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int value = text.toInt();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

Parsed parseLpt(const QString &rest, const QString &uri)
{
    // The range check comes before the cast to qint16, so the cast cannot change the number.
    const std::optional<int> port = decimal(rest, 1, 4);
    if (!port)
        return failure(QStringLiteral("invalid parallel port in '%1': the port is lpt:1, lpt:2, lpt:3 or lpt:4").arg(uri));
    return {Channel{{let("Protocol", OC_DirectParallel), let("ParallelPortNum", qint16(*port))}, {}, {}}, {}};
}

Parsed parseSpooler(const QString &rest, const QString &uri)
{
    if (rest.isEmpty())
        return failure(QStringLiteral("no printer name in '%1': write spooler:NAME ('qvswitch printers' lists the names)").arg(uri));
    // A name the spooler does not know selects no printer; the spooler
    // channel then reports that name as the one it could not open.
    return {Channel{{let("Protocol", OC_Spooler), let("SpoolPrinter", rest)}, {}, {}}, {}};
}

Parsed parseFile(const QString &rest, const QString &uri)
{
    if (rest.isEmpty())
        return failure(QStringLiteral("no path in '%1': write file:PATH").arg(uri));
    return {Channel{{let("Protocol", OC_File), let("OutputFile", rest)}, {}, {}}, {}};
}

// The values that a serial URI's parity takes, in the control's list order.
const QStringList &parityNames()
{
    static const QStringList names = {QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
    return names;
}

// The position of `text` in one of the control's fixed lists, for a query value.
std::optional<qint32> listPosition(const QStringList &entries, const QString &text)
{
    const qsizetype i = entries.indexOf(text);
    // The match is exact, case included. The position found is itself the property's value: "even"
    // in parityNames() gives 2.
    return i < 0 ? std::nullopt : std::optional<qint32>(qint32(i));
}

Parsed parseCom(const QString &rest, const QString &uri)
{
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    // Without a '?' q is -1, and left(-1) returns the whole text, so "com:2" needs no case of its
    // own. The first '?' ends the port, so a device path cannot contain one.
    const QString port = rest.left(q);
    const QString query = q < 0 ? QString() : rest.mid(q + 1);

    Channel channel{{let("Protocol", OC_DirectSerial)}, {}, {}};
    if (const std::optional<int> number = decimal(port, 1, 99)) {
        channel.lets << let("SerialPortNum", qint16(*number));
    } else if (port.startsWith(QLatin1Char('/')) && port.size() > 1) {
        // A device named by its path stands in for port 1 in this job only.
        channel.lets << let("SerialPortNum", qint16(1));
        // format() looks the device up under this same key, and Session::control() passes the map
        // to the services its control is made with.
        channel.deviceOverrides.insert(QStringLiteral("COM1"), port);
    } else {
        return failure(QStringLiteral("invalid serial port in '%1': write com:N (N from 1 to 99) or com:/dev/PATH").arg(uri));
    }

    // Every key is optional; the control's defaults are 9600 baud, no parity, 8 bits.
    QStringList seen;
    // Empty parts are skipped, so "com:1?" and a doubled '&' are accepted as if nothing stood
    // there.
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = pair.left(eq);
        // A key without '=' gets an empty value, so "baud" and "baud=" are treated alike.
        const QString value = eq < 0 ? QString() : pair.mid(eq + 1);
        // A repeated key is refused even when both values agree; otherwise the later let would
        // silently override the earlier one.
        if (seen.contains(key))
            return failure(QStringLiteral("'%1' is given twice in '%2'").arg(key, uri));
        seen << key;
        std::optional<qint32> position;
        const char *property = nullptr;
        QString valid;
        if (key == QLatin1String("baud")) {
            property = "BaudRate";
            position = listPosition(ProtocolTexts::baudEntries(), value);
            valid = ProtocolTexts::baudEntries().join(QStringLiteral(", "));
        } else if (key == QLatin1String("parity")) {
            property = "Parity";
            position = listPosition(parityNames(), value);
            valid = parityNames().join(QStringLiteral(", "));
        } else if (key == QLatin1String("bits")) {
            property = "DataBits";
            position = listPosition(ProtocolTexts::dataBitsEntries(), value);
            valid = ProtocolTexts::dataBitsEntries().join(QStringLiteral(", "));
        } else {
            return failure(QStringLiteral("unknown setting '%1' in '%2': the settings are baud, parity and bits").arg(key, uri));
        }
        if (!position)
            return failure(QStringLiteral("invalid %1 '%2' in '%3': valid values are %4").arg(key, value, uri, valid));
        // The property is set by now, since an unknown key has already returned. Lets are appended
        // in the order of the query, which format() keeps when it writes them back.
        channel.lets << let(property, *position);
    }
    return {channel, {}};
}

Parsed parseTcp(const QString &rest, const QString &uri)
{
    const QString problem = QStringLiteral("invalid TCP/IP printer in '%1': write tcp://HOST or tcp://HOST:PORT (PORT 1 to 65535)").arg(uri);
    if (!rest.startsWith(QLatin1String("//")))
        return failure(problem);
    QString authority = rest.mid(2);
    if (authority.endsWith(QLatin1Char('/')))
        authority.chop(1);
    QString host = authority;
    QString port = QStringLiteral("9100");
    if (authority.startsWith(QLatin1Char('['))) {
        // An IPv6 address in brackets, then an optional port.
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return failure(problem);
        // For "[::1]:9100" the closing bracket is at 4, so the host is the 3 characters "::1" and
        // ":9100" is left for the port. "[]" gives an empty host, refused below.
        host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return failure(problem);
            port = after.mid(1);
        }
    } else if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        // The last colon starts the port, so an address with colons of its own needs the brackets
        // to keep its end from being read as one.
        host = authority.left(colon);
        port = authority.mid(colon + 1);
    }
    // Refusing '/', '?' and '@' keeps a path, a query or a user name from passing as part of the
    // host.
    const bool hostOk = !host.isEmpty()
                        && std::none_of(host.begin(), host.end(), [](QChar c) { return c.isSpace() || c == u'/' || c == u'?' || c == u'@'; });
    const std::optional<int> portNumber = decimal(port, 1, 65535);
    if (!hostOk || !portNumber)
        return failure(problem);
    // The control's port field holds the number; the channel reads it as a
    // 32-bit number, so ports above 32767 reach the printer too.
    return {Channel{{let("Protocol", OC_TCPIP), let("PrinterIP", host)},
                    {{QStringLiteral("txtPort"), QString::number(*portNumber)}}, {}},
            {}};
}

// The row order is the order in which forms() and formList() present the schemes. A new row also
// needs a case in format(), or its channels format as empty text.
const Scheme kSchemes[] = {
    {"lpt", {"lpt:N", "parallel port N, 1 to 4 (default lpt:1)"}, parseLpt},
    {"com", {"com:N", "serial port N or com:/dev/PATH, with optional\n?baud=9600&parity=none&bits=8"}, parseCom},
    {"tcp", {"tcp://HOST[:PORT]", "raw TCP/IP printer, port 9100 by default"}, parseTcp},
    {"spooler", {"spooler:NAME", "printer NAME of the print spooler\n('qvswitch printers' lists them)"}, parseSpooler},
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
    // A colon at 0 means an empty scheme and -1 means none at all; both end in the unknown channel
    // message.
    if (colon > 0) {
        const QString scheme = uri.left(colon);
        for (const Scheme &known : kSchemes) {
            // Only the first colon separates, so "file:a:b" names the path "a:b". The whole URI
            // goes along for the parser's messages.
            if (scheme.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
                return known.parse(uri.mid(colon + 1), uri);
        }
    }
    return failure(QStringLiteral("unknown channel '%1'; valid channels: %2").arg(uri, formList()));
}

QString format(const Channel &channel)
{
    // Lookup by name, where a repeated property keeps its last value. The hash has no order, so
    // the serial case goes through the lets again.
    QHash<QString, QVariant> values;
    for (const auto &[property, value] : channel.lets)
        values.insert(property, value);
    const auto number = [&values](const char *property) { return QString::number(values.value(QLatin1String(property)).toInt()); };
    const auto text = [&values](const char *property) { return values.value(QLatin1String(property)).toString(); };

    // The -1 stands for a missing Protocol; an absent value read with toInt would be 0 and could
    // pass for a real code.
    switch (values.value(QStringLiteral("Protocol"), -1).toInt()) {
    case OC_DirectParallel:
        return QStringLiteral("lpt:") + number("ParallelPortNum");
    case OC_File:
        return QStringLiteral("file:") + text("OutputFile");
    case OC_Spooler:
        return QStringLiteral("spooler:") + text("SpoolPrinter");
    case OC_TCPIP: {
        QString port;
        for (const auto &[field, value] : channel.fields) {
            if (field == QLatin1String("txtPort"))
                port = value;
        }
        const QString host = text("PrinterIP");
        // A host with a colon (an IPv6 address) goes in brackets; one with
        // a "]" cannot, and needs none: the port's colon is the last one.
        const bool brackets = (host.contains(u':') || host.startsWith(u'[')) && !host.contains(u']');
        // A host "[x" is written as "[[x]:PORT", and parseTcp() gets "[x" back: it takes what lies
        // between the first '[' and the first ']'.
        return QStringLiteral("tcp://") + (brackets ? u'[' + host + u']' : host) + u':' + port;
    }
    case OC_DirectSerial: {
        const QString device = channel.deviceOverrides.value(QStringLiteral("COM1"));
        // A device path takes the place of the number, since "com:1" would lose the device.
        QString uri = QStringLiteral("com:") + (device.isEmpty() ? number("SerialPortNum") : device);
        // The settings in the order given, each with its list's text.
        QStringList query;
        for (const auto &[property, value] : channel.lets) {
            // Lets such as Protocol pass through here too and match no branch. For a position
            // outside its list, value(i) yields an empty text.
            const qsizetype i = value.toInt();
            if (property == QLatin1String("BaudRate"))
                query << QStringLiteral("baud=") + ProtocolTexts::baudEntries().value(i);
            else if (property == QLatin1String("Parity"))
                query << QStringLiteral("parity=") + parityNames().value(i);
            else if (property == QLatin1String("DataBits"))
                query << QStringLiteral("bits=") + ProtocolTexts::dataBitsEntries().value(i);
        }
        // Settings that were not given are left out rather than written as defaults, so "com:3"
        // stays "com:3" and parses to an equal Channel.
        if (!query.isEmpty())
            uri += u'?' + query.join(u'&');
        return uri;
    }
    default:
        return {};
    }
}

// Stops at the first error, with the lets before it already made. The device overrides are not
// handled here: they must reach the control's services when it is created, as Session::control()
// does.
OrvoError apply(const Channel &channel, OrvoComm &control)
{
    for (const auto &[property, value] : channel.lets) {
        if (const OrvoError error = control.letProperty(property, value))
            return error;
    }
    for (const auto &field : channel.fields) {
        // "txtPort" is the one field known here; another name is reported as an error instead of
        // being dropped.
        if (field.first != QLatin1String("txtPort"))
            return OrvoError::invalidPropertyValue();
        control.editPanel([&field](PanelState &panel) { panel.tcpPortText = field.second; });
    }
    return {};
}

} // namespace ChannelUri
