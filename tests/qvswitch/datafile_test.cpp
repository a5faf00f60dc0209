// Reading a data file whole: a read that ends before the file's length, or
// fails, is an error and never a shorter or padded result.
#include "datafile.h"
#include "testsupport.h"

#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A random-access device that reports `length` bytes but delivers only
// `content`, handed out at most `chunk` bytes a read; optionally the read
// after the content fails instead of reporting the end.
class ShortDevice : public QIODevice
{
public:
    // The two sizes are independent: `length` is only claimed through size(), while `content` is
    // what reads can yield. A length of 10 with 9 bytes of content is a device that ends one byte
    // early.
    ShortDevice(qint64 length, QByteArray content, qint64 chunk, bool failAtEnd = false)
        : m_length(length), m_content(std::move(content)), m_chunk(chunk), m_failAtEnd(failAtEnd)
    {
        // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so the chunk
        // sizes and the failure reach the reader as readData() produces them.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    qint64 size() const override { return m_length; }

protected:
    // Delivery follows m_delivered and not the device's position, so the content comes out once,
    // front to back. With 100 bytes and a chunk of 64, the reads give 64, then 36, then 0, or -1
    // if the device is set to fail.
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 left = m_content.size() - m_delivered;
        if (left == 0) {
            if (m_failAtEnd) {
                // The error string has to be set before returning -1, because it is the reason the
                // caller is expected to pass on in its own error.
                setErrorString(QStringLiteral("the medium went away"));
                return -1;
            }
            return 0;
        }
        // The smallest of the three wins: the caller's buffer is never overrun, the content is
        // never passed, and one read never gives more than a chunk.
        const qint64 n = std::min({maxSize, left, m_chunk});
        memcpy(data, m_content.constData() + m_delivered, size_t(n));
        m_delivered += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 m_length;
    QByteArray m_content;
    qint64 m_chunk;
    bool m_failAtEnd;
    qint64 m_delivered = 0;
};

// 31 * 256 is a multiple of 256, so without the `i >> 8` term each block of 256 bytes would equal
// the one before. With it, byte 0 is 0 and byte 256 is 1, and data shifted by one block no longer
// compares equal.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i * 31 + (i >> 8));
    return bytes;
}

TEST(DataFile, ADeviceThatEndsBeforeItsLengthIsAnErrorNamingBothSizes)
{
    // The cases cover nothing delivered, one byte missing in a single read, the same in nine reads
    // of one byte, an end exactly after two full chunks, and one byte missing from a long file
    // whose last read is a partial one.
    const struct {
        qint64 length;
        qsizetype delivered;
        qint64 chunk;
    } cases[] = {
        {10, 0, 10},
        {10, 9, 10},
        {10, 9, 1},
        {200000, 131072, 65536},
        {200000, 199999, 4096},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " long, " << c.delivered << " delivered");
        ShortDevice device(c.length, pattern(c.delivered), c.chunk);
        // The device is already open; the name serves only to identify it in the error text.
        const Result<QByteArray> result = DataFile::read(device, QStringLiteral("job.bin"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().number(), OrvoError::InputPastEndOfFile);
        const QString text = result.error().description();
        EXPECT_TRUE(text.contains(QStringLiteral("'job.bin'"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::number(c.length))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::number(c.delivered))) << text.toStdString();
    }
}

TEST(DataFile, ADeviceThatDeliversItsWholeLengthReadsUnchanged)
{
    // These cover an empty device, a single byte, a length that is no multiple of the chunk (256
    // is 36 reads of 7 and one of 4), and a long one whose last read is partial (three of 65536
    // and one of 3392).
    const struct {
        qint64 length;
        qint64 chunk;
    } cases[] = {{0, 1}, {1, 1}, {256, 7}, {200000, 65536}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const QByteArray content = pattern(c.length);
        ShortDevice device(c.length, content, c.chunk);
        const Result<QByteArray> result = DataFile::read(device, QStringLiteral("job.bin"));
        ASSERT_TRUE(result.ok()) << result.error().toString().toStdString();
        EXPECT_TRUE(sameBytes(content, result.value()));
    }
}

TEST(DataFile, AFailingReadIsADeviceErrorWithTheReason)
{
    // Fails once all its bytes are out, so even a complete length is no excuse.
    for (const qsizetype delivered : {0, 100}) {
        SCOPED_TRACE(delivered);
        // With 0 bytes the very first read fails. With 100 the reported length is already
        // complete, so the failure shows only if the reader asks once more after the last byte.
        ShortDevice device(100, pattern(delivered), 64, true);
        const Result<QByteArray> result = DataFile::read(device, QStringLiteral("job.bin"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().number(), OrvoError::DeviceIoError);
        EXPECT_TRUE(result.error().description().contains(QStringLiteral("the medium went away")));
    }
}

TEST(DataFile, AStreamIsReadToItsEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray content = pattern(300000);
    writeWholeFile(dir.filePath(QStringLiteral("source.bin")), content);

    // A pipe has no length; the bytes arrive as the writer sends them.
    QProcess cat;
    cat.start(QStringLiteral("cat"), {dir.filePath(QStringLiteral("source.bin"))}, QIODevice::ReadOnly);
    ASSERT_TRUE(cat.waitForStarted());
    const Result<QByteArray> result = DataFile::read(cat, QStringLiteral("pipe"));
    // Destroying a QProcess kills a child that is still running, so it is waited for here, before
    // an assertion can leave the test.
    cat.waitForFinished();
    ASSERT_TRUE(result.ok()) << result.error().toString().toStdString();
    EXPECT_TRUE(sameBytes(content, result.value()));
}

TEST(DataFile, ReadsFilesByPathOrSaysWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // All 256 byte values, so that a zero byte, a line ending or a control character would show up
    // if it were translated or taken as the end.
    QByteArray allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.append(char(b));
    writeWholeFile(dir.filePath(QStringLiteral("empty.bin")), {});
    writeWholeFile(dir.filePath(QStringLiteral("all.bin")), allBytes);

    const Result<QByteArray> empty = DataFile::read(dir.filePath(QStringLiteral("empty.bin")));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().isEmpty());

    const Result<QByteArray> all = DataFile::read(dir.filePath(QStringLiteral("all.bin")));
    ASSERT_TRUE(all.ok());
    EXPECT_TRUE(sameBytes(allBytes, all.value()));

    // The second path treats a regular file as a directory, so the path itself is wrong rather
    // than the file missing. The third exists but is a directory, which cannot be read as a file.
    const struct {
        QString path;
        int number;
    } failures[] = {
        {dir.filePath(QStringLiteral("missing.bin")), OrvoError::FileNotFound},
        {dir.filePath(QStringLiteral("all.bin/inside")), OrvoError::PathNotFound},
        {dir.path(), OrvoError::PathFileAccessError},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.path.toStdString());
        const Result<QByteArray> result = DataFile::read(f.path);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().number(), f.number);
        EXPECT_TRUE(result.error().description().contains(f.path));
    }
}

TEST(DataFile, MoreThanCanBeHeldIsOutOfMemoryAndNothingElse)
{
    // A device that claims an exabyte: no array can take it.
    const qint64 huge = qint64(1) << 60;
    // Only 10 bytes stand behind the claim, so the error has to come from the reported size; going
    // by the content would end as a short read instead.
    ShortDevice device(huge, pattern(10), 10);
    const Result<QByteArray> result = DataFile::read(device, u"huge.bin"_s);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().number(), OrvoError::OutOfMemory);
    EXPECT_EQ(result.error().description(),
              u"Out of memory: 'huge.bin' is 1152921504606846976 bytes long, more than can be held in memory"_s);
}

TEST(DataFile, AHugeSparseFileIsOutOfMemory)
{
    QFile overcommit(u"/proc/sys/vm/overcommit_memory"_s);
    // A value of 1 makes the kernel grant allocations of whatever size, so the one this test needs
    // to fail would succeed. The text ends in a newline, hence the trim.
    if (overcommit.open(QIODevice::ReadOnly) && overcommit.readAll().trimmed() == "1")
        GTEST_SKIP() << "this system promises any amount of memory; the file would be read";
    QTemporaryDir dir;
    const QString path = dir.filePath(u"sparse.bin"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing the file leaves a hole, so 2 TiB are reported without being written to disk.
    if (!file.resize(qint64(2) << 40))
        GTEST_SKIP() << "this file system cannot hold a 2 TiB sparse file: " << file.errorString().toStdString();
    file.close();
    const Result<QByteArray> result = DataFile::read(path);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().number(), OrvoError::OutOfMemory);
    EXPECT_TRUE(result.error().description().contains(path));
}

TEST(DataFile, AStreamPastTheLimitIsOutOfMemory)
{
    DataFile::Limits limits;
    // 1 << 20 is 1048576 bytes, the 1 MiB named in the expected message.
    limits.streamLimit = 1 << 20;
    if (!isCharacterDevice(u"/dev/zero"_s))
        GTEST_SKIP() << "/dev/zero is not the endless character device here";
    // The device never ends, so only the limit can finish this read.
    const Result<QByteArray> endless = DataFile::read(u"/dev/zero"_s, limits);
    ASSERT_FALSE(endless.ok());
    EXPECT_EQ(endless.error().number(), OrvoError::OutOfMemory);
    EXPECT_EQ(endless.error().description(),
              u"Out of memory: '/dev/zero' delivers more than 1 MiB, the most read from a stream"_s);

    // A pipe too: exactly the limit is fine, one byte more is not.
    for (const qsizetype size : {qsizetype(1 << 20), qsizetype((1 << 20) + 1)}) {
        SCOPED_TRACE(size);
        QTemporaryDir dir;
        writeWholeFile(dir.filePath(u"source.bin"_s), pattern(size));
        QProcess cat;
        cat.start(u"cat"_s, {dir.filePath(u"source.bin"_s)}, QIODevice::ReadOnly);
        ASSERT_TRUE(cat.waitForStarted());
        const Result<QByteArray> result = DataFile::read(cat, u"pipe"_s, limits);
        // After a refused read the child may still be blocked writing to a full pipe, so it is
        // killed rather than waited out. The result is already in hand.
        cat.kill();
        cat.waitForFinished(10000);
        EXPECT_EQ(result.ok(), size == (1 << 20));
        if (!result.ok()) {
            EXPECT_EQ(result.error().number(), OrvoError::OutOfMemory);
        }
    }
}

TEST(DataFile, AStreamThatStopsDeliveringEndsAfterTheStallTimeout)
{
    DataFile::Limits limits;
    limits.stallTimeout = 200ms;
    QProcess stalling;
    // `exec` puts sleep in the shell's place: it keeps the pipe open, so the stream stalls after
    // three bytes without ending, and kill() reaches the process that holds the pipe.
    stalling.start(u"sh"_s, {u"-c"_s, u"printf abc; exec sleep 60"_s}, QIODevice::ReadOnly);
    ASSERT_TRUE(stalling.waitForStarted());
    const Result<QByteArray> result = DataFile::read(stalling, u"pipe"_s, limits);
    stalling.kill();
    stalling.waitForFinished(10000);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().number(), OrvoError::DeviceTimeout);
    EXPECT_EQ(result.error().description(), u"Device timeout: 'pipe' delivered nothing for 200 ms (3 bytes read)"_s);
}

class DataFileFifo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on
        // the FIFO being there.
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    }
    // A writer end that exists before the reader comes, without waiting for it.
    int openWriter() const { return ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC); }

    // Must stay declared before `fifo`, whose initializer uses it; members are initialized in
    // declaration order.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"data"_s);
};

TEST_F(DataFileFifo, NoWriterIsAnErrorAtOnce)
{
    // An ordinary blocking open of a FIFO for reading waits until a writer appears, so this call
    // would hang if the reader opened it that way.
    const Result<QByteArray> result = DataFile::read(fifo);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().number(), OrvoError::DeviceIoError);
    EXPECT_EQ(result.error().description(),
              u"Device I/O error: cannot read '%1': no program is writing to the FIFO"_s.arg(fifo));
}

TEST_F(DataFileFifo, AWriterThatStopsWritingEndsTheReadAfterTheStallTimeout)
{
    const int writer = openWriter();
    ASSERT_GE(writer, 0);
    // Five bytes fit in the pipe's buffer, and the descriptor is itself a read end, so this
    // neither blocks nor fails for want of a reader.
    ASSERT_EQ(::write(writer, "12345", 5), 5);
    DataFile::Limits limits;
    limits.stallTimeout = 200ms;
    // The writer stays open during the read, so no end of file arrives and only the timeout can
    // finish it.
    const Result<QByteArray> result = DataFile::read(fifo, limits);
    ::close(writer);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().number(), OrvoError::DeviceTimeout);
    EXPECT_EQ(result.error().description(),
              u"Device timeout: '%1' delivered nothing for 200 ms (5 bytes read)"_s.arg(fifo));
}

TEST_F(DataFileFifo, AWriterThatFinishesDeliversEverything)
{
    const int writer = openWriter();
    ASSERT_GE(writer, 0);
    const QByteArray first = pattern(1000);
    const QByteArray second = pattern(300000);
    ASSERT_EQ(::write(writer, first.constData(), size_t(first.size())), first.size());

    // Starts as an error, so a result the thread never filled in cannot pass for success.
    Result<QByteArray> result = OrvoError(OrvoError::DeviceIoError, u"not read"_s);
    std::thread reader([&] { result = DataFile::read(fifo); });
    // The reader has the FIFO open once it has taken what was waiting.
    const bool taken = waitUntil([&] {
        int waiting = 0;
        return ::ioctl(writer, FIONREAD, &waiting) == 0 && waiting == 0;
    });
    // Not fatal, so that the close and join below still run; the loop is then skipped through
    // `taken`.
    EXPECT_TRUE(taken);
    // This end reads too; the reader must get the rest, so write it in pieces it takes.
    for (qsizetype done = 0; taken && done < second.size();) {
        // 300000 bytes go out as 73 pieces of 4096 and a last one of 992. Each waits for the pipe
        // to drain first, so a write does not block on a full pipe.
        const ssize_t n = ::write(writer, second.constData() + done, size_t(std::min<qsizetype>(4096, second.size() - done)));
        ASSERT_GT(n, 0);
        done += n;
        ASSERT_TRUE(waitUntil([&] {
            int waiting = 0;
            return ::ioctl(writer, FIONREAD, &waiting) == 0 && waiting == 0;
        }));
    }
    ::close(writer);
    // The writer has to be closed before this, since an open write end means no end of file for
    // the reader. `result` belongs to the thread until the join and is read only afterwards.
    reader.join();
    ASSERT_TRUE(result.ok()) << result.error().toString().toStdString();
    EXPECT_TRUE(sameBytes(first + second, result.value()));
}

} // namespace
