#pragma once

#include "reportwriter.h"

// The report for people: the job's source and end, each event on a line with
// its offset, the unknown bytes with why they could not be placed, both
// copies of the switches and the stored settings. Long text and long runs of
// unknown bytes show their beginning and their length.
class WordsReportWriter : public ReportWriter
{
public:
    void begin() override;

    void printerCommand(qint64 offset, qint32 code) override;
    void selfTest(qint64 offset) override;
    void switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask) override;
    void writeSwitches(qint64 offset) override;
    void escA(qint64 offset, unsigned char parameter) override;
    void text(qint64 offset, QByteArrayView bytes, bool continues) override;
    void unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues) override;

    // Text in double quotes, with C escapes for CR, LF, the quote and the
    // backslash, and \xHH for bytes outside printable ASCII.
    static void appendQuoted(QByteArray &to, QByteArrayView bytes);
    // Bytes in hex, a space between them: "1b 40".
    static void appendHex(QByteArray &to, QByteArrayView bytes);

    // Bytes shown of a text, and of a run of unknown bytes.
    static constexpr qsizetype textShown = 60;
    static constexpr qsizetype unknownShown = 24;

protected:
    void closeRuns() override;
    QByteArray head(const JobSummary &summary) const override;
    QByteArray middle(const JobSummary &summary) const override;
    QByteArray tail(const JobSummary &summary) const override;

private:
    // A run still growing: its start, length, first bytes and reason.
    struct Run {
        bool open = false;
        qint64 offset = 0;
        qint64 length = 0;
        QByteArray head;
        Malformation why;

        // Keeps the head's memory: runs come by the million in random jobs.
        void start(qint64 at, const Malformation &reason)
        {
            open = true;
            offset = at;
            length = 0;
            head.resize(0);
            why = reason;
        }
    };

    void event(qint64 offset, QByteArrayView line);
    void closeText();
    void closeUnknown();

    qint64 m_eventCount = 0;
    qint64 m_unknownRuns = 0;
    qint64 m_unknownBytes = 0;
    Run m_text;
    Run m_stray;
    QByteArray m_scratch;
};
