#pragma once

#include "orvoerror.h"

#include <QByteArray>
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
class TcpJobSource : public QObject
{
    Q_OBJECT

public:
    struct Settings {
        QHostAddress address = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 9100;  // 0: any free port
        int idleMs = 10000;
        bool once = false;
    };

    TcpJobSource(VirtualPrinter &printer, const Settings &settings, QObject *parent = nullptr);
    // Closes the listening socket and every connection, waiting or not.
    ~TcpJobSource() override;

    [[nodiscard]] OrvoError listen();
    // "127.0.0.1:9100", with the port actually bound.
    QString listeningAddress() const { return m_listening; }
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

    // Takes every connection the system has ready, up to the waiting limit.
    void acceptWaiting();
    void takeNextConnection();
    // Reads what has arrived and feeds it to the printer; ends the job at
    // the sender's close, a reset, a failure or the job size limit.
    void readSome();
    void endJob(const JobEnding &ending);
    void closeCurrent();

    VirtualPrinter &m_printer;
    Settings m_settings;
    int m_listenFd = -1;
    QString m_listening;
    std::unique_ptr<QSocketNotifier> m_acceptable;
    std::deque<Connection> m_waiting;
    Connection m_current;
    // A child, let go of with deleteLater(): the job often ends inside its
    // own signal.
    QSocketNotifier *m_readable = nullptr;
    QByteArray m_buffer;
    QTimer m_idle;
    QTimer m_acceptRetry;
    bool m_done = false;
};
