#pragma once

#include "orvoerror.h"
#include "textlines.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// A settings file held as its lines: each line keeps the text it was read
// with, next to what the file's format makes of it, so that a change edits
// only the lines it means and every other line is written back byte for
// byte as it was (a byte order mark too; line ends become LF). `Line`
// derives from TextLines::Line and adds the format's own fields; the saved
// window (FilePropertyBag) and the INI settings file (IniFile) are two such
// formats.
template <typename Line>
struct LineFile {
    QList<Line> lines;
    // The file started with a byte order mark, which it keeps.
    bool byteOrderMark = false;

    // The file held in `text`, its lines as TextLines::split() reads them.
    // `classify(line, earlier)` fills in what `line` is from its text and
    // number, with the lines before it in `earlier`, and returns the empty
    // text, or how the line breaks the format ("is not an entry name =
    // value"), which fails the read with an "Invalid file format" error
    // naming that line of `origin`.
    template <typename Classify>
    static Result<LineFile> read(const QByteArray &text, const QString &origin, Classify classify)
    {
        const Result<QList<TextLines::Line>> split = TextLines::split(text, origin);
        if (!split.ok())
            return split.error();
        LineFile file;
        file.byteOrderMark = TextLines::hasByteOrderMark(text);
        for (const TextLines::Line &read : split.value()) {
            Line line;
            line.text = read.text;
            line.number = read.number;
            const QString broken = classify(line, std::as_const(file.lines));
            if (!broken.isEmpty())
                return TextLines::formatError(origin, read.number, broken);
            file.lines << line;
        }
        return file;
    }

    // The file's text: every line's text, as read or as a change set it.
    QByteArray toText() const
    {
        QStringList texts;
        texts.reserve(lines.size());
        for (const Line &line : lines)
            texts << line.text;
        return TextLines::join(texts, byteOrderMark);
    }
};
