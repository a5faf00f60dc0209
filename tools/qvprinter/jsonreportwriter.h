#pragma once

#include "reportwriter.h"

// The report as one JSON object a line:
//   {"job": 1, "bytes": 22, "sha256": "8f3a...", "unread": 0, "quiet_ms": 0, "source": "tcp 127.0.0.1:40112",
//    "ending": "sender-closed", "faults": [], "events": [{"offset": 0, "event": "set",
//    "switch": "2", "mask": "0400"}, ...], "working": [...], "stored": [...],
//    "settings": {"Paper Width": "58mm", ...}, "unknown": [{"offset": 30, "hex": "ff 00"}]}
// A printer of a shop names itself after "job": "printer": "tcp-20000",
// "port": 20000 (the port for TCP printers only).
// Text is a JSON string with one character per byte, the character's code
// being the byte's value (bytes 7F to FF as \u007f to \u00ff).
class JsonReportWriter : public ReportWriter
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

    // `bytes` as the inside of a JSON string, one character per byte.
    static void appendEscaped(QByteArray &to, QByteArrayView bytes);

protected:
    void closeRuns() override;
    QByteArray head(const JobSummary &summary) const override;
    QByteArray middle(const JobSummary &summary) const override;
    QByteArray tail(const JobSummary &summary) const override;

private:
    // Opens the next event object: `{"offset": N, "event": "NAME"`.
    void beginEvent(qint64 offset, QByteArrayView name);
    void closeOpenText();
    void closeOpenUnknown();

    qint64 m_eventCount = 0;
    qint64 m_unknownCount = 0;
    bool m_textOpen = false;
    bool m_unknownOpen = false;
    QByteArray m_scratch;
};
