/*
 * Turns SETTING=ENTRY texts, from a profile file or from --set options, into one selected index
 * per setting, and writes such a selection back as text. Both sources go through resolve(), which
 * finds the setting, then the entry, and gives either a position with an index or a problem text.
 * The first problem ends the work. m_selection and m_givenAt share one index, the setting's
 * position in SettingsCatalogue::settings(), and m_givenAt is what reveals a setting given twice
 * in a file.
 */
#include "profile.h"

#include "fileline.h"
#include "plaintext.h"
#include "wholefile.h"

#include <algorithm>
#include <optional>

namespace {

// The entry named by `text`: its exact text, else its index.
std::optional<int> entryIndex(const SettingsCatalogue::Setting &setting, const QString &text)
{
    // The text is tried first: an entry whose text is itself a number wins over the entry that has
    // this number as its index.
    if (const std::optional<int> index = SettingsCatalogue::findEntry(setting, text))
        return index;
    const std::optional<int> index = PlainText::digits(text);
    // digits() never gives a negative number, so the upper bound is enough: with three entries "2"
    // is taken and "3" is not.
    if (index && *index < setting.entryCount())
        return index;
    return std::nullopt;
}

// Either `problem` is set and both numbers are still -1, or it is empty and both are valid.
// Callers must test `problem` before they use `position` as an array index.
struct Assignment {
    int position = -1;
    int index = -1;
    QString problem;
};

// SETTING and ENTRY as --set gives them; a file's line is trimmed first.
Assignment resolve(const QString &settingName, const QString &entryText, bool fromFile)
{
    Assignment result;
    const std::optional<int> position = SettingsCatalogue::findSetting(settingName);
    if (!position) {
        result.problem = QStringLiteral("unknown setting '%1'; %2")
                             .arg(FileLine::shown(settingName), Profile::validSettings());
        return result;
    }
    const SettingsCatalogue::Setting &setting = SettingsCatalogue::settings()[size_t(*position)];
    std::optional<int> index = entryIndex(setting, entryText);
    // A line's trailing spaces are kept while they name an entry ("437(USA,std.
    // Europe) " is not "437(USA,std. Europe)"), and dropped otherwise.
    if (!index && fromFile)
        index = entryIndex(setting, entryText.trimmed());
    if (!index) {
        result.problem = QStringLiteral("unknown entry '%1' for %2; %3")
                             .arg(FileLine::shown(entryText), setting.captionText(), Profile::validEntries(setting));
        return result;
    }
    result.position = *position;
    result.index = *index;
    return result;
}

// Trims the start only. The trailing spaces have to reach resolve(), which first looks for an
// entry that includes them.
QString withoutLeadingSpaces(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return text.mid(i);
}

} // namespace

Profile::Profile() : m_selection(noChanges()) {}

Profile::Read Profile::fromFile(const QString &path)
{
    const Result<std::optional<QByteArray>> bytes = WholeFile::readIfPresent(path);
    if (!bytes.ok())
        return {Profile(), QStringLiteral("%1: cannot read the profile: %2").arg(path, bytes.error().toString())};
    // A file that does not exist is no error to readIfPresent() but an absent value, so it gets
    // its message here.
    if (!bytes.value())
        return {Profile(), QStringLiteral("%1: cannot read the profile: %2")
                                    .arg(path, OrvoError(OrvoError::FileNotFound, QStringLiteral("File not found")).toString())};
    return fromText(*bytes.value(), path);
}

// Stops at the first bad line. The returned profile then still holds what the lines before it set,
// so `problem` must be looked at before the profile is used.
Profile::Read Profile::fromText(const QByteArray &text, const QString &fileName)
{
    Read read;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString where = QStringLiteral("%1:%2: ").arg(fileName, QString::number(i + 1));
        const std::optional<QString> line = FileLine::decode(lines.at(i), i == 0);
        if (!line) {
            read.problem = where + QStringLiteral("the line is not UTF-8 text");
            return read;
        }
        const QString trimmed = line->trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;

        // The first '=' divides the line and later ones belong to the entry: "A=b=c" gives the
        // setting "A" and the entry "b=c".
        const qsizetype eq = line->indexOf(QLatin1Char('='));
        if (eq < 0) {
            read.problem = where + QStringLiteral("needs SETTING=ENTRY, not '%1'").arg(FileLine::shown(trimmed));
            return read;
        }
        const Assignment assignment =
            resolve(line->left(eq).trimmed(), withoutLeadingSpaces(line->mid(eq + 1)), true);
        if (!assignment.problem.isEmpty()) {
            read.problem = where + assignment.problem;
            return read;
        }
        const size_t position = size_t(assignment.position);
        const SettingsCatalogue::Setting &setting = SettingsCatalogue::settings()[position];
        // The test uses m_givenAt, not the selection: a line that names entry 0 leaves the
        // selection at 0 but still counts as given.
        if (!read.profile.m_givenAt[position].isEmpty()) {
            read.problem = where + QStringLiteral("%1 is set more than once (first at line %2)")
                                       .arg(setting.captionText(), read.profile.m_givenAt[position]);
            return read;
        }
        read.profile.m_givenAt[position] = QString::number(i + 1);
        read.profile.m_selection[position] = qint16(assignment.index);
    }
    return read;
}

QString Profile::applySets(const QStringList &assignments)
{
    // Covers this call only. m_givenAt cannot serve here, because it may be filled from the
    // profile file, whose lines an option is allowed to override.
    std::array<bool, SettingsCatalogue::settingCount> named{};
    for (const QString &text : assignments) {
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq < 0)
            return QStringLiteral("--set needs SETTING=ENTRY, not '%1'").arg(text);
        // Unlike a file's line, an option is passed on untrimmed, so spaces around its '=' become
        // part of the setting or entry looked up.
        const Assignment assignment = resolve(text.left(eq), text.mid(eq + 1), false);
        if (!assignment.problem.isEmpty())
            return assignment.problem;
        const size_t position = size_t(assignment.position);
        if (named[position])
            return QStringLiteral("%1 is set more than once").arg(SettingsCatalogue::settings()[position].captionText());
        named[position] = true;
        m_givenAt[position] = QStringLiteral("--set");
        m_selection[position] = qint16(assignment.index);
    }
    return {};
}

QByteArray Profile::text() const
{
    QString text = QStringLiteral("# Settings for 'qvswitch store --profile FILE', in processing order.\n"
                                  "# Settings not listed stay at \"No Change\".\n");
    const auto settings = SettingsCatalogue::settings();
    for (size_t i = 0; i < settings.size(); ++i) {
        const qint16 index = m_selection[i];
        // Entry 0 and -1 change nothing, and an index past the end has no entry text. None of them
        // gets a line, so a setting given explicitly as entry 0 is absent from the written file.
        if (index <= 0 || index >= settings[i].entryCount())
            continue;
        const QString entry = settings[i].entryText(index);
        // A leading space would not survive reading either, since fromText() drops the spaces
        // after the '='. An index has no spaces to lose, and entryIndex() accepts it in place of
        // the text.
        if (entry == entry.trimmed()) {
            text += settings[i].captionText() + QLatin1Char('=') + entry + QLatin1Char('\n');
        } else {
            text += QStringLiteral("# %1: %2, by its index\n").arg(settings[i].captionText(), PlainText::quoted(entry));
            text += settings[i].captionText() + QLatin1Char('=') + QString::number(index) + QLatin1Char('\n');
        }
    }
    return text.toUtf8();
}

QString Profile::validSettings()
{
    QString text = QStringLiteral("valid settings (list name or caption):");
    for (const SettingsCatalogue::Setting &setting : SettingsCatalogue::settings())
        text += QStringLiteral("\n  ") + setting.listNameText().leftJustified(20) + setting.captionText();
    return text;
}

QString Profile::validEntries(const SettingsCatalogue::Setting &setting)
{
    QString text = QStringLiteral("valid entries (text or index):");
    // The index is padded to two places to keep the column straight, and the quotes make an
    // entry's outer spaces visible.
    for (qsizetype i = 0; i < setting.entryCount(); ++i)
        text += QStringLiteral("\n  %1  ").arg(i, 2) + PlainText::quoted(setting.entryText(i));
    return text;
}
