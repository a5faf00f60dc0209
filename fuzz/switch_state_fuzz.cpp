// qvprinter's switch state file, the printer's non-volatile memory between
// runs. The input is the file's bytes; the target writes them to a file and
// names it. What must hold:
// - what qvprinter writes for the switches of a file that loads loads as
//   the same switches, and saving them writes exactly that text;
// - a file that does not load is an error with its number (a bad format,
//   or no regular file) and a description that names the file, never the
//   factory state; loading changes no file.
#include "fuzztarget.h"

#include "switchstatefile.h"

#include <QDir>
#include <QFile>

namespace {

QString wordsText(const SwitchBank::Words &words)
{
    QStringList texts;
    for (const quint16 word : words)
        texts << SwitchBank::wordText(word);
    return texts.join(u' ');
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fuzz::fail("the target can read its file back", path + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

} // namespace

FUZZ_TARGET(switch_state)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    QDir().mkpath(Fuzz::workFolder() + QStringLiteral("/switch_state"));
    const QString path = Fuzz::inputFile(QStringLiteral("switch_state/switches"), input);
    const QString what = QStringLiteral("state file of %1 bytes: %2")
                             .arg(input.size())
                             .arg(QString::fromUtf8(input.first(std::min<qsizetype>(input.size(), 400))));

    const Result<SwitchBank::Words> loaded = SwitchStateFile::load(path);
    if (fileBytes(path) != input)
        Fuzz::fail("loading changes no file", what);
    if (!loaded.ok()) {
        const OrvoError &error = loaded.error();
        if (error.number() != OrvoError::InvalidFileFormat && error.number() != OrvoError::PathFileAccessError)
            Fuzz::fail("a state file that does not load is a bad format, or no regular file", what + u'\n' + error.toString());
        if (!error.description().contains(path))
            Fuzz::fail("a state file that does not load is named", what + u'\n' + error.toString());
        return 0;
    }

    const SwitchBank::Words &words = loaded.value();
    const QByteArray written = SwitchStateFile::format(words);
    const QString again = Fuzz::inputFile(QStringLiteral("switch_state/written"), written);
    const Result<SwitchBank::Words> reloaded = SwitchStateFile::load(again);
    if (!reloaded.ok() || reloaded.value() != words)
        Fuzz::fail("the file qvprinter writes for a state loads as the same state",
                   what + u'\n' + wordsText(words) + u'\n' + QString::fromUtf8(written) + reloaded.error().toString());

    const QString saved = Fuzz::workFolder() + QStringLiteral("/switch_state/saved");
    if (const OrvoError error = SwitchStateFile::save(saved, words))
        Fuzz::fail("a state saves", what + u'\n' + error.toString());
    if (fileBytes(saved) != written)
        Fuzz::fail("saving a state writes what qvprinter writes for it", what);
    return 0;
}
