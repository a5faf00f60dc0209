#pragma once

#include "reportwriter.h"
#include "switchbank.h"

#include <QByteArray>
#include <QJsonObject>

#include <memory>

// What the printer's thread hands over to the live page when a job ends:
// the report's summary, the switches the job started with and the job's
// first bytes. The page decodes and draws the job from these on a thread of
// its own, so the printer never waits for it.
struct FinishedJob {
    JobSummary summary;
    SwitchBank startSwitches;
    // The job's bytes, up to PageJob::keptBytes; the rest was not kept.
    QByteArray kept;
    // Milliseconds since the epoch when the job ended.
    qint64 endedMs = 0;
};

// A job as the page shows it, made once and then only read: its object for
// the page (JSON), its paper as a PNG picture and the bytes kept.
struct PageJob {
    // Bytes of a job kept for the page: its download, its paper, its decoded
    // commands. A larger job shows its first bytes and says so.
    static constexpr qsizetype keptBytes = 1024 * 1024;
    // Decoded commands listed for a job; the rest are counted.
    static constexpr int eventsShown = 500;
    // Text and unknown bytes shown of one run.
    static constexpr qsizetype textShown = 200;
    static constexpr qsizetype unknownShown = 32;

    int number = 0;
    QByteArray json;
    QByteArray png;  // empty: nothing printed
    QByteArray raw;

    qint64 memory() const { return json.size() + png.size() + raw.size(); }

    // Decodes and draws `job` as the printer did (the same decoder, the same
    // renderer, the same switches at the start). `printer` is the index of
    // the printer's section, for the job's links.
    static std::shared_ptr<const PageJob> build(const FinishedJob &job, int printer);

    // The switches as the page shows them: both copies in hex, and the entry
    // the stored copy selects for every setting.
    static QJsonObject switchesObject(const SwitchBank::Words &stored, const SwitchBank::Words &working);
};
