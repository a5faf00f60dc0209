#pragma once

#include "faultplan.h"
#include "orvoerror.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

class QSocketNotifier;
class VirtualPrinter;
struct JobEnding;

// Jobs over raw TCP, as a printer's port 9100 takes them: one job per
// connection, ended by the sender's close. Connections are served one at a
// time; a client that connects meanwhile waits its turn, unread, so its
// bytes wait in the system's buffers and not in this program's memory. Each
// connection is named by the address it came from when it was accepted, so
// a client that has gone before its turn is still named. A connection is
// read straight from its descriptor, so that a reset by the sender is told
// apart from an orderly close. A connection that sends nothing for the idle
// deadline is cut off and reported, so a silent client cannot hold the
// printer for ever.
//
// A fault plan makes it misbehave on purpose: accept late or never, read
// slowly, stop reading, end its own sending side, or reset or close the
// connection part way through a job.
class TcpJobSource : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 9100;  // 0: a free port from 16384 to 32767
        int idleMs = 10000;
        bool once = false;
        FaultPlan faults;
    };

    // Where an automatic port is picked: ports a signed 16-bit port
    // setting can hold, below the kernel's own automatic range.
    static constexpr quint16 automaticPortFirst = 16384;
    static constexpr quint16 automaticPortLast = 32767;

    TcpJobSource(VirtualPrinter &printer, const Settings &settings, QObject *parent = nullptr);
    // Closes the listening socket and every connection, waiting or not.
    ~TcpJobSource() override;

    [[nodiscard]] OrvoError listen();
    // "127.0.0.1:9100", with the port actually bound.
    QString listeningAddress() const { return m_listening; }
    // The port actually bound, once listening.
    quint16 port() const { return m_listeningPort; }
    // Ends the job being read as interrupted and stops listening.
    void stop();

signals:
    // No more jobs will come: after the first with `once`, after stop(), or
    // when reports can no longer be written.
    void finished();

private:
    struct Connection {
        int fd = -1;
        QString source;  // "tcp 127.0.0.1:40112"
    };
    // How the current connection is read.
    enum class Reading {
        AsItComes,  // whenever the socket has bytes
        Paced,      // a slice at a time, at the fault plan's rate
        Held,       // not at all; only the sender's end or reset is watched for
    };

    [[nodiscard]] OrvoError listenOn(quint16 port);
    // Whether the listening socket is watched for connections now.
    void watchForConnections();
    // Takes every connection the system has ready, up to the waiting limit.
    void acceptWaiting();
    void takeNextConnection();
    // Reads what has arrived, at most `most` bytes and never past the fault
    // plan's cut, and feeds it to the printer; ends the job at the sender's
    // close, a reset, a failure, the job size limit or the cut.
    void readSome(qint64 most);
    void readPaced();
    // What the printer does when it has read up to the fault plan's cut.
    void cut();
    void hold();
    // Held: a look at the connection, reading nothing, for its end.
    void watchHeld();
    void senderEnded();
    void endJob(const JobEnding &ending);
    // Closes the connection with a reset instead of an orderly end.
    void resetCurrent();
    void closeCurrent();

    VirtualPrinter &m_printer;
    Settings m_settings;
    int m_listenFd = -1;
    QString m_listening;
    quint16 m_listeningPort = 0;
    std::unique_ptr<QSocketNotifier> m_acceptable;
    std::deque<Connection> m_waiting;
    Connection m_current;
    // A child, let go of with deleteLater(): the job often ends inside its
    // own signal.
    QSocketNotifier *m_readable = nullptr;
    QTimer m_idle;
    QTimer m_acceptRetry;
    bool m_done = false;

    const FaultPlan &m_faults;
    Reading m_reading = Reading::AsItComes;
    qint64 m_read = 0;  // of the current job
    QTimer m_acceptDelay;
    bool m_acceptDue = false;  // the accept delay has passed
    bool m_noAcceptTold = false;
    QTimer m_pace;
    QElapsedTimer m_paceClock;
    qint64 m_paceLastNs = 0;
    double m_paceCredit = 0;  // bytes the rate allows now
    QTimer m_holdWatch;
};
