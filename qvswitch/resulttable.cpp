/*
 * Renders the outcomes of a run to many printers, either as an aligned table closed by a count
 * line or as one JSON object a line. The two lists run in parallel: outcomes[i] belongs to
 * targets[i], and `outcomes` must be at least as long as `targets`. The count line comes from
 * summary(), which can also be used alone.
 */
#include "resulttable.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace ResultTable {
namespace {

using State = FleetDelivery::State;

// A target that was not started shows its error here like a failed one; in the table's output only
// the count line tells the two apart.
QString resultText(const FleetDelivery::Outcome &outcome)
{
    return outcome.state == State::Delivered ? QStringLiteral("delivered") : outcome.error.toString();
}

// 1013 ms gives "1.01" with two decimals and "1.013" with three. QString::number() ignores the
// locale, so the decimal point is also valid in JSON.
QString seconds(qint64 ms, int decimals)
{
    return QString::number(double(ms) / 1000.0, 'f', decimals);
}

// A JSON string literal, quotes and escapes included.
QString jsonString(const QString &text)
{
    // The text is wrapped in an array of one element to get Qt's escaping, then the outer brackets
    // are cut off: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString table(const QList<FleetDelivery::Target> &targets, const QList<FleetDelivery::Outcome> &outcomes)
{
    const QString targetHeader = QStringLiteral("TARGET");
    // The widths must be known before the first row is built, hence a separate pass. They start at
    // the headers' own lengths, so short values cannot push a header out of its column.
    qsizetype targetWidth = targetHeader.size();
    qsizetype bytesWidth = 5; // "BYTES"
    for (qsizetype i = 0; i < targets.size(); ++i) {
        targetWidth = std::max(targetWidth, targets[i].name.size());
        bytesWidth = std::max(bytesWidth, QString::number(outcomes[i].bytes).size());
    }
    const auto row = [&](const QString &target, const QString &bytes, const QString &secs, const QString &result) {
        return target.leftJustified(targetWidth) + QStringLiteral("  ") + bytes.rightJustified(bytesWidth)
               + QStringLiteral("  ") + secs.rightJustified(7) + QStringLiteral("  ") + result + QLatin1Char('\n');
    };
    QString text = row(targetHeader, QStringLiteral("BYTES"), QStringLiteral("SECONDS"), QStringLiteral("RESULT"));
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const FleetDelivery::Outcome &outcome = outcomes[i];
        text += row(targets[i].name, QString::number(outcome.bytes), seconds(outcome.elapsedMs, 2),
                    resultText(outcome));
    }
    return text + summary(outcomes) + QLatin1Char('\n');
}

QString jsonLines(const QList<FleetDelivery::Target> &targets, const QList<FleetDelivery::Outcome> &outcomes)
{
    QString text;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const FleetDelivery::Outcome &outcome = outcomes[i];
        QString result = QStringLiteral("failed");
        if (outcome.state == State::Delivered)
            result = QStringLiteral("delivered");
        else if (outcome.state == State::NotStarted)
            result = QStringLiteral("not started");
        // All six values go into one arg() call, which replaces the markers in a single pass. With
        // chained calls, a "%2" inside a target's name would be taken for a marker.
        text += QStringLiteral("{\"target\":%1,\"result\":%2,\"error\":%3,\"description\":%4,\"bytes\":%5,"
                               "\"seconds\":%6}\n")
                    .arg(jsonString(targets[i].name), jsonString(result), QString::number(outcome.error.number()),
                         jsonString(outcome.error.description()), QString::number(outcome.bytes),
                         seconds(outcome.elapsedMs, 3));
    }
    return text;
}

QString summary(const QList<FleetDelivery::Outcome> &outcomes)
{
    qsizetype delivered = 0;
    qsizetype failed = 0;
    qsizetype notStarted = 0;
    for (const FleetDelivery::Outcome &outcome : outcomes) {
        if (outcome.state == State::Delivered)
            ++delivered;
        else if (outcome.state == State::NotStarted)
            ++notStarted;
        else
            ++failed;
    }
    // The total includes targets not started: 15 delivered, 2 failed and 3 not started read "15 of
    // 20 delivered, 2 failed, 3 not started".
    QString text = QStringLiteral("%1 of %2 delivered, %3 failed")
                       .arg(QString::number(delivered), QString::number(outcomes.size()), QString::number(failed));
    if (notStarted > 0)
        text += QStringLiteral(", %1 not started").arg(notStarted);
    return text;
}

} // namespace ResultTable
