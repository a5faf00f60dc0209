// The virtual printer's decoder. The input is a job's bytes. What must hold:
// - every byte is accounted for exactly once, as part of a command, text or
//   unknown bytes: the reports tile the job from offset 0 to its end;
// - each report matches the bytes it covers (a command's bytes are that
//   command's, text is text, a switch command is the frame that encodes it);
// - a continued piece directly follows a piece of the same kind;
// - the job fed in pieces of any size decodes as the job fed whole.
#include "fuzztarget.h"

#include "printercommandtable.h"
#include "protocoldecoder.h"
#include "switchcommands.h"

namespace {

struct Report {
    enum Kind { Command, SelfTest, Switch, Write, EscA, Text, Unknown } kind;
    qint64 offset;
    QByteArray bytes;   // the bytes covered, as the report says them
    qint32 detail = 0;  // command code, switch number, ESC a parameter, malformation kind
    quint16 mask = 0;
    int op = 0;
    int expected = 0;
    unsigned char byte = 0;
    bool continues = false;

    bool operator==(const Report &) const = default;
};

QByteArray switchFrame(SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask)
{
    // ESC GS '#' op digit MMMM LF NUL, written out here from the protocol.
    QByteArray frame("\x1b\x1d#");
    frame += op == SettingsCatalogue::SwitchOp::Set ? '+' : '-';
    frame += char('0' + switchNumber);
    frame += QByteArray::number(mask, 16).toUpper().rightJustified(4, '0');
    frame += QByteArray("\n\0", 2);
    return frame;
}

class Recorder : public DecoderSink
{
public:
    QList<Report> reports;

    void printerCommand(qint64 offset, qint32 code) override
    {
        const std::optional<QByteArray> bytes = PrinterCommandTable::bytes(code);
        if (!bytes)
            Fuzz::fail("a decoded printer command exists", QString::number(code));
        reports.append({Report::Command, offset, *bytes, code});
    }
    void selfTest(qint64 offset) override
    {
        reports.append({Report::SelfTest, offset, SwitchCommands::selfTest()});
    }
    void switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask) override
    {
        if (switchNumber < 0 || switchNumber > 4)
            Fuzz::fail("a switch command's switch is 0 to 4", QString::number(switchNumber));
        Report r{Report::Switch, offset, switchFrame(op, switchNumber, mask), switchNumber, mask};
        r.op = int(op);
        reports.append(r);
    }
    void writeSwitches(qint64 offset) override
    {
        reports.append({Report::Write, offset, QByteArray("\x1b\x1d#W00000\n\0", 11)});
    }
    void escA(qint64 offset, unsigned char parameter) override
    {
        reports.append({Report::EscA, offset, QByteArray("\x1b" "a") + char(parameter), parameter});
    }
    void text(qint64 offset, QByteArrayView bytes, bool continues) override
    {
        if (bytes.isEmpty())
            Fuzz::fail("a piece of text is not empty", QString::number(offset));
        for (const char c : bytes) {
            if (!ProtocolDecoder::isText(uchar(c)))
                Fuzz::fail("text holds only printable bytes, CR and LF", QString::number(offset));
        }
        Report r{Report::Text, offset, bytes.toByteArray()};
        r.continues = continues;
        reports.append(r);
    }
    void unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues) override
    {
        if (bytes.isEmpty())
            Fuzz::fail("unknown bytes are not empty", QString::number(offset));
        if (why.describe().isEmpty())
            Fuzz::fail("unknown bytes say why", QString::number(offset));
        Report r{Report::Unknown, offset, bytes.toByteArray(), why.kind};
        r.expected = why.expected;
        r.byte = why.byte;
        r.continues = continues;
        reports.append(r);
    }
};

// Pieces that continue a run merged into it, so that decodings of the same
// job in different pieces compare.
QList<Report> merged(const QList<Report> &reports)
{
    QList<Report> out;
    for (Report r : reports) {
        if (r.continues && !out.isEmpty() && out.last().kind == r.kind) {
            out.last().bytes += r.bytes;
            continue;
        }
        r.continues = false;
        out << r;
    }
    return out;
}

void account(const QList<Report> &reports, QByteArrayView job, const char *how)
{
    qint64 at = 0;
    Report::Kind previous = Report::Command;
    bool first = true;
    for (const Report &r : reports) {
        const QString where = QStringLiteral("%1, report at offset %2").arg(QLatin1String(how), QString::number(r.offset));
        if (r.offset != at)
            Fuzz::fail("the reports tile the job: each starts where the one before ended", where + QStringLiteral(", expected ") + QString::number(at));
        if (r.offset + r.bytes.size() > job.size())
            Fuzz::fail("no report reaches beyond the job", where);
        if (job.sliced(r.offset, r.bytes.size()) != r.bytes)
            Fuzz::fail("a report covers exactly the bytes that it names", where);
        if (r.continues && (first || previous != r.kind))
            Fuzz::fail("a continued piece follows a piece of the same kind", where);
        if (r.kind == Report::Unknown && r.detail == Malformation::BrokenCommand) {
            const qint64 next = r.offset + r.bytes.size();
            if (next >= job.size() || uchar(job[next]) != r.byte)
                Fuzz::fail("a broken command names the byte that broke it, which follows it", where);
        }
        if (r.kind == Report::Unknown && r.detail == Malformation::CutShort && r.offset + r.bytes.size() != job.size())
            Fuzz::fail("only the job's end cuts a command short", where);
        at = r.offset + r.bytes.size();
        previous = r.kind;
        first = false;
    }
    if (at != job.size())
        Fuzz::fail("every byte of the job is accounted for", QStringLiteral("%1: %2 of %3 bytes").arg(QLatin1String(how), QString::number(at), QString::number(job.size())));
}

QList<Report> decode(QByteArrayView job, qsizetype piece)
{
    Recorder recorder;
    ProtocolDecoder decoder(recorder);
    for (qsizetype at = 0; at < job.size(); at += piece)
        decoder.feed(job.sliced(at, std::min(piece, job.size() - at)));
    if (decoder.position() != job.size())
        Fuzz::fail("the decoder's position is the bytes fed", QString::number(decoder.position()));
    decoder.finish();
    return recorder.reports;
}

} // namespace

FUZZ_TARGET(decoder)
{
    const QByteArrayView job = Fuzz::bytes(data, size);
    const QList<Report> whole = decode(job, qMax<qsizetype>(job.size(), 1));
    account(whole, job, "whole");
    const QList<Report> reference = merged(whole);

    // One byte at a time, and in pieces of a size the job itself picks.
    const qsizetype sizes[] = {1, job.isEmpty() ? 1 : 2 + uchar(job[0]) % 13};
    for (const qsizetype piece : sizes) {
        const QList<Report> pieces = decode(job, piece);
        account(pieces, job, "in pieces");
        if (merged(pieces) != reference)
            Fuzz::fail("the job fed in pieces decodes as the job fed whole", QStringLiteral("pieces of %1 bytes").arg(piece));
    }
    return 0;
}
