#pragma once

#include "linefile.h"
#include "propertybag.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A property bag that a host keeps in a file: its saved window. The file is
// UTF-8 text, one entry a line:
//
//     # comments and blank lines are kept as they are
//     showspooler = True
//     tcpport = 9100
//     printerip = "10.0.0.7"
//
// A value is True or False, a whole number, or text in double quotes in
// which \\ is a backslash, \" a quote, \n, \r and \t a line feed, carriage
// return and tab, and \uXXXX the character with that code. Every line ends
// with a line end, the last one too, so a file cut short is told from a
// whole one. Names match without regard to letter case and appear once.
//
// The structure is checked when the text is read; a value is read only when
// it is asked for, so an unreadable value fails the read of its entry.
class FilePropertyBag : public PropertyBag
{
public:
    FilePropertyBag() = default;

    // The bag held in `text`; `origin` names it in errors (a path). The
    // file itself is read and written by SavedWindowFile.
    static Result<FilePropertyBag> fromText(const QByteArray &text, const QString &origin);
    QByteArray toText() const;

    Result<QVariant> ReadProperty(const QString &name, const QVariant &defaultValue) const override;
    // Booleans, whole numbers and text can be saved. A value equal to its
    // default is left out, and an entry that the file held for it goes.
    [[nodiscard]] OrvoError WriteProperty(const QString &name, const QVariant &value,
                                          const QVariant &defaultValue) override;

    // The names of the entries in file order, as they are spelt there.
    QStringList names() const;

private:
    // A line of the file: its text as it stands there, and what it holds.
    struct Line : TextLines::Line {
        bool entry = false;
        QString name;      // of an entry
        QString valueText; // of an entry, as written after the "="
    };

    static qsizetype find(const QList<Line> &lines, const QString &name);
    qsizetype find(const QString &name) const { return find(m_file.lines, name); }
    QString where(const Line &line) const;

    QString m_origin;
    LineFile<Line> m_file;
};
