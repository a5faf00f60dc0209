#pragma once

#include "protocoldecoder.h"
#include "switchbank.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <utility>

// Writes down what the decoder reports, one line an item, in its own simple
// notation (not the program's reports), and checks that the items tile the
// job: each starts where the one before ended.
//   "0 set 2 0400", "11 write", "22 OC_FULL_CUT", "25 self-test", "29 ESC a 0a",
//   "32 text ab\n" (the bytes as they are), "34 unknown 1b 64 / broken mask-digit 63"
class Recorder : public DecoderSink
{
public:
    QStringList items;
    qint64 end = 0;
    QString tilingProblem;

    void printerCommand(qint64 offset, qint32 code) override;
    void selfTest(qint64 offset) override;
    void switchCommand(qint64 offset, SettingsCatalogue::SwitchOp op, int switchNumber, quint16 mask) override;
    void writeSwitches(qint64 offset) override;
    void escA(qint64 offset, unsigned char parameter) override;
    void text(qint64 offset, QByteArrayView bytes, bool continues) override;
    void unknown(qint64 offset, QByteArrayView bytes, const Malformation &why, bool continues) override;

private:
    void add(qint64 offset, qint64 length, const QString &item);
    bool m_lastText = false;
    bool m_lastStray = false;
};

// Decodes `job` in the pieces given by `cuts` (offsets where a new piece starts).
Recorder decodeInPieces(const QByteArray &job, const QList<qsizetype> &cuts = {});

// The Store Settings job for settings named by caption and entry text, as
// the utility composes it in-process.
QByteArray storeJob(const QList<std::pair<QString, QString>> &changes);

// Deterministic pseudo-random bytes.
QByteArray randomBytes(qsizetype size, quint32 seed);

// The JSON report that the virtual printer writes for `job`, starting from
// `stored`, as parsed by Qt's JSON reader.
QJsonObject jsonReport(const QByteArray &job, const SwitchBank::Words &stored = {});

// Whether a JSON report's events and unknown bytes tile its job: every byte
// from 0 to "bytes" in exactly one of them.
::testing::AssertionResult reportTilesJob(const QJsonObject &report);

// The report's "settings" value for one caption.
QString reportedSetting(const QJsonObject &report, const QString &caption);
