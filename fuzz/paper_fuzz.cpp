// The virtual printer's paper. The input: ten bytes of stored switches (five
// words, little end first), then a job's bytes. What must hold:
// - drawing any job at any stored settings ends, and every strip is as wide
//   as the paper, one to PaperRenderer::maxStripRows rows high;
// - the rows received are the rows the renderer counts, within its limit;
// - the job fed one byte at a time draws the same dots as the job fed whole.
#include "fuzztarget.h"

#include "paperrenderer.h"
#include "protocoldecoder.h"

#include <zlib.h>

namespace {

// Keeps a check sum of the dots and checks each strip's shape.
class Checker : public PaperSink
{
public:
    explicit Checker(int width) : m_width(width) {}

    uLong sum = adler32(0, nullptr, 0);
    qint64 rowCount = 0;

    void rows(const PaperRows &strip) override
    {
        if (strip.width != m_width || strip.height < 1 || strip.height > PaperRenderer::maxStripRows)
            Fuzz::fail("every strip is as wide as the paper and one line high at most",
                       QStringLiteral("%1 x %2").arg(strip.width).arg(strip.height));
        for (int y = 0; y < strip.height; ++y)
            sum = adler32(sum, strip.row(y), uInt(strip.width));
        rowCount += strip.height;
    }
    void blankRows(qint64 count) override
    {
        if (count < 1)
            Fuzz::fail("a feed is at least one row", QString::number(count));
        const QByteArray blank(m_width, char(0xFF));
        for (qint64 i = 0; i < count; ++i)
            sum = adler32(sum, reinterpret_cast<const Bytef *>(blank.constData()), uInt(m_width));
        rowCount += count;
    }

private:
    int m_width;
};

// A bound on the paper, so that a long input stays quick.
constexpr qint64 maxRows = 20000;

std::pair<uLong, qint64> draw(const SwitchBank &bank, QByteArrayView job, qsizetype piece)
{
    const PaperRenderer::Setup setup = PaperRenderer::setupFor(bank.stored());
    Checker checker(setup.widthDots);
    PaperRenderer renderer(checker);
    renderer.setMaxRows(maxRows);
    renderer.begin(bank);
    ProtocolDecoder decoder(renderer);
    for (qsizetype at = 0; at < job.size(); at += piece)
        decoder.feed(job.sliced(at, std::min(piece, job.size() - at)));
    decoder.finish();
    renderer.finish();
    if (checker.rowCount != renderer.rowsPrinted() || renderer.rowsPrinted() > maxRows)
        Fuzz::fail("the rows drawn are the rows counted, within the limit",
                   QStringLiteral("%1 drawn, %2 counted").arg(checker.rowCount).arg(renderer.rowsPrinted()));
    return {checker.sum, checker.rowCount};
}

} // namespace

FUZZ_TARGET(paper)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    SwitchBank::Words stored{};
    for (size_t s = 0; s < stored.size(); ++s) {
        const qsizetype at = qsizetype(2 * s);
        if (at + 1 < input.size())
            stored[s] = quint16(uchar(input[at]) | uchar(input[at + 1]) << 8);
    }
    const QByteArrayView job = input.size() > 10 ? input.sliced(10) : QByteArrayView();
    const SwitchBank bank(stored);
    const auto whole = draw(bank, job, qMax<qsizetype>(job.size(), 1));
    if (draw(bank, job, 1) != whole)
        Fuzz::fail("the job fed one byte at a time draws as the job fed whole", QString());
    return 0;
}
