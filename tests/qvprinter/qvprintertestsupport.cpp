/*
 * Turns print jobs and their results into forms that tests can compare, and checks that the
 * results account for each byte of a job. Recorder takes the decoder's callbacks and writes one
 * line per item, led by its offset, while end marks where the next item must begin; the first
 * mismatch is kept in tilingProblem. The decoder is driven by decodeInPieces, which can split a
 * job anywhere, and jsonReport instead sends a job through a whole VirtualPrinter. The JSON report
 * has its own coverage check in reportTilesJob.
 */
#include "qvprintertestsupport.h"

#include "printercommandtable.h"
#include "qvswitchtestsupport.h"
#include "settingscatalogue.h"
#include "virtualprinter.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <random>

namespace {

// Lower-case pairs with a space between them: the bytes 1B 40 become "1b 40".
QString hex(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.toByteArray().toHex(' '));
}

const char *expectedName(Malformation::Expected e)
{
    switch (e) {
    case Malformation::CommandByte: return "command-byte";
    case Malformation::Hash: return "hash";
    case Malformation::Operation: return "operation";
    case Malformation::SwitchDigit: return "switch-digit";
    case Malformation::MaskDigit: return "mask-digit";
    case Malformation::WriteZero: return "write-zero";
    case Malformation::Lf: return "lf";
    case Malformation::Nul: return "nul";
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return "?";
}

} // namespace

// Items must arrive in order without gap or overlap: after an item at 0 of length 4, the next must
// be at 4. Only the first problem is kept, since later ones may just follow from it.
void Recorder::add(qint64 offset, qint64 length, const QString &item)
{
    if (offset != end && tilingProblem.isEmpty())
        tilingProblem = QStringLiteral("item at %1 after the last ended at %2").arg(offset).arg(end);
    end = offset + length;
    items << QString::number(offset) + QLatin1Char(' ') + item;
    // Clears both flags for every new item; text and unknown set their own again after calling
    // this.
    m_lastText = m_lastStray = false;
}

void Recorder::printerCommand(qint64 offset, qint32 code)
{
    add(offset, PrinterCommandTable::bytes(code)->size(), PrinterCommandTable::name(code));
}

void Recorder::selfTest(qint64 offset)
{
    add(offset, 4, QStringLiteral("self-test"));
}

void Recorder::switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask)
{
    // Four upper-case hex digits with leading zeros, so a mask of 0xA0 reads "00A0".
    const QString maskText = QStringLiteral("%1").arg(mask, 4, 16, QLatin1Char('0')).toUpper();
    const QString name = op == SettingsCatalogue::SwitchOp::Set ? QStringLiteral("set") : QStringLiteral("clear");
    add(offset, 11, QStringLiteral("%1 %2 %3").arg(name).arg(switchNumber).arg(maskText));
}

void Recorder::writeSwitches(qint64 offset)
{
    add(offset, 11, QStringLiteral("write"));
}

void Recorder::escA(qint64 offset, unsigned char parameter)
{
    add(offset, 3, QStringLiteral("ESC a %1").arg(parameter, 2, 16, QLatin1Char('0')));
}

// Joins continued text to the last item, so the recorded items don't depend on where the input was
// cut.
void Recorder::text(qint64 offset, QByteArrayView bytes, bool continues)
{
    // The flag must be true exactly when this text directly follows other text. After "AB" at 0,
    // text at 2 has to continue; text after a command must not.
    if (continues != (m_lastText && offset == end) && tilingProblem.isEmpty())
        tilingProblem = QStringLiteral("text at %1 continues=%2 wrongly").arg(offset).arg(continues);
    if (continues && m_lastText) {
        items.last() += QString::fromLatin1(bytes);
        end += bytes.size();
        return;
    }
    add(offset, bytes.size(), QStringLiteral("text ") + QString::fromLatin1(bytes));
    m_lastText = true;
}

// Only stray bytes, those of kind NoCommand, may continue, and only after other stray bytes.
// Broken and cut-short commands each stay an item of their own.
void Recorder::unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues)
{
    if (continues && (why.kind != Malformation::NoCommand || !m_lastStray) && tilingProblem.isEmpty())
        tilingProblem = QStringLiteral("unknown at %1 continues wrongly").arg(offset);
    if (continues && m_lastStray) {
        // New bytes go before the reason: "unknown 01 / no-command" continued by 02 becomes
        // "unknown 01 02 / no-command".
        const qsizetype slash = items.last().indexOf(QLatin1String(" / "));
        items.last().insert(slash, QLatin1Char(' ') + hex(bytes));
        end += bytes.size();
        return;
    }
    QString reason;
    switch (why.kind) {
    case Malformation::NoCommand:
        reason = QStringLiteral("no-command");
        break;
    case Malformation::CutShort:
        reason = QStringLiteral("cut-short");
        break;
    case Malformation::BrokenCommand:
        reason = QStringLiteral("broken %1 %2").arg(QLatin1String(expectedName(why.expected))).arg(why.byte, 2, 16, QLatin1Char('0'));
        break;
    }
    add(offset, bytes.size(), QStringLiteral("unknown ") + hex(bytes) + QStringLiteral(" / ") + reason);
    // Set after add, which has just cleared it.
    m_lastStray = why.kind == Malformation::NoCommand;
}

// Cuts are offsets into the whole job, in ascending order and within its size. For 8 bytes, cuts
// at 2 and 5 feed pieces of 2, 3 and 3 bytes; a repeated cut feeds an empty piece.
Recorder decodeInPieces(const QByteArray &job, const QList<qsizetype> &cuts)
{
    Recorder recorder;
    ProtocolDecoder decoder(recorder);
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        decoder.feed(QByteArrayView(job).sliced(from, cut - from));
        from = cut;
    }
    decoder.feed(QByteArrayView(job).sliced(from));
    EXPECT_EQ(decoder.position(), job.size());
    decoder.finish();
    // Bytes missing at the end have no later item to reveal them, so add can't notice them.
    if (recorder.end != job.size() && recorder.tilingProblem.isEmpty())
        recorder.tilingProblem = QStringLiteral("items end at %1 of %2 bytes").arg(recorder.end).arg(job.size());
    return recorder;
}

// Starts from a selection without changes and sets only the named captions. An unknown caption or
// entry fails the test and is skipped; if a caption is repeated, the last entry wins.
QByteArray storeJob(const QList<std::pair<QString, QString>> &changes)
{
    SettingsSelection selection = noChanges();
    for (const auto &[caption, entry] : changes) {
        const std::optional<int> position = SettingsCatalogue::findSetting(caption);
        if (!position) {
            ADD_FAILURE() << "no setting " << caption.toStdString();
            continue;
        }
        const std::optional<int> index = SettingsCatalogue::findEntry(SettingsCatalogue::settings()[size_t(*position)], entry);
        if (!index) {
            ADD_FAILURE() << "no entry " << entry.toStdString();
            continue;
        }
        selection[size_t(*position)] = qint16(*index);
    }
    return composedStoreSettings(selection);
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    // The standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform and a failure can be repeated.
    std::mt19937 generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator() & 0xFF);
    return bytes;
}

// Runs one complete job in memory and expects no messages and exactly one line of output. If the
// line doesn't parse, the test fails and the returned object is empty.
QJsonObject jsonReport(const QByteArray &job, const SwitchBank::Words &stored)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString messages;
    QTextStream messageStream(&messages);
    VirtualPrinter printer(stored, QString(), ReportWriter::Format::Json, out, messageStream);
    printer.beginJob(QStringLiteral("test"));
    EXPECT_TRUE(printer.receive(job));
    EXPECT_TRUE(printer.endJob({JobEnding::EndOfFile, {}}));
    EXPECT_TRUE(messages.isEmpty()) << messages.toStdString();
    const QByteArray line = out.data();
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

::testing::AssertionResult reportTilesJob(const QJsonObject &report)
{
    struct Span {
        qint64 offset;
        qint64 length;
    };
    QList<Span> spans;
    for (const QJsonValue &value : report.value(QLatin1String("events")).toArray()) {
        const QJsonObject e = value.toObject();
        const QString name = e.value(QLatin1String("event")).toString();
        qint64 length = -1;
        if (name == QLatin1String("set") || name == QLatin1String("clear") || name == QLatin1String("write"))
            length = 11;
        else if (name == QLatin1String("self-test"))
            length = 4;
        else if (name == QLatin1String("ESC a"))
            length = 3;
        else if (name == QLatin1String("text"))
            length = e.value(QLatin1String("text")).toString().size();
        else if (const auto code = PrinterCommandTable::codeFromName(name))
            length = PrinterCommandTable::bytes(*code)->size();
        // Catches names that no branch knows as well as text events without any text.
        if (length <= 0)
            return ::testing::AssertionFailure() << "event of no known length: " << name.toStdString();
        spans.append({e.value(QLatin1String("offset")).toInteger(), length});
    }
    for (const QJsonValue &value : report.value(QLatin1String("unknown")).toArray()) {
        const QJsonObject u = value.toObject();
        const QString hexText = u.value(QLatin1String("hex")).toString();
        // Each byte takes two digits plus a separator, except after the last: "1b 40" has 5
        // characters, and (5 + 1) / 3 is 2.
        spans.append({u.value(QLatin1String("offset")).toInteger(), (hexText.size() + 1) / 3});
    }
    // Events and unknown bytes come from separate lists, so they must be merged by offset before
    // neighbours can be compared.
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.offset < b.offset; });
    qint64 at = 0;
    for (const Span &s : spans) {
        // A larger offset than expected is a gap, a smaller one an overlap. Spans 0+4 and 4+3
        // leave 7 as the expected end.
        if (s.offset != at)
            return ::testing::AssertionFailure() << "span at " << s.offset << " where " << at << " was expected";
        at += s.length;
    }
    const qint64 bytes = report.value(QLatin1String("bytes")).toInteger();
    if (at != bytes)
        return ::testing::AssertionFailure() << "spans end at " << at << " of " << bytes << " bytes";
    return ::testing::AssertionSuccess();
}

QString reportedSetting(const QJsonObject &report, const QString &caption)
{
    // The marker stands for a caption that is absent or whose value isn't a string, so neither
    // looks like an empty entry.
    return report.value(QLatin1String("settings")).toObject().value(caption).toString(QStringLiteral("<missing>"));
}
