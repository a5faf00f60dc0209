#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

// Ctrl-C (SIGINT) as an event of the thread's event loop. The signal
// handler only writes one byte to a socket pair; the loop reads it and
// emits interrupted(), so the program stops what it does at a safe point and
// never in the middle of a write. While a watch exists, SIGINT does not end
// the program; the previous handling comes back when it goes. One watch at
// a time.
class InterruptWatch : public QObject
{
    Q_OBJECT

public:
    explicit InterruptWatch(QObject *parent = nullptr);
    ~InterruptWatch() override;

    // False when the system refused the socket pair or the handler: Ctrl-C
    // then ends the program as usual.
    bool isWatching() const { return m_watching; }

signals:
    void interrupted();

private:
    void onReadable();

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_watching = false;
};
