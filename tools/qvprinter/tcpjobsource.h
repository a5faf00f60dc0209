#pragma once

#include "orvoerror.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;
class VirtualPrinter;
struct JobEnding;

// Jobs over raw TCP, as a printer's port 9100 takes them: one job per
// connection, ended by the sender's close. Connections are served one at a
// time; a client that connects meanwhile waits its turn in the listen
// queue. A connection that sends nothing for the idle deadline is cut off
// and reported, so a silent client cannot hold the printer for ever.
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
    ~TcpJobSource() override;

    [[nodiscard]] OrvoError listen();
    // "127.0.0.1:9100", with the port actually bound.
    QString listeningAddress() const;
    // Ends the job being read as interrupted and stops listening.
    void stop();

signals:
    // No more jobs will come: after the first with `once`, after stop(), or
    // when reports can no longer be written.
    void finished();

private:
    void takeNextConnection();
    // Feeds what has arrived to the printer; false when there is no job
    // any more (none was open, or it reached the size limit and ended).
    bool readAvailable();
    void endJob(const JobEnding &ending);

    VirtualPrinter &m_printer;
    Settings m_settings;
    QTcpServer m_server;
    QTcpSocket *m_current = nullptr;
    QTimer m_idle;
    bool m_done = false;
};
