/*
 * Turns INI text into classified lines, changes the keys of one section in that list, and gives
 * the text back. fromText() has LineFile split the text and runs classify() on each line, which
 * decodes headers and keys but leaves values raw; textOf() decodes a value later. entries() and
 * write() turn the caller's section name into a group with groupFor() and find its lines through
 * linesOf(). New lines are built by entryLine() and headerFor(), and what they write must read
 * back through classify() and textOf() as the same key, group and text.
 */
#include "inifile.h"

#include "textlines.h"

#include <utility>

namespace {

const QString topLevelHeader = QStringLiteral("General");

// `why` carries on the sentence after "the value", so callers pass a fragment such as "is @Size,
// not text".
OrvoError notText(const QString &why)
{
    return {OrvoError::TypeMismatch, QStringLiteral("Type mismatch: the value ") + why};
}

// ASCII ranges rather than QChar::isLetter(), which would let "é" through unescaped.
bool isKeyCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || c == u'_' || c == u'-' || c == u'.';
}

// Pads to `width` but does not cut: hex(0xE9, 4) is 00E9 and hex(0x1B, 1) is 1B. escapedKey()
// depends on the padding, as unescapedKey() reads exactly two or four digits.
QString hex(uint value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// A key or header as QSettings writes it.
QString escapedKey(const QString &key)
{
    QString out;
    // Goes by UTF-16 units, so a character beyond U+FFFF becomes two %U escapes. A "=" becomes
    // %3D, which lets classify() end the key at the first "=".
    for (const QChar c : key) {
        if (isKeyCharacter(c))
            out += c;
        else if (c.unicode() <= 0xFF)
            out += u'%' + hex(c.unicode(), 2);
        else
            out += QStringLiteral("%U") + hex(c.unicode(), 4);
    }
    return out;
}

// The key or header text that QSettings reads from the file.
QString unescapedKey(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // [a\b] therefore reads as the nested group "a/b". groupFor() leaves no "/" in a group, so
        // no section name matches such a header.
        if (c == u'\\') {
            out += u'/';
            continue;
        }
        // The fourth digit sits at i + 5, hence the bound. "%U20AC" gives 0x20AC and leaves i on
        // the final C for the loop to step past. With a digit missing or not hex, the percent sign
        // is kept as an ordinary character.
        if (c == u'%' && i + 5 < text.size() && text.at(i + 1) == u'U') {
            int code = 0;
            bool ok = true;
            for (int k = 2; k < 6 && ok; ++k) {
                const int d = TextLines::hexDigit(text.at(i + k));
                ok = d >= 0;
                code = code * 16 + d;
            }
            if (ok) {
                out += QChar(char16_t(code));
                i += 5;
                continue;
            }
        }
        if (c == u'%' && i + 2 < text.size()) {
            const int hi = TextLines::hexDigit(text.at(i + 1));
            const int lo = TextLines::hexDigit(text.at(i + 2));
            if (hi >= 0 && lo >= 0) {
                out += QChar(char16_t(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// QSettings' typed values: "@Variant(...)", "@ByteArray(...)" and the like.
bool isTypedValue(const QString &text)
{
    static const char *const prefixes[] = {"@ByteArray(", "@String(", "@Variant(", "@DateTime(",
                                           "@Rect(",      "@Size(",   "@Point("};
    if (text == QLatin1String("@Invalid()"))
        return true;
    // Without the closing parenthesis, "@Size(1" is ordinary text.
    if (!text.endsWith(u')'))
        return false;
    for (const char *prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace

Result<IniFile> IniFile::fromText(const QByteArray &text, const QString &origin)
{
    Result<LineFile<Line>> lines =
        LineFile<Line>::read(text, origin, [](Line &line, const QList<Line> &) { return classify(line); });
    if (!lines.ok())
        return lines.error();
    IniFile file;
    file.m_file = std::move(lines).value();
    return file;
}

QString IniFile::classify(Line &line)
{
    // Trimming only serves to tell the kind; line.text keeps its blanks for toText().
    const QString trimmed = line.text.trimmed();
    if (trimmed.isEmpty()) {
        line.kind = Kind::Blank;
    } else if (trimmed.startsWith(u';') || trimmed.startsWith(u'#')) {
        line.kind = Kind::Comment;
    } else if (trimmed.startsWith(u'[')) {
        // "[a] ; note" fails here too, because the bracket must be the last character.
        if (!trimmed.endsWith(u']'))
            return QStringLiteral("opens a section without \"]\"");
        line.kind = Kind::Header;
        // "%General" needs its own case: unescapedKey() would leave it unchanged, and it would not
        // equal the group "General" from groupFor(). A section really named "%General" does not
        // clash with it, as its header is [%2525General].
        const QString header = trimmed.mid(1, trimmed.size() - 2);
        if (header == topLevelHeader)
            line.group = std::nullopt;
        else if (header == u'%' + topLevelHeader)
            line.group = topLevelHeader;
        else
            line.group = unescapedKey(header);
    } else {
        const qsizetype eq = line.text.indexOf(u'=');
        if (eq < 0)
            return QStringLiteral("is neither a [section], a key=value entry nor a comment");
        line.kind = Kind::Entry;
        line.key = unescapedKey(line.text.left(eq).trimmed());
        line.value = line.text.mid(eq + 1);
    }
    return {};
}

QByteArray IniFile::toText() const
{
    return m_file.toText();
}

QList<bool> IniFile::linesOf(const QString &group) const
{
    // Header lines stay false, and so do lines before the first header or under [General], whose
    // group holds nothing and so equals no section's.
    QList<bool> in(m_file.lines.size(), false);
    bool inside = false;
    for (qsizetype i = 0; i < m_file.lines.size(); ++i) {
        const Line &line = m_file.lines.at(i);
        if (line.kind == Kind::Header)
            inside = line.group && *line.group == group;
        else
            in[i] = inside;
    }
    return in;
}

QList<std::pair<QString, IniFile::RawValue>> IniFile::entries(const QString &section) const
{
    const QList<bool> in = linesOf(groupFor(section));
    QList<std::pair<QString, RawValue>> found;
    for (qsizetype i = 0; i < m_file.lines.size(); ++i) {
        const Line &line = m_file.lines.at(i);
        if (in[i] && line.kind == Kind::Entry)
            found.append({line.key, RawValue{line.value, line.number}});
    }
    return found;
}

void IniFile::write(const QString &section, const Entries &entries)
{
    const QString group = groupFor(section);
    // Computed once, then kept in step: each removal or insertion below is made in both lists.
    // Otherwise the flags would shift against the lines, and a later key could be changed in a
    // neighbouring section.
    QList<bool> in = linesOf(group);
    // This index stays valid during the edits, since they all fall after the group's first header.
    qsizetype header = -1;
    for (qsizetype i = 0; i < m_file.lines.size() && header < 0; ++i) {
        if (m_file.lines.at(i).kind == Kind::Header && m_file.lines.at(i).group == group)
            header = i;
    }
    if (header < 0) {
        if (!m_file.lines.isEmpty() && m_file.lines.constLast().kind != Kind::Blank)
            m_file.lines << Line{};
        Line line;
        line.kind = Kind::Header;
        line.group = group;
        line.text = u'[' + headerFor(section) + u']';
        m_file.lines << line;
        // A key given twice is written twice here; in an existing section the second pair
        // overwrites the line of the first.
        for (const auto &[key, text] : entries)
            m_file.lines << entryLine(key, text);
        return;
    }

    for (const auto &[key, text] : entries) {
        // The first occurrence takes the value; any repeat would override it.
        qsizetype first = -1;
        for (qsizetype i = 0; i < m_file.lines.size(); ++i) {
            if (!in[i] || m_file.lines.at(i).kind != Kind::Entry || m_file.lines.at(i).key != key)
                continue;
            if (first < 0) {
                first = i;
                m_file.lines[i] = entryLine(key, text);
            } else {
                m_file.lines.removeAt(i);
                in.removeAt(i);
                // The following line has moved into this slot and would be skipped otherwise.
                --i;
            }
        }
        if (first >= 0)
            continue;
        // After the last entry of the first section of that name.
        qsizetype at = header + 1;
        // Blank lines and comments that trail the section stay behind the new key; a section
        // without entries takes it directly below its header.
        for (qsizetype i = header + 1; i < m_file.lines.size() && m_file.lines.at(i).kind != Kind::Header; ++i) {
            if (m_file.lines.at(i).kind == Kind::Entry)
                at = i + 1;
        }
        m_file.lines.insert(at, entryLine(key, text));
        in.insert(at, true);
    }
}

Result<QString> IniFile::textOf(const QString &raw)
{
    // For example, `"a b" x ; note` gives "a b x": the blank before x is added once x arrives, the
    // one before the semicolon is dropped.
    QString out;
    QString blanks; // unquoted blanks, kept only between unquoted characters
    bool quoted = false;
    qsizetype i = 0;
    while (i < raw.size() && isBlank(raw.at(i)))
        ++i;
    for (; i < raw.size(); ++i) {
        QChar c = raw.at(i);
        if (!quoted) {
            if (c == u';')
                break; // a comment follows
            if (c == u',')
                return notText(QStringLiteral("holds a list of texts; put the text in double quotes"));
            if (isBlank(c)) {
                blanks += c;
                continue;
            }
            if (c == u'"') {
                blanks.clear();
                quoted = true;
                continue;
            }
            out += blanks;
            blanks.clear();
        } else if (c == u'"') {
            quoted = false;
            continue;
        }
        if (c != u'\\') {
            out += c;
            continue;
        }
        // A lone backslash at the end is dropped; inside quotes, the missing closing quote then
        // fails the value.
        if (++i >= raw.size())
            break;
        c = raw.at(i);
        switch (c.unicode()) {
        case u'a': out += u'\a'; break;
        case u'b': out += u'\b'; break;
        case u'f': out += u'\f'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'v': out += u'\v'; break;
        case u'x': {
            uint code = 0;
            int digits = 0;
            // At most four digits, so the code fits one UTF-16 unit.
            while (digits < 4 && i + 1 < raw.size() && TextLines::hexDigit(raw.at(i + 1)) >= 0) {
                code = code * 16 + uint(TextLines::hexDigit(raw.at(++i)));
                ++digits;
            }
            out += QChar(char16_t(code));
            break;
        }
        case u'0': case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7': {
            uint code = uint(c.unicode() - u'0');
            // Up to three octal digits: \101 is 1*64 + 0*8 + 1 = 65, "A".
            for (int digits = 1; digits < 3 && i + 1 < raw.size() && raw.at(i + 1) >= u'0'
                                 && raw.at(i + 1) <= u'7';
                 ++digits)
                code = code * 8 + uint(raw.at(++i).unicode() - u'0');
            out += QChar(char16_t(code));
            break;
        }
        default:
            // \\, \", \' and \? stand for themselves, and so does any other.
            out += c;
        }
    }
    if (quoted)
        return notText(QStringLiteral("has a quote without its closing quote"));
    // Quoted or not, QSettings reads a leading "@" as the mark of a typed value.
    if (out.startsWith(u'@')) {
        // Undoes the doubling by valueFor(): "@@Size(1 2)" is the text "@Size(1 2)".
        if (out.startsWith(QLatin1String("@@")))
            return out.mid(1);
        if (isTypedValue(out))
            return notText(QStringLiteral("is %1, not text").arg(out.section(u'(', 0, 0)));
    }
    return out;
}

QString IniFile::valueFor(const QString &value)
{
    // A leading "@" is doubled, so that no text reads as a typed value.
    const QString text = value.startsWith(u'@') ? u'@' + value : value;
    // Text stays unquoted only where textOf() would return it unchanged: it drops blanks at the
    // ends, refuses a comma and takes a semicolon as the start of a comment. Empty text counts as
    // plain and gives "key=".
    bool plain = !text.startsWith(u'"')
                 && (text.isEmpty() || (!isBlank(text.front()) && !isBlank(text.back())));
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
        const QChar c = text.at(i);
        plain = c.unicode() >= 0x20 && c.unicode() != 0x7F && !c.isSurrogate() && c != u','
                && c != u';' && c != u'=' && c != u'"' && c != u'\\';
    }
    if (plain)
        return text;

    // Control characters and lone surrogates as \x and hex digits; a hex
    // digit right after such an escape too, as it would be read as part of it.
    qsizetype lastHexEscape = -2;
    // U+0001 followed by "bz" gives \x1\x62z: a bare b would be read as \x1b, while z is no hex
    // digit and needs no escape. Starting at -2 keeps index 0 from passing for the successor of an
    // escape.
    return TextLines::quoted(text, [&lastHexEscape](qsizetype i, QChar c, bool lone) {
        const bool hexDigitAfterEscape = lastHexEscape == i - 1 && TextLines::hexDigit(c) >= 0;
        if (!(c.unicode() < 0x20 || c.unicode() == 0x7F || lone || hexDigitAfterEscape))
            return QString();
        lastHexEscape = i;
        return QStringLiteral("\\x") + hex(c.unicode(), 1).toLower();
    });
}

QString IniFile::groupFor(const QString &section)
{
    QString group = section;
    // The percent sign must go first. In the other order "a/b" and "a%2Fb" would both end up as
    // "a%252Fb" and share one section.
    group.replace(u'%', QLatin1String("%25"));
    group.replace(u'/', QLatin1String("%2F"));
    return group;
}

QString IniFile::headerFor(const QString &section)
{
    const QString group = groupFor(section);
    // QSettings keeps [General] for keys outside any group.
    if (group == topLevelHeader)
        return u'%' + topLevelHeader;
    return escapedKey(group);
}

IniFile::Line IniFile::entryLine(const QString &key, const QString &text)
{
    // `value` and `text` come from the same valueFor() result, so entries() sees after a write
    // what toText() puts out. The line number of a replaced entry is not carried over.
    Line line;
    line.kind = Kind::Entry;
    line.key = key;
    line.value = valueFor(text);
    line.text = escapedKey(key) + u'=' + line.value;
    return line;
}
