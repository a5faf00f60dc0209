#pragma once

#include <QByteArray>
#include <QString>

#include <thread>

// A pty pair as a serial line: the program under test writes into the
// slave's path, the test reads the master.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    const QString &path() const { return m_path; }
    int slave() const { return m_slave; }
    // The printer's end: what the program wrote waits here until read.
    int master() const { return m_master; }

    // Reads the master in a thread until `expected` bytes came or the
    // deadline passed, starting after `delayMs`.
    void startReading(qsizetype expected, int deadlineMs = 20000, int delayMs = 0);
    // What the reader got; waits for it to finish.
    QByteArray received();
    // Closes the master now, as a line that hangs up: the slave's
    // descriptors fail from then on.
    void hangUp();

private:
    void stopReading();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    std::thread m_reader;
    QByteArray m_received;
};

