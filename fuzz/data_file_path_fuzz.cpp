// The data file readers that are given a path, as `qvswitch print-file` and
// the window read a data file: DataFile::read of a path, and LastingFile's
// mapping of a regular file. The input is one byte of kind, one byte of
// burst size, one byte of stream limit, the file's name up to a NUL byte,
// then the file's bytes. The kind is a regular file, a FIFO that a writer
// fills in bursts and then closes, a name that does not exist or a folder.
// What must hold:
// - a regular file reads as exactly its bytes through both readers, and a
//   mapped one stays its bytes after the file is removed; LastingFile tells
//   a mapped file that became shorter, naming it, and only then;
// - a FIFO reads as exactly the bytes written to it, or, past the stream
//   limit, as error 7; an empty one whose writer came and went before the
//   reader looked may also be a device I/O error;
// - a missing file and a folder are errors: each has a number and a
//   description that names the path as given.
#include "fuzztarget.h"

#include "datafile.h"
#include "lastingfile.h"
#include "systemerror.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

enum Kind { Regular, Fifo, Missing, Folder, KindCount };

// A name the input gives: without '/' (the file stays in the work folder),
// not "." or "..", and never empty.
QString fileName(QByteArrayView bytes)
{
    QByteArray name = bytes.toByteArray();
    name.replace('/', '_');
    if (name.isEmpty() || name == "." || name == "..")
        name.prepend("data");
    // The system's names are at most 255 bytes, as the path encodes them.
    QString text = QFile::decodeName(name);
    while (QFile::encodeName(text).size() > 200)
        text.chop(1);
    return text;
}

// The folder of this target's files, inside the work folder.
QString folder()
{
    static const QString path = [] {
        const QString made = Fuzz::workFolder() + QStringLiteral("/data_file_path");
        if (!QDir().mkpath(made))
            Fuzz::fail("the target can make its folder", made);
        return made;
    }();
    return path;
}

void checkError(const Result<QByteArray> &read, const QString &path, const char *invariant, const QString &what)
{
    if (read.ok())
        Fuzz::fail(invariant, what);
    if (read.error().number() <= 0 || !read.error().description().contains(path))
        Fuzz::fail("an error has a number and a description that names the path as given",
                   what + u'\n' + read.error().toString());
}

// Fills the FIFO at `path` in bursts from another thread while `read` reads
// it, and gives what `read` gave.
Result<QByteArray> readFifo(const QString &path, const QByteArray &bytes, qsizetype burst,
                            const std::function<Result<QByteArray>()> &read)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkfifo(native.constData(), 0600) != 0)
        Fuzz::fail("the target can make a FIFO", systemReason(errno));
    // A reader of its own first, so that the writer can open without
    // waiting and the FIFO has a writer before the reader under test looks.
    const int holder = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = holder < 0 ? -1 : ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0 || ::fcntl(writer, F_SETFL, 0) != 0)
        Fuzz::fail("the target can open its FIFO", systemReason(errno));
    std::thread filling([writer, &bytes, burst] {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(writer, bytes.constData() + at, size_t(std::min(burst, bytes.size() - at)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the reader has gone (EPIPE)
            at += n;
        }
        ::close(writer);
    });
    const Result<QByteArray> result = read();
    // A reader that stopped early leaves the writer blocked until no reader is left.
    ::close(holder);
    filling.join();
    ::unlink(native.constData());
    return result;
}

} // namespace

FUZZ_TARGET(data_file_path)
{
    // A FIFO whose reader stops early fails its writer's next write.
    static const bool ignoringBrokenPipes = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignoringBrokenPipes;

    const QByteArrayView input = Fuzz::bytes(data, size);
    if (input.size() < 3)
        return 0;
    const Kind kind = Kind(uchar(input[0]) % KindCount);
    const bool lasting = uchar(input[0]) & 0x80;
    const qsizetype burst = 1 + uchar(input[1]) * 32;
    const int limitByte = uchar(input[2]);
    const QByteArrayView rest = input.sliced(3);
    const qsizetype nul = rest.indexOf('\0');
    const QString name = fileName(nul < 0 ? rest : rest.first(nul));
    const QByteArray bytes = nul < 0 ? QByteArray() : rest.sliced(nul + 1).toByteArray();
    const QString path = folder() + u'/' + name;
    const QByteArray native = QFile::encodeName(path);
    DataFile::Limits limits;
    if (limitByte != 0)
        limits.streamLimit = limitByte * 16;
    const QString what = QStringLiteral("kind %1%2, '%3', bursts of %4, stream limit %5, %6 bytes")
                             .arg(kind)
                             .arg(lasting ? QStringLiteral(" (LastingFile)") : QString())
                             .arg(path)
                             .arg(burst)
                             .arg(limits.streamLimit)
                             .arg(bytes.size());

    switch (kind) {
    case Regular: {
        Fuzz::inputFile(QStringLiteral("data_file_path/") + name, bytes);
        const Result<QByteArray> read = DataFile::read(path, limits);
        if (!read.ok() || read.value() != bytes)
            Fuzz::fail("a regular file reads as exactly its bytes", what + QStringLiteral("\n") + read.error().toString());
        const Result<QByteArray> mapped = LastingFile::read(path);
        if (!mapped.ok() || mapped.value() != bytes)
            Fuzz::fail("a regular file reads as exactly its bytes through LastingFile",
                       what + QStringLiteral("\n") + mapped.error().toString());
        // A mapping is the file's own bytes, not an array the reader
        // allocated: it has no capacity of its own.
        const bool isMapping = !mapped.value().isEmpty() && mapped.value().capacity() == 0;
        if (isMapping && lasting) {
            // Shortened under the job: told, with the file's name; grown
            // back to its length: no longer.
            if (::truncate(native.constData(), bytes.size() / 2) != 0)
                Fuzz::fail("the target can shorten its file", systemReason(errno));
            const std::optional<OrvoError> shortened = LastingFile::shortened();
            if (!shortened || shortened->number() != OrvoError::InputPastEndOfFile || !shortened->description().contains(path))
                Fuzz::fail("a mapped file that became shorter is told, by its name", what);
            if (::truncate(native.constData(), bytes.size()) != 0)
                Fuzz::fail("the target can lengthen its file", systemReason(errno));
            if (LastingFile::shortened())
                Fuzz::fail("a mapped file at its length again is not told as shorter", what);
        } else if (isMapping) {
            QFile::remove(path);
            if (mapped.value() != bytes || LastingFile::shortened())
                Fuzz::fail("a mapped file stays its bytes once removed", what);
        }
        if (LastingFile::shortened())
            Fuzz::fail("only a mapped file that became shorter is told as shorter", what);
        QFile::remove(path);
        break;
    }
    case Fifo: {
        const Result<QByteArray> read = readFifo(path, bytes, burst, [&]() -> Result<QByteArray> {
            if (lasting)
                return LastingFile::read(path);
            return DataFile::read(path, limits);
        });
        const qint64 limit = lasting ? DataFile::kStreamLimit : limits.streamLimit;
        if (bytes.size() > limit) {
            checkError(read, path, "a FIFO past the stream limit is refused", what);
            if (read.error().number() != OrvoError::OutOfMemory)
                Fuzz::fail("a FIFO past the stream limit is error 7", what + u'\n' + read.error().toString());
        } else if (bytes.isEmpty() && !read.ok()) {
            if (read.error().number() != OrvoError::DeviceIoError)
                Fuzz::fail("an empty FIFO reads as nothing or as no writer", what + u'\n' + read.error().toString());
            checkError(read, path, "an empty FIFO that fails has an error", what);
        } else if (!read.ok() || read.value() != bytes) {
            Fuzz::fail("a FIFO reads as exactly the bytes written to it", what + u'\n' + read.error().toString());
        }
        break;
    }
    case Missing: {
        const Result<QByteArray> read = lasting ? LastingFile::read(path) : DataFile::read(path, limits);
        checkError(read, path, "a missing file is an error", what);
        if (read.error().number() != OrvoError::FileNotFound)
            Fuzz::fail("a missing file is error 53", what + u'\n' + read.error().toString());
        break;
    }
    case Folder: {
        if (!QDir().mkpath(path))
            Fuzz::fail("the target can make a folder", path);
        const Result<QByteArray> read = lasting ? LastingFile::read(path) : DataFile::read(path, limits);
        QDir().rmdir(path);
        checkError(read, path, "a folder is no data file", what);
        break;
    }
    case KindCount:
        break;
    }
    return 0;
}
