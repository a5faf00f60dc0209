#include "filepropertybag.h"

#include "textlines.h"

#include <limits>
#include <utility>

namespace {

// Characters that would break a line or hide in it when written bare.
bool needsEscape(char16_t c)
{
    // 0x7F to 0x9F are DEL and the C1 controls; U+2028 and U+2029 are the Unicode line and
    // paragraph separators.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == u'"'
           || c == u'\\';
}

// Text in double quotes; other characters that would break a line or hide
// in it as \uXXXX.
QString quoted(const QString &text)
{
    return TextLines::quoted(text, [](qsizetype, QChar c, bool lone) {
        return lone || needsEscape(c.unicode()) ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                                                : QString();
    });
}

// The value text of `value`, or the reason it cannot be saved.
Result<QString> valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // toLongLong() would turn the largest unsigned 64-bit value into -1, so the unsigned types
        // have their own conversion.
        return QString::number(value.toULongLong());
    case QMetaType::QString:
        return quoted(value.toString());
    default:
        // A double or a QByteArray ends here, and so does an invalid QVariant, whose typeName() is
        // null.
        return OrvoError(OrvoError::TypeMismatch,
                         QStringLiteral("Type mismatch: a value of type %1 cannot be saved")
                             .arg(QString::fromLatin1(value.typeName() ? value.typeName()
                                                                       : "(none)")));
    }
}

bool isValidName(const QString &name)
{
    // fromText() trims names and skips lines that start with "#", so a name with either trait
    // would come back changed or not at all.
    if (name.isEmpty() || name != name.trimmed() || name.startsWith(u'#'))
        return false;
    for (const QChar c : name) {
        // Names are written bare, without escapes, so a quote or a backslash in one is harmless to
        // the line; needsEscape() alone would refuse both.
        const bool quoteOrBackslash = c == u'"' || c == u'\\';
        if (c == u'=' || (needsEscape(c.unicode()) && !quoteOrBackslash))
            return false;
    }
    return true;
}

// The text inside a quoted value, or why it is not one.
Result<QString> unquoted(const QString &value)
{
    const auto bad = [](const QString &why) {
        return OrvoError(OrvoError::TypeMismatch, QStringLiteral("Type mismatch: ") + why);
    };
    QString out;
    // Starts past the opening quote, which parseValue() has already seen.
    qsizetype i = 1;
    for (;;) {
        if (i >= value.size())
            return bad(QStringLiteral("the quoted text has no closing quote"));
        const QChar c = value.at(i++);
        if (c == u'"')
            break;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i >= value.size())
            return bad(QStringLiteral("the quoted text has no closing quote"));
        const QChar e = value.at(i++);
        switch (e.unicode()) {
        case u'\\': out += u'\\'; break;
        case u'"': out += u'"'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'u': {
            char16_t code = 0;
            for (int k = 0; k < 4; ++k) {
                const int d = i < value.size() ? TextLines::hexDigit(value.at(i)) : -1;
                if (d < 0)
                    return bad(QStringLiteral("\\u must be followed by four hexadecimal digits"));
                // Each step moves the earlier digits up by four bits: 00e9 gives 0, 0, 14, then 14
                // * 16 + 9 = 233.
                code = char16_t(code * 16 + d);
                ++i;
            }
            // Surrogates are taken as they come, so a lone one escaped by quoted() returns
            // unchanged.
            out += QChar(code);
            break;
        }
        default:
            return bad(QStringLiteral("unknown escape \\%1 in the quoted text").arg(e));
        }
    }
    // The loop ends at the first unescaped quote. For "a" b it stops with i at 3 of 5 characters,
    // and the rest is refused.
    if (i != value.size())
        return bad(QStringLiteral("text follows the closing quote"));
    return out;
}

// A value as written after the "=".
Result<QVariant> parseValue(const QString &value)
{
    // The bare words can be tested first because valueText() puts texts in quotes: the text True
    // is stored as "True" and stays a text.
    if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return QVariant(true);
    if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return QVariant(false);
    if (value.startsWith(u'"')) {
        const Result<QString> text = unquoted(value);
        if (!text.ok())
            return text.error();
        return QVariant(text.value());
    }
    bool digits = !value.isEmpty();
    // QString::toLongLong() would also take a leading plus sign, so the form is checked here:
    // digits, with at most one minus in front and not a minus alone.
    for (qsizetype i = 0; i < value.size() && digits; ++i) {
        const QChar c = value.at(i);
        const bool sign = i == 0 && c == u'-' && value.size() > 1;
        digits = (c >= u'0' && c <= u'9') || sign;
    }
    if (!digits) {
        return OrvoError(OrvoError::TypeMismatch,
                         QStringLiteral("Type mismatch: %1 is neither True, False, a whole "
                                        "number nor text in double quotes")
                             .arg(value.isEmpty() ? QStringLiteral("the empty value") : value));
    }
    bool ok = false;
    const qlonglong n = value.toLongLong(&ok);
    // Only digits and a sign are left by now, so a failure means a number beyond 64 bits, such as
    // 9223372036854775808.
    if (!ok)
        return OrvoError::overflow();
    // The size of the number picks the type, not the type it was saved from: a saved qint16
    // returns as qint32, and 2147483648 returns as qint64.
    if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
        return QVariant(qint32(n));
    return QVariant(qint64(n));
}

} // namespace

Result<FilePropertyBag> FilePropertyBag::fromText(const QByteArray &text, const QString &origin)
{
    Result<LineFile<Line>> file = LineFile<Line>::read(text, origin, [](Line &l, const QList<Line> &earlier) {
        const QString trimmed = l.text.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            return QString();
        const qsizetype eq = l.text.indexOf(u'=');
        if (eq < 0)
            return QStringLiteral("is not an entry name = value");
        l.entry = true;
        l.name = l.text.left(eq).trimmed();
        l.valueText = l.text.mid(eq + 1).trimmed();
        if (l.name.isEmpty())
            return QStringLiteral("has an entry without a name");
        const qsizetype repeated = find(earlier, l.name);
        if (repeated >= 0) {
            return QStringLiteral("repeats the entry \"%1\" of line %2")
                .arg(l.name, QString::number(earlier.at(repeated).number));
        }
        return QString();
    });
    if (!file.ok())
        return file.error();
    FilePropertyBag bag;
    bag.m_origin = origin;
    bag.m_file = std::move(file).value();
    return bag;
}

QByteArray FilePropertyBag::toText() const
{
    return m_file.toText();
}

Result<QVariant> FilePropertyBag::ReadProperty(const QString &name, const QVariant &defaultValue) const
{
    const qsizetype i = find(name);
    if (i < 0)
        return defaultValue;
    const Line &line = m_file.lines.at(i);
    const Result<QVariant> value = parseValue(line.valueText);
    if (!value.ok())
        return value.error().at(where(line));
    return value;
}

OrvoError FilePropertyBag::WriteProperty(const QString &name, const QVariant &value,
                                         const QVariant &defaultValue)
{
    if (!isValidName(name)) {
        return OrvoError::invalidProcedureCall().at(
            QStringLiteral("entry name \"%1\": a name is not empty, has no \"=\", no control "
                           "characters, no blanks around it and does not start with \"#\"")
                .arg(name));
    }
    const Result<QString> text = valueText(value);
    if (!text.ok())
        return text.error().at(QStringLiteral("entry \"%1\"").arg(name));

    const qsizetype i = find(name);
    if (value == defaultValue) {
        if (i >= 0)
            m_file.lines.removeAt(i);
        return {};
    }
    if (i >= 0) {
        Line &line = m_file.lines[i];
        line.valueText = text.value();
        line.text = line.name + QStringLiteral(" = ") + line.valueText;
        line.number = 0;
        return {};
    }
    Line line;
    line.entry = true;
    line.name = name;
    line.valueText = text.value();
    line.text = name + QStringLiteral(" = ") + line.valueText;
    m_file.lines << line;
    return {};
}

QStringList FilePropertyBag::names() const
{
    QStringList names;
    for (const Line &line : m_file.lines) {
        if (line.entry)
            names << line.name;
    }
    return names;
}

qsizetype FilePropertyBag::find(const QList<Line> &lines, const QString &name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).entry && lines.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString FilePropertyBag::where(const Line &line) const
{
    if (line.number == 0)
        return QStringLiteral("entry \"%1\"").arg(line.name);
    // One arg() for all: a name with "%1" in it stays as it is.
    return QStringLiteral("entry \"%1\" on line %2 of '%3'").arg(line.name, QString::number(line.number), m_origin);
}
