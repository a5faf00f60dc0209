#pragma once

#include "orvoerror.h"

#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
class VirtualPrinter;
struct JobEnding;

// One job from a file, or from standard input for "-", read in chunks as it
// streams, so a job can be larger than memory. It is read from the event
// loop, a chunk each time the file has bytes, so that the printers beside it
// (TCP ports, a pty) keep serving while it streams; a FIFO is opened without
// waiting for its writer, and the job ends when the last writer closes it.
class FileJobSource : public QObject
{
    Q_OBJECT

public:
    FileJobSource(VirtualPrinter &printer, QString path, QObject *parent = nullptr);
    ~FileJobSource() override;

    // Opens the file and begins its job. A file that cannot be opened, or a
    // folder, is an error and no job begins.
    [[nodiscard]] OrvoError open();
    // Ends the job read so far as stopped.
    void stop();

signals:
    // The job has been reported (or the report failed): after the end of
    // the file, a read failure (told on the messages, and counted as an
    // error), the job size limit, or stop().
    void finished();

private:
    void readSome();
    void finish(const JobEnding &ending, const OrvoError &failure = {});

    VirtualPrinter &m_printer;
    QString m_path;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_readable;
    bool m_done = false;
};
