/*
 * Turns the five stored switches into a small text and back, and picks where that text lives.
 * Saving renders the words with format() and replaces the file as a whole; loading reads the file
 * in one bounded piece and accepts only the strict layout that format() produces, apart from extra
 * comments and blank lines. Nothing is kept between calls, and problems come back as errors that
 * name the path.
 */
#include "switchstatefile.h"

#include "posixfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace SwitchStateFile {
namespace {

// Larger than any state file this program writes, by far.
constexpr qsizetype kMaxFileSize = 4096;

OrvoError badFormat(const QString &path, int line, const QString &problem)
{
    return {OrvoError::InvalidFileFormat,
            QStringLiteral("Invalid file format: '%1' line %2: %3").arg(path, QString::number(line), problem)};
}

OrvoError notRegular(const QString &path)
{
    return {OrvoError::PathFileAccessError,
            QStringLiteral("Path/File access error: the state file '%1' is not a regular file")
                .arg(path)};
}

OrvoError tooLarge(const QString &path)
{
    return {OrvoError::InvalidFileFormat,
            QStringLiteral("Invalid file format: '%1' is larger than %2 bytes, too large for a state file")
                .arg(path)
                .arg(kMaxFileSize)};
}

// $XDG_STATE_HOME, or ~/.local/state when it is unset or not absolute;
// empty when neither gives a folder.
QString stateHome()
{
    const QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!base.isEmpty() && QDir::isAbsolutePath(base))
        return base;
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return {};
    return home + QStringLiteral("/.local/state");
}

} // namespace

QString defaultPath()
{
    const QString base = stateHome();
    // An empty base must stay empty: with the suffix added it would become "/qvprinter/switches",
    // a path at the root.
    return base.isEmpty() ? QString() : base + QStringLiteral("/qvprinter/switches");
}

QString defaultFolder()
{
    const QString base = stateHome();
    return base.isEmpty() ? QString() : base + QStringLiteral("/qvprinter/printers");
}

// Each data line is the switch number, one space and four digits, in switch order. load() insists
// on exactly this, so the two must change together.
QByteArray format(const SwitchBank::Words &stored)
{
    QByteArray text("# qvprinter: memory switches stored in non-volatile memory\n");
    for (int s = 0; s < SwitchBank::switchCount; ++s)
        text += QByteArray::number(s) + ' ' + SwitchBank::wordText(stored[size_t(s)]).toLatin1() + '\n';
    return text;
}

Result<SwitchBank::Words> load(const QString &path)
{
    using Outcome = PosixFile::WholeRead::Outcome;
    const PosixFile::WholeRead read = PosixFile::readWhole(path, kMaxFileSize);
    switch (read.outcome) {
    case Outcome::Missing:
        return SwitchBank::Words{};
    case Outcome::NotRegular:
        return notRegular(path);
    case Outcome::TooLarge:
        return tooLarge(path);
    case Outcome::Failed:
        return read.error;
    case Outcome::Read:
        break;
    }
    const QByteArray &text = read.bytes;

    SwitchBank::Words stored{};
    // Both the number the next data line must carry and the count accepted so far, so a gap, a
    // repeat or a changed order is an error.
    int next = 0;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        const int lineNumber = int(i) + 1;
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QByteArray expected = QByteArray::number(next) + ' ';
        // For switch 2, "2 0400" passes: six characters, starting with "2 ". The length test also
        // keeps line[k] in range below, and rejects a trailing space or carriage return.
        bool digitsOk = line.size() == 6 && line.startsWith(expected);
        for (int k = 2; k < 6 && digitsOk; ++k) {
            const char c = line[k];
            digitsOk = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        }
        // Tested before the digits, so a sixth data line is reported as surplus whatever it holds,
        // and `next` stays a valid index.
        if (next >= SwitchBank::switchCount) {
            return badFormat(path, lineNumber, QStringLiteral("more than %1 switches").arg(SwitchBank::switchCount));
        }
        if (!digitsOk) {
            return badFormat(path, lineNumber,
                             QStringLiteral("expected switch %1 and four upper-case hexadecimal digits, "
                                            "such as \"%1 0400\"")
                                 .arg(next));
        }
        stored[size_t(next++)] = quint16(line.mid(2).toUShort(nullptr, 16));
    }
    // An empty file ends up here with 0 of 5 switches: unlike a missing file, it is an error.
    if (next != SwitchBank::switchCount) {
        return badFormat(path, int(lines.size()),
                         QStringLiteral("%1 of %2 switches").arg(next).arg(SwitchBank::switchCount));
    }
    return stored;
}

OrvoError save(const QString &path, const SwitchBank::Words &stored)
{
    if (const OrvoError error = PosixFile::makeFolders(QFileInfo(path).absolutePath(), 0700))
        return error;
    // Renaming over a FIFO or a device would destroy it.
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // A failed stat counts as no existing file, and a link is judged by its target.
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return notRegular(path);
    return PosixFile::replaceWhole(native, path, format(stored), exists ? &st : nullptr,
                                   QStringLiteral("replace"));
}

} // namespace SwitchStateFile
