/*
 * Replays a finished job's kept bytes to make what the live page shows of it. PageJob::build feeds
 * them to a ProtocolDecoder, which calls PageSink for what it finds; the sink lists the event as
 * JSON, applies switch changes to a copy of the starting switches and passes the call on to the
 * PaperRenderer, which draws into a PaperPicture. Text and unknown bytes can arrive in pieces, so
 * the sink gathers them into a run and lists it when something else begins or the job ends. The
 * decoder, sink, renderer and picture must therefore be finished in that order before their
 * results are read.
 */
#include "pagejob.h"

#include "paperpicture.h"
#include "paperprinter.h"
#include "paperrenderer.h"
#include "printercommandtable.h"
#include "protocoldecoder.h"
#include "wordsreportwriter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

QJsonArray wordList(const SwitchBank::Words &words)
{
    QJsonArray list;
    for (const quint16 word : words)
        list.append(SwitchBank::wordText(word));
    return list;
}

// The decoded job as the page lists it, each event in the words report's
// terms; the switches it leaves, as the printer keeps them while it prints
// (a self-test slip shows them); and the paper, drawn from the same events.
class PageSink : public DecoderSink
{
public:
    PageSink(SwitchBank &switches, PaperRenderer &renderer)
        : m_switches(switches),
          m_renderer(renderer)
    {
    }

    void printerCommand(qint64 offset, qint32 code) override
    {
        add(offset, "command", PrinterCommandTable::name(code));
        m_renderer.printerCommand(offset, code);
    }
    void selfTest(qint64 offset) override
    {
        add(offset, "self-test", QStringLiteral("self-test (ESC ? LF NUL)"));
        m_renderer.selfTest(offset);
    }
    void switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask) override
    {
        // The bank is changed before the renderer hears of the command, so a self-test later in
        // the job finds the switches as this command left them.
        const bool set = op == SettingsCatalogue::SwitchOp::Set;
        if (set)
            m_switches.setBits(switchNumber, mask);
        else
            m_switches.clearBits(switchNumber, mask);
        add(offset, "switch",
            QStringLiteral("%1 switch %2 mask %3")
                .arg(set ? QStringLiteral("set") : QStringLiteral("clear"))
                .arg(switchNumber)
                .arg(SwitchBank::wordText(mask)));
        m_renderer.switchCommand(offset, op, switchNumber, mask);
    }
    void writeSwitches(qint64 offset) override
    {
        // This writes to the replay's own bank; the switches reported to the page come from the
        // job's summary instead.
        m_switches.writeToStored();
        add(offset, "write", QStringLiteral("write: the working switches go to non-volatile memory"));
        m_renderer.writeSwitches(offset);
    }
    void escA(qint64 offset, unsigned char parameter) override
    {
        add(offset, "command", QStringLiteral("ESC a %1").arg(uint(parameter), 2, 16, QLatin1Char('0')));
        m_renderer.escA(offset, parameter);
    }
    void text(qint64 offset, QByteArrayView bytes, bool continues) override
    {
        // A piece marked as continuing still starts a new run when no text run is open, so bytes
        // are never added to a run of the other kind.
        if (!continues || m_open != Open::Text)
            startRun(Open::Text, offset, {});
        grow(bytes, PageJob::textShown);
        m_renderer.text(offset, bytes, continues);
    }
    void unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues) override
    {
        // Counted before any limit applies, so the total includes bytes cut from a run's shown
        // head and runs left out of the list.
        m_unknownBytes += bytes.size();
        if (!continues || m_open != Open::Unknown)
            startRun(Open::Unknown, offset, why.describe());
        grow(bytes, PageJob::unknownShown);
        m_renderer.unknown(offset, bytes, why, continues);
    }

    // Ends the run still open; the events, and how many were left out.
    void finish() { closeRun(); }
    // Complete only after finish(): a job that ends in text would otherwise lack its last run.
    const QJsonArray &events() const { return m_events; }
    qint64 eventsLeftOut() const { return m_leftOut; }
    qint64 unknownBytes() const { return m_unknownBytes; }

private:
    enum class Open { None, Text, Unknown };

    // Has a side effect: a false answer counts one event as left out. Call it exactly once for an
    // event about to be listed; with 500 listed, the next call returns false and makes the count
    // 1.
    bool room()
    {
        if (m_events.size() < PageJob::eventsShown)
            return true;
        ++m_leftOut;
        return false;
    }
    void add(qint64 offset, const char *kind, const QString &words)
    {
        // The open run began before this command, so it is listed first; this keeps the list in
        // stream order. It also takes its place under the limit first.
        closeRun();
        if (room())
            m_events.append(QJsonObject{{u"offset"_s, offset}, {u"kind"_s, QLatin1String(kind)}, {u"words"_s, words}});
    }
    void startRun(Open kind, qint64 offset, const QString &why)
    {
        closeRun();
        m_open = kind;
        m_runOffset = offset;
        m_runLength = 0;
        m_runHead.resize(0);
        m_runWhy = why;
    }
    void grow(QByteArrayView bytes, qsizetype shown)
    {
        // The length counts the whole piece while the head stops at the limit. With 32 shown, a
        // head of 20 and a piece of 30 bytes, 12 are appended and the length becomes 50.
        m_runLength += bytes.size();
        if (m_runHead.size() < shown)
            m_runHead.append(bytes.first(qMin(bytes.size(), shown - m_runHead.size())));
    }
    void closeRun()
    {
        if (m_open == Open::None)
            return;
        const bool text = m_open == Open::Text;
        // Reset before the limit is checked, so a run that finds no room is counted as left out
        // once and not again at the next close.
        m_open = Open::None;
        if (!room())
            return;
        QByteArray words;
        if (text)
            WordsReportWriter::appendQuoted(words, m_runHead);
        else
            WordsReportWriter::appendHex(words, m_runHead);
        // The dots mark a cut head: a text run of 250 bytes shows its first 200, while its length
        // field still says 250.
        if (m_runLength > m_runHead.size())
            words.append(" ...");
        QJsonObject event{{u"offset"_s, m_runOffset},
                          {u"kind"_s, text ? QStringLiteral("text") : QStringLiteral("unknown")},
                          {u"length"_s, m_runLength},
                          {u"words"_s, QString::fromLatin1(words)}};
        if (!text)
            event.insert(QStringLiteral("why"), m_runWhy);
        m_events.append(event);
    }

    // References to build()'s locals, which are declared before the sink and so outlive it.
    SwitchBank &m_switches;
    PaperRenderer &m_renderer;
    QJsonArray m_events;
    qint64 m_leftOut = 0;
    qint64 m_unknownBytes = 0;
    Open m_open = Open::None;
    qint64 m_runOffset = 0;
    qint64 m_runLength = 0;
    QByteArray m_runHead;
    QString m_runWhy;
};

} // namespace

std::shared_ptr<const PageJob> PageJob::build(const FinishedJob &job, int printer)
{
    const JobSummary &summary = job.summary;
    auto page = std::make_shared<PageJob>();
    page->number = summary.job;
    page->raw = job.kept;

    // The job again, as the printer took it: its switches as they were at
    // the start, the same decoder and the same renderer as --paper.
    SwitchBank switches = job.startSwitches;
    PaperPicture picture;
    PaperRenderer renderer(picture);
    renderer.begin(switches);
    // The picture needs its width before any event is drawn, and the renderer's setup supplies it
    // once begin() has seen the switches.
    picture.begin(renderer.setup().widthDots);
    PageSink sink(switches, renderer);
    ProtocolDecoder decoder(sink);
    // The kept bytes may be only the start of a larger job, so the events, unknown count and paper
    // describe that start alone.
    decoder.feed(job.kept);
    decoder.finish();
    sink.finish();
    renderer.finish();
    PaperPicture::Outcome drawn = picture.finish();
    page->png = drawn.png;

    // For printer 0 and job 3 this is "/printers/0/jobs/3/", to which "raw" or "paper.png" is
    // added.
    const QString link = QStringLiteral("/printers/%1/jobs/%2/").arg(printer).arg(summary.job);
    QStringList notes = PaperPrinter::notes(renderer);
    if (drawn.rowsLeftOut > 0)
        notes.append(QStringLiteral("the page shows the first %1 dot rows; %2 more are not drawn")
                         .arg(drawn.rowsDrawn)
                         .arg(drawn.rowsLeftOut));
    if (drawn.error)
        notes.append(drawn.error.toString());
    QJsonObject paper{{u"widthMm"_s, renderer.setup().paperMm},
                      {u"widthDots"_s, renderer.setup().widthDots},
                      {u"rows"_s, renderer.rowsPrinted()},
                      {u"rowsDrawn"_s, drawn.rowsDrawn},
                      {u"notes"_s, QJsonArray::fromStringList(notes)}};
    // With no picture the key is absent, so the page gets no link to an empty file.
    if (!page->png.isEmpty())
        paper.insert(QStringLiteral("url"), link + QStringLiteral("paper.png"));

    // The switches come from the summary and not from the replay, which would miss changes made
    // after the kept bytes end.
    const QJsonObject object{
        {u"job"_s, summary.job},
        {u"source"_s, summary.source},
        {u"bytes"_s, summary.bytes},
        {u"sha256"_s, QString::fromLatin1(summary.sha256)},
        {u"ending"_s, summary.ending.name()},
        {u"endingWords"_s, summary.ending.describe()},
        {u"abnormal"_s, summary.ending.isAbnormal()},
        {u"unread"_s, summary.ending.unread},
        {u"faults"_s, QJsonArray::fromStringList(summary.faults)},
        {u"ended"_s, QDateTime::fromMSecsSinceEpoch(job.endedMs, Qt::UTC).toString(Qt::ISODateWithMs)},
        {u"kept"_s, qint64(job.kept.size())},
        {u"raw"_s, link + QStringLiteral("raw")},
        {u"events"_s, sink.events()},
        {u"eventsLeftOut"_s, sink.eventsLeftOut()},
        {u"unknownBytes"_s, sink.unknownBytes()},
        {u"paper"_s, paper},
        {u"switches"_s, switchesObject(summary.stored, summary.working)},
    };
    page->json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return page;
}

QJsonObject PageJob::switchesObject(const SwitchBank::Words &stored, const SwitchBank::Words &working)
{
    // Read from the stored words alone: a working change that was never written shows in the hex
    // lists but not among the settings.
    QJsonArray settings;
    for (const StoredSettings::Reading &reading : StoredSettings::read(stored))
        settings.append(QJsonObject{{u"caption"_s, reading.caption}, {u"entry"_s, reading.entry}});
    return {{u"stored"_s, wordList(stored)}, {u"working"_s, wordList(working)}, {u"settings"_s, settings}};
}
