// The data file reader over a device in memory that can end early, fail or
// deliver in bursts. The input's first line is the file's name (as errors
// show it), then one byte of flags, one byte of burst size and one byte of
// stream limit, then the file's bytes. What must hold:
// - a read that succeeds gives exactly the bytes that the device delivered,
//   which are the whole file;
// - a device that fails gives a device I/O error, one that delivers less
//   than its size says an input past end of file, a stream past its limit
//   out of memory: never a shorter, padded or partial job;
// - every error names the file as given.
#include "fuzztarget.h"

#include "datafile.h"

#include <QIODevice>

#include <algorithm>

namespace {

// Flags of the first byte.
constexpr int kSequential = 0x01;  // a stream (pipe), not a file
constexpr int kFails = 0x02;       // reading fails after the bytes
constexpr int kClaimsMore = 0x04;  // a file whose size says 1 to 64 more bytes than it holds
constexpr int kClaimsLess = 0x08;  // a file whose size says fewer bytes: it grew while read

class ScriptedDevice : public QIODevice
{
public:
    ScriptedDevice(QByteArray bytes, int flags, qsizetype burst, qint64 claimedExtra)
        : m_bytes(std::move(bytes)), m_flags(flags), m_burst(burst), m_claimedExtra(claimedExtra)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return m_flags & kSequential; }
    qint64 size() const override
    {
        if (isSequential())
            return 0;
        return std::max<qint64>(0, m_bytes.size() + m_claimedExtra);
    }
    // A stream's next burst arrives at once; after the last, the writer is gone.
    bool waitForReadyRead(int) override
    {
        if (!isSequential() || m_at >= m_bytes.size())
            return false;
        m_available = std::min<qint64>(m_burst, m_bytes.size() - m_at);
        return true;
    }
    qint64 delivered() const { return m_at; }

protected:
    qint64 readData(char *to, qint64 maxSize) override
    {
        if (m_at >= m_bytes.size() && (m_flags & kFails)) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        qint64 n = std::min<qint64>({maxSize, m_burst, m_bytes.size() - m_at});
        if (isSequential())
            n = std::min(n, m_available);
        if (n <= 0)
            return 0;
        std::copy_n(m_bytes.constData() + m_at, n, to);
        m_at += n;
        if (isSequential())
            m_available -= n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    int m_flags;
    qsizetype m_burst;
    qint64 m_claimedExtra;
    qint64 m_at = 0;
    qint64 m_available = 0;
};

} // namespace

FUZZ_TARGET(data_file)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0 || input.size() < newline + 4)
        return 0;
    const QString name = QString::fromUtf8(input.first(newline));
    const int flags = uchar(input[newline + 1]);
    const qsizetype burst = 1 + uchar(input[newline + 2]) * 64;
    const int limitByte = uchar(input[newline + 3]);
    const QByteArray bytes = input.sliced(newline + 4).toByteArray();

    qint64 claimedExtra = 0;
    if (!(flags & kSequential)) {
        if (flags & kClaimsMore)
            claimedExtra = 1 + (flags >> 4) * 4;
        else if (flags & kClaimsLess)
            claimedExtra = -qint64(std::min<qsizetype>(bytes.size(), 1 + (flags >> 4)));
    }
    DataFile::Limits limits;
    if (limitByte != 0)
        limits.streamLimit = limitByte;
    limits.stallTimeout = std::chrono::milliseconds(10000);

    ScriptedDevice device(bytes, flags, burst, claimedExtra);
    const Result<QByteArray> read = DataFile::read(device, name, limits);
    const QString what = QStringLiteral("'%1', flags %2, bursts of %3, limit %4, %5 bytes")
                             .arg(name, QString::number(flags, 16), QString::number(burst),
                                  QString::number(limits.streamLimit), QString::number(bytes.size()));

    const qint64 expected = (flags & kSequential) ? -1 : bytes.size() + claimedExtra;
    const qint64 limit = std::max<qint64>(expected, 0) + limits.streamLimit;
    if (read.ok()) {
        if (read.value() != bytes)
            Fuzz::fail("a read that succeeds gives the whole file, exactly", what);
        if (flags & kFails)
            Fuzz::fail("a device that fails is no file", what);
        if (claimedExtra > 0)
            Fuzz::fail("a file that ends before its size is not read", what);
        if (bytes.size() > limit)
            Fuzz::fail("a file past its limit is not read", what);
        return 0;
    }

    const OrvoError &error = read.error();
    if (!error.description().contains(name))
        Fuzz::fail("an error names the file as given", what + QStringLiteral("\n") + error.toString());
    int number = OrvoError::None;
    if (bytes.size() > limit)
        number = OrvoError::OutOfMemory;
    else if (flags & kFails)
        number = OrvoError::DeviceIoError;
    else if (claimedExtra > 0)
        number = OrvoError::InputPastEndOfFile;
    if (error.number() != number)
        Fuzz::fail("a failing device, a file that ends early and a stream past its limit are told apart",
                   what + QStringLiteral("\n") + error.toString());
    return 0;
}
