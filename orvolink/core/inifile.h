#pragma once

#include "linefile.h"
#include "orvoerror.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// A settings file in the INI format that QSettings reads and writes, edited
// one section at a time: every line outside the section being written stays
// byte for byte as it was, comments included (and so does a byte order mark;
// line ends become LF).
//
// A section holds any text as its name. QSettings takes "/" in a group name
// as a nested group and folds "a//b", "/a" and "a" together, so the section
// name becomes a group name first ("%" as "%25", "/" as "%2F") and then, as
// QSettings writes group names, the header: letters, digits, "_", "-" and
// "." as they are, other characters as %XX or %UXXXX. The section "café/1"
// has the header [caf%E9%252F1]; QSettings finds it as the group "café%2F1".
class IniFile
{
public:
    using Entries = QList<std::pair<QString, QString>>; // key, text

    // The file's structure is checked here: UTF-8 text, every line a
    // [section] header, a key=value entry, a comment (";" or "#") or blank,
    // and a line end after the last line. `origin` names it in errors.
    static Result<IniFile> fromText(const QByteArray &text, const QString &origin);
    QByteArray toText() const;

    // A value as the file holds it, for reading with textOf().
    struct RawValue {
        QString text; // everything after the "="
        int line = 0;
    };
    // Every entry of `section` in file order (a repeated key more than once,
    // and the last one counts, as QSettings reads it); none when the section
    // does not exist.
    QList<std::pair<QString, RawValue>> entries(const QString &section) const;

    // Sets the keys of `section` to the texts given, in place where a key
    // exists, after the section's last entry where it does not, and adds the
    // section at the end of the file when it does not exist. Other keys of
    // the section stay.
    void write(const QString &section, const Entries &entries);

    // The text a value stands for, as QSettings reads it. A list ("a, b")
    // or a value of another type ("@Variant(...)") is a type mismatch.
    static Result<QString> textOf(const QString &raw);
    // The value text that reads back as `text`.
    static QString valueFor(const QString &text);
    // The header (without brackets) of `section`.
    static QString headerFor(const QString &section);

private:
    enum class Kind { Blank, Comment, Header, Entry };
    // A line of the file: its text as it stands there, and what it is.
    struct Line : TextLines::Line {
        Kind kind = Kind::Blank;
        // Header: the section it opens, or nothing for QSettings' top level.
        std::optional<QString> group;
        // Entry: its key and everything after the "=".
        QString key;
        QString value;
    };

    static QString groupFor(const QString &section);
    static Line entryLine(const QString &key, const QString &text);
    // Whether line i lies in a section whose group is `group`.
    QList<bool> linesOf(const QString &group) const;

    static QString classify(Line &line);

    LineFile<Line> m_file;
};
