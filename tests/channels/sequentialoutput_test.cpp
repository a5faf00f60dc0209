// Sequential output under the parallel and file channels: every byte through
// however many write calls it takes, a deadline for outputs that take
// nothing, and Print To File that replaces a file whole or not at all.
#include "enumerations.h"
#include "messagesink.h"
#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"
#include "sequentialoutput.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using SequentialOutput::Options;
using SequentialOutput::Target;

namespace {

// Follows a job's bytes from a single write call up to a whole print. The first tests run writeAll
// on an open descriptor with a scripted write call, which makes short, interrupted and failing
// writes repeatable. The next ones send jobs to FIFOs, and the PrintToFile tests replace files and
// compare the folder's listing before and after. Options carries the scripted call and a shortened
// stall timeout into the code under test. One test goes through OrvoComm, to show that the same
// errors reach a caller of print.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The product alone repeats every 256 bytes, so a lost or doubled block of that size would go
    // unseen. The shifted index moves each block on by one: byte 0 is 0, byte 256 is 1.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 13 + (i >> 8));
    return bytes;
}

// A stand-in for write(2) that follows a script, one step a call: take at
// most n bytes (n > 0), take none (0), or fail with an errno (< 0). Past the
// script's end it takes everything. What it takes is kept, and with
// `passOn` also written to the descriptor.
struct ScriptedWrite {
    explicit ScriptedWrite(std::vector<int> steps, bool passOnBytes = false)
        : script(std::move(steps)), passOn(passOnBytes)
    {
    }

    std::vector<int> script;
    bool passOn;
    QByteArray taken;
    // Serves as the index of the next step and also counts failed calls, which lets the stall test
    // see how often the writer tried.
    size_t calls = 0;

    // The function returned holds a pointer to this object, so the object must stay where it is
    // until the last write call is over.
    SequentialOutput::WriteCall call()
    {
        return [this](int fd, const void *data, size_t size) -> ssize_t {
            const int step = calls < script.size() ? script[calls] : int(size);
            ++calls;
            if (step < 0) {
                // Follows the contract of write(2): the result is -1 and the reason is in errno,
                // set last so that nothing in between overwrites it.
                errno = -step;
                return -1;
            }
            // A step may be larger than what is left. With seven bytes a call, 1428 calls take
            // 9996 of 10000 bytes, and the next is offered only 4.
            size_t n = std::min(size, size_t(step));
            if (passOn && n > 0) {
                const ssize_t written = ::write(fd, data, n);
                if (written < 0)
                    return written;
                // The real write may take less than it was offered; the record and the result must
                // both give the true number.
                n = size_t(written);
            }
            taken.append(static_cast<const char *>(data), qsizetype(n));
            return ssize_t(n);
        };
    }
};

// The names in a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

mode_t modeOf(const QString &path)
{
    // Zeroed first, so a path that cannot be examined yields mode 0, which matches none of the
    // expected modes, instead of leftover memory.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Owns both ends and closes them together. While the read end is open and the pipe has room, its
// write end counts as ready, and a write to it does not fail for want of a reader.
class Pipe
{
public:
    Pipe() { m_ok = ::pipe2(m_fds, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    bool ok() const { return m_ok; }
    int readEnd() const { return m_fds[0]; }
    int writeEnd() const { return m_fds[1]; }

private:
    int m_fds[2] = {-1, -1};
    bool m_ok = false;
};

TEST(SequentialOutput, EveryByteGoesOutHoweverFewEachCallTakes)
{
    Pipe pipe; // a descriptor that is always ready, for the waits between calls
    ASSERT_TRUE(pipe.ok());
    const QByteArray job = pattern(10000);
    // The third script takes 4096 bytes twice and then 1, with interruptions in between. That is
    // 8193 bytes; past the script's end one call takes the remaining 1807.
    const struct {
        const char *what;
        std::vector<int> script;
    } cases[] = {
        {"one byte a call", std::vector<int>(10000, 1)},
        {"seven bytes a call", std::vector<int>(1500, 7)},
        {"interrupted between pieces", {4096, -EINTR, 4096, -EINTR, -EINTR, 1}},
        {"interrupted before the first byte", {-EINTR, -EINTR}},
        {"busy now and then", {-EAGAIN, 100, -EAGAIN, -EAGAIN, 3000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWrite fake{c.script};
        Options options;
        options.writeCall = fake.call();
        const OrvoError error = SequentialOutput::writeAll(pipe.writeEnd(), job, u"/dev/test"_s, options);
        // Neither an interruption nor a busy answer is an error: the writer must try again from
        // the first byte not yet taken, without skipping or repeating any.
        ASSERT_FALSE(error) << error.toString().toStdString();
        EXPECT_TRUE(sameBytes(job, fake.taken));
    }
}

TEST(SequentialOutput, AWriteThatTakesNothingOrFailsStopsWithItsReason)
{
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    // In the first row one call takes 100 bytes and the next takes none. A zero result must end
    // the job, because repeating the call could go on for ever.
    const struct {
        const char *what;
        std::vector<int> script;
        int number;
        const char *mentions;
    } cases[] = {
        {"a call that takes no bytes", {100, 0}, OrvoError::DeviceIoError, "accepted 100 of 1000 bytes"},
        {"a full disk", {500, -ENOSPC}, OrvoError::DiskFull, "No space left on device"},
        {"a file-size limit", {-EFBIG}, OrvoError::DiskFull, "File too large"},
        {"a reader that went away", {10, -EPIPE}, OrvoError::DeviceIoError, "Broken pipe"},
        {"a device error", {-EIO}, OrvoError::DeviceIoError, "Input/output error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWrite fake{c.script};
        Options options;
        options.writeCall = fake.call();
        // The path serves the messages and the choice of error, while the bytes go to the
        // descriptor. This name is no character device, so running out of space counts as a full
        // disk here.
        const OrvoError error = SequentialOutput::writeAll(pipe.writeEnd(), pattern(1000), u"/dev/test"_s, options);
        EXPECT_EQ(error.number(), c.number) << error.toString().toStdString();
        EXPECT_TRUE(error.description().contains(u"/dev/test"_s)) << error.toString().toStdString();
        EXPECT_TRUE(error.description().contains(QLatin1String(c.mentions))) << error.toString().toStdString();
    }
}

TEST(SequentialOutput, NoSpaceIsAFullDiskOnAFileAndAPrinterOutOfPaperOnADevice)
{
    if (!isCharacterDevice(u"/dev/full"_s))
        GTEST_SKIP() << "/dev/full is not a character device here";
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    QTemporaryDir dir;
    const QString file = dir.filePath(u"receipt.prn"_s);
    writeWholeFile(file, "old");
    // The descriptor and the script are the same in each row and only the path differs, so the
    // difference between a full disk and a printer out of paper must come from what the path leads
    // to.
    const struct {
        const char *what;
        QString path;
        int number;
        const char *mentions;
    } cases[] = {
        {"a regular file", file, OrvoError::DiskFull, "Disk full: cannot write"},
        {"a path not there (any more)", dir.filePath(u"gone"_s), OrvoError::DiskFull, "Disk full: cannot write"},
        {"a character device", u"/dev/full"_s, OrvoError::DeviceIoError,
         "Device I/O error: cannot write '/dev/full': the printer is out of paper or offline (No space left on device)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedWrite fake{{100, -ENOSPC}};
        Options options;
        options.writeCall = fake.call();
        const OrvoError error = SequentialOutput::writeAll(pipe.writeEnd(), pattern(1000), c.path, options);
        EXPECT_EQ(error.number(), c.number) << error.toString().toStdString();
        EXPECT_TRUE(error.description().contains(QLatin1String(c.mentions))) << error.toString().toStdString();
        // The system's own reason stays in the message whichever way the error was classed.
        EXPECT_TRUE(error.description().contains(u"No space left on device"_s)) << error.toString().toStdString();
    }
}

TEST(SequentialOutput, AnOutputThatTakesNothingForTheStallTimeoutEndsTheJob)
{
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    // Busy for ever after the first 300 bytes; it claims to be ready all the while.
    std::vector<int> script{300};
    // The braces above make a single step of 300 bytes; this adds 99999 busy answers. There must
    // be more of them than tries within the timeout, since past the script's end the call takes
    // everything and the job would succeed.
    script.resize(100000, -EAGAIN);
    ScriptedWrite fake{script};
    Options options;
    options.writeCall = fake.call();
    options.stallTimeout = 150ms;
    const OrvoError error = SequentialOutput::writeAll(pipe.writeEnd(), pattern(1000), u"/dev/lp9"_s, options);
    EXPECT_EQ(error.number(), OrvoError::DeviceTimeout);
    // The message gives the configured time and the bytes that did go out, so a user can tell a
    // printer that never answered from one that stopped midway.
    EXPECT_EQ(error.description(),
              u"Device timeout: '/dev/lp9' took no data for 150 ms (300 of 1000 bytes written)"_s);
    // It waited between tries instead of spinning.
    EXPECT_LT(fake.calls, 100u);
}

class Fifo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
    // O_NONBLOCK lets the open return at once although no writer is there yet; a plain open for
    // reading would wait for one in this same thread.
    int openReadEnd() const { return ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

    QTemporaryDir dir;
    // Built from the folder's path, so the folder must be declared before it.
    const QString fifo = dir.filePath(u"printer"_s);
};

TEST_F(Fifo, NoReaderIsAnErrorAtOnce)
{
    // Both kinds behave alike because a FIFO is written in place even when the caller asks for a
    // file.
    for (const Target target : {Target::Device, Target::File}) {
        // An ordinary open for writing would wait until a reader comes and hold the test, so the
        // error has to come from an open that does not wait.
        const OrvoError error = SequentialOutput::write(fifo, "job", target);
        EXPECT_EQ(error.number(), OrvoError::DeviceIoError);
        EXPECT_EQ(error.description(),
                  u"Device I/O error: cannot open '%1': no program is reading from the FIFO"_s.arg(fifo));
    }
}

TEST_F(Fifo, AReaderThatStopsReadingEndsTheJobAfterTheStallTimeout)
{
    // With a reader present the open succeeds and the FIFO fills up, so the failure comes from the
    // wait for room in it.
    const int reader = openReadEnd();
    ASSERT_GE(reader, 0);
    Options options;
    options.stallTimeout = 200ms;
    // More than the FIFO holds: the rest waits for a reader that never reads.
    const QByteArray job = pattern(4 * 1024 * 1024);
    for (const Target target : {Target::Device, Target::File}) {
        const OrvoError error = SequentialOutput::write(fifo, job, target, options);
        EXPECT_EQ(error.number(), OrvoError::DeviceTimeout) << error.toString().toStdString();
        EXPECT_TRUE(error.description().contains(u"took no data for 200 ms"_s)) << error.toString().toStdString();
        char chunk[65536];
        // Empties the FIFO, so that the second kind of target also starts with room and fails for
        // the same reason. The loop ends because the writer has closed its end.
        while (::read(reader, chunk, sizeof chunk) > 0) {
        }
    }
    ::close(reader);
}

TEST_F(Fifo, AReaderThatGoesAwayFailsTheWrite)
{
    const int reader = openReadEnd();
    ASSERT_GE(reader, 0);
    Options options;
    bool closed = false;
    // The reader leaves after the first piece.
    options.writeCall = [&](int fd, const void *data, size_t size) -> ssize_t {
        // The size offered shrinks as bytes are taken. A call that is offered the whole 4 MiB
        // passes on 4096 bytes; one offered less, such as the remaining 4190208, closes the reader
        // first and then writes to nobody.
        if (!closed && size < 4 * 1024 * 1024) {
            ::close(reader);
            closed = true;
        }
        // Writing to a FIFO without a reader also raises SIGPIPE, which ends a process by default.
        // The expected error can be seen only while that signal is ignored or blocked.
        return ::write(fd, data, std::min<size_t>(size, 4096));
    };
    const OrvoError error = SequentialOutput::write(fifo, pattern(4 * 1024 * 1024), Target::Device, options);
    // If the callback never closed the reader it is closed here; closing it twice could hit a
    // descriptor that has since been given to something else.
    if (!closed)
        ::close(reader);
    EXPECT_EQ(error.number(), OrvoError::DeviceIoError) << error.toString().toStdString();
    EXPECT_TRUE(error.description().contains(u"Broken pipe"_s)) << error.toString().toStdString();
}

class PrintToFile : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(PrintToFile, AFailedWriteLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const QByteArray old(5000, 'o');
    const struct {
        const char *what;
        bool exists;
        std::vector<int> script;
        int number;
    } cases[] = {
        {"full disk halfway, replacing a file", true, {2000, -ENOSPC}, OrvoError::DiskFull},
        {"full disk halfway, a new file", false, {2000, -ENOSPC}, OrvoError::DiskFull},
        {"a write that takes nothing", true, {0}, OrvoError::DeviceIoError},
        {"a stalled device in a file's place", true, std::vector<int>(1000, -EAGAIN), OrvoError::DeviceTimeout},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = path(u"job.prn"_s);
        // The rows share one name, so the file of the row before goes first; the row for a new
        // file needs the name to be free.
        QFile::remove(target);
        if (c.exists)
            writeWholeFile(target, old);
        // Taken after the old file is in place, so it holds job.prn or nothing, and any other name
        // found later was left by the write.
        const QStringList before = entries(dir.path());

        // The bytes are passed on to the real descriptor, so the failure strikes when 2000 of the
        // 8000 bytes are already on disk and there is something to clean up.
        ScriptedWrite fake{c.script, true};
        Options options;
        options.writeCall = fake.call();
        // Keeps the stalled row short: its 1000 busy answers have to last for the whole timeout,
        // or the scripted call would start taking bytes.
        options.stallTimeout = 50ms;
        const OrvoError error = SequentialOutput::write(target, pattern(8000), Target::File, options);
        EXPECT_EQ(error.number(), c.number) << error.toString().toStdString();
        // The message must name the file that the user asked for, not a temporary one.
        EXPECT_TRUE(error.description().contains(target)) << error.toString().toStdString();
        EXPECT_EQ(entries(dir.path()), before);
        if (c.exists) {
            EXPECT_TRUE(sameBytes(old, readWholeFile(target)));
        }
    }
}

TEST_F(PrintToFile, ReplacesTheFileKeepingItsPermissionsAndFollowingLinks)
{
    const QString target = path(u"job.prn"_s);
    writeWholeFile(target, pattern(3000));
    // Differs from the 0644 that a common umask of 022 gives a new file, so the check below
    // notices permissions that were not carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_EQ(SequentialOutput::write(target, "new", Target::File), OrvoError());
    EXPECT_TRUE(sameBytes("new", readWholeFile(target)));
    EXPECT_EQ(modeOf(target), mode_t(0640));

    // A new file gets what the umask allows.
    const mode_t mask = ::umask(027);
    const OrvoError made = SequentialOutput::write(path(u"made.prn"_s), "x", Target::File);
    ::umask(mask);
    ASSERT_FALSE(made) << made.toString().toStdString();
    // A new file asks for 0666, and the umask 027 takes away 0027, which leaves 0640. The old mask
    // is back by now, so later files are not affected.
    EXPECT_EQ(modeOf(path(u"made.prn"_s)), mode_t(0640));

    // Through a link (relative, and a link to that link) to the file it names.
    QDir(dir.path()).mkdir(u"real"_s);
    writeWholeFile(path(u"real/target.prn"_s), "old");
    // The text of this link is relative and counts from the folder that holds the link, not from
    // the working folder of the test.
    ASSERT_TRUE(QFile::link(u"real/target.prn"_s, path(u"link.prn"_s)));
    ASSERT_TRUE(QFile::link(path(u"link.prn"_s), path(u"link2.prn"_s)));
    ASSERT_FALSE(SequentialOutput::write(path(u"link2.prn"_s), "through", Target::File));
    EXPECT_TRUE(QFileInfo(path(u"link.prn"_s)).isSymLink());
    EXPECT_TRUE(QFileInfo(path(u"link2.prn"_s)).isSymLink());
    EXPECT_TRUE(sameBytes("through", readWholeFile(path(u"real/target.prn"_s))));
    // A link to a file not there yet makes that file.
    ASSERT_TRUE(QFile::link(u"real/later.prn"_s, path(u"dangling.prn"_s)));
    // The link's target does not exist, so the name has to be followed as far as it goes and the
    // file created there; the link itself must stay.
    ASSERT_FALSE(SequentialOutput::write(path(u"dangling.prn"_s), "later", Target::File));
    EXPECT_TRUE(sameBytes("later", readWholeFile(path(u"real/later.prn"_s))));

    // Nothing left behind.
    EXPECT_EQ(entries(dir.path()),
              (QStringList{u"dangling.prn"_s, u"job.prn"_s, u"link.prn"_s, u"link2.prn"_s, u"made.prn"_s, u"real"_s}));
    // The files reached through links live in this folder, so something left beside them would
    // show here and not in the listing above.
    EXPECT_EQ(entries(path(u"real"_s)), (QStringList{u"later.prn"_s, u"target.prn"_s}));
}

TEST_F(PrintToFile, AReplacementKeepsTheOwnerAndGroupOrDropsWhatTheyWereGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user and writing as another user need root";
    // A file of another user and group, rwx for both, rw for others, set-user-ID.
    const uid_t owner = 4242;
    const gid_t ownerGroup = 4343;
    const uid_t writer = 4545;
    const gid_t writerGroup = 4646;
    const mode_t oldMode = 04776;
    // The bits follow the ownership. A new owner must not inherit set-user-ID, so 04776 becomes
    // 0776. If the group changes too, the old group's rwx would go to people who never had it, so
    // the group digit becomes 0: 0706. The bits for others stay as they were.
    const struct {
        const char *what;
        bool privileged;     // writes as root, who may give files away
        bool memberOfGroup;  // the writer is in the old file's group
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {
        {"root keeps the owner, the group and every bit", true, false, owner, ownerGroup, oldMode},
        {"a member of the group keeps the group; the set-user-ID bit goes", false, true, writer, ownerGroup, 0776},
        {"an outsider keeps neither; the group's permissions go too", false, false, writer, writerGroup, 0706},
    };
    // The writer must reach the folder the file is in.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString target = path(u"theirs.prn"_s);
    const QByteArray native = QFile::encodeName(target);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(target, "old");
        // Making and renaming a file needs write permission on its folder, so the folder belongs
        // to whoever writes in this row.
        ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), c.privileged ? 0 : writer, 0), 0);
        ASSERT_EQ(::chown(native.constData(), owner, ownerGroup), 0);
        // The mode is set after the owner because changing the owner may clear the set-user-ID
        // bit.
        ASSERT_EQ(::chmod(native.constData(), oldMode), 0);

        // Giving up root cannot be undone, so a child process does it and the test itself stays
        // root for the next row.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit on each path, so it runs no destructors and cannot delete
        // the temporary folder that the parent still uses.
        if (child == 0) {
            if (!c.privileged) {
                const gid_t groups[] = {ownerGroup};
                // The groups have to change before the user: once the process has stopped being
                // root it may no longer set them.
                if (::setgroups(c.memberOfGroup ? 1 : 0, groups) != 0 || ::setgid(writerGroup) != 0
                    || ::setuid(writer) != 0)
                    ::_exit(2);
            }
            // An empty job: writing bytes as another user would clear the
            // set-user-ID bit by itself.
            ::_exit(SequentialOutput::write(target, QByteArray(), Target::File) ? 1 : 0);
        }
        // The child's exit code is 0 for success, 1 for a failed write and 2 when it could not
        // become the other user.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's status " << status;

        struct stat after {};
        ASSERT_EQ(::stat(native.constData(), &after), 0);
        EXPECT_TRUE(sameBytes(QByteArray(), readWholeFile(target)));
        EXPECT_EQ(after.st_uid, c.uid);
        EXPECT_EQ(after.st_gid, c.gid);
        EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << (after.st_mode & 07777);
    }
}

TEST_F(PrintToFile, AnOutputTheProgramWasGivenIsWrittenInPlace)
{
    // As `--to file:/dev/stdout` with standard output on a pipe: the name
    // leads to no file that could be replaced.
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    // This entry is a link whose text names a pipe and not a path. Opening it still reaches the
    // pipe, so the write has to go through the name instead of resolving and replacing it.
    const QString name = u"/proc/self/fd/%1"_s.arg(pipe.writeEnd());
    if (!QFileInfo::exists(name))
        GTEST_SKIP() << "no /proc/self/fd here";
    ASSERT_FALSE(SequentialOutput::write(name, "to the pipe", Target::File));
    char received[64] = {};
    // Eleven is the length of the text, so nothing was added to it. The array starts out zeroed,
    // which ends the string for the comparison below.
    EXPECT_EQ(::read(pipe.readEnd(), received, sizeof received), 11);
    EXPECT_EQ(QByteArray(received), QByteArray("to the pipe"));
}

TEST_F(PrintToFile, AFileThatMayNotBeWrittenIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which may write any file";
    const QString target = path(u"locked.prn"_s);
    writeWholeFile(target, "old");
    // The folder stays writable, and renaming a new file over this one needs only that. The write
    // must therefore ask for permission on the file itself.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    const OrvoError error = SequentialOutput::write(target, "new", Target::File);
    EXPECT_EQ(error.number(), OrvoError::PermissionDenied);
    EXPECT_TRUE(sameBytes("old", readWholeFile(target)));
}

TEST_F(PrintToFile, AFileSizeLimitFailsThePrintAndKeepsTheOldFile)
{
    const QString target = path(u"job.prn"_s);
    writeWholeFile(target, "old contents");
    OrvoComm c(OrvoCommServices{std::make_shared<FixedPrinterSource>(), OrvoLink::channelFactory(),
                                standardErrorMessageSink()});
    c.setProtocol(OC_File);
    c.setOutputFile(target);
    // Far more than the 4096 bytes allowed below, so the limit strikes while the job is being
    // written.
    c.OrvoComm_Output(pattern(100000));

    // The limit as `ulimit -f` sets it; the test program ignores SIGXFSZ as
    // the utility does, so the write fails instead of ending the process.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. With the hard limit unchanged the process may raise it again
    // without being root.
    small.rlim_cur = 4096;
    ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so the result is only stored here, and the checks
    // wait until the limit and the signal are restored.
    const OrvoError error = c.OrvoComm_Print();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(error.number(), OrvoError::DiskFull) << error.toString().toStdString();
    // The system's reason differs from that of a full disk, although both carry the same error
    // number.
    EXPECT_TRUE(error.description().contains(u"File too large"_s)) << error.toString().toStdString();
    EXPECT_TRUE(sameBytes("old contents", readWholeFile(target)));
    EXPECT_EQ(entries(dir.path()), QStringList{u"job.prn"_s});
}

TEST_F(Fifo, PrintToFileWritesAFifoInPlace)
{
    const int reader = openReadEnd();
    ASSERT_GE(reader, 0);
    // Small enough for the FIFO's buffer, so the write finishes before the single read below takes
    // everything at once.
    const QByteArray job = pattern(1000);
    ASSERT_FALSE(SequentialOutput::write(fifo, job, Target::File));
    // Twice the job's size, so extra bytes after the job would be received and make the comparison
    // fail.
    QByteArray received(2000, '\0');
    const ssize_t n = ::read(reader, received.data(), size_t(received.size()));
    ::close(reader);
    // A failed read returns -1, which must not be used as a length.
    ASSERT_GE(n, 0);
    received.truncate(n);
    EXPECT_TRUE(sameBytes(job, received));
    EXPECT_EQ(entries(dir.path()), QStringList{u"printer"_s});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    // Replacing the name by a regular file would cut off the program that reads from it, so it
    // must still be a FIFO.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

} // namespace
