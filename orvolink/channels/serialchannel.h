#pragma once

#include "outputchannel.h"
#include "serialcomponent.h"

#include <QEventLoop>

#include <functional>
#include <memory>

// Direct Serial: line settings, port, open, then one Output per byte, each
// after the can-send flag allows it, then close. The flag starts true when
// the control is made and lives as long as it: only the component's
// events change it. The whole job is written within start().
class SerialChannel : public OutputChannel
{
    Q_OBJECT

public:
    struct Options {
        // The can-send wait ends with Device timeout when the flag stays
        // false and no byte leaves the port for this long.
        int canSendStallMs = 10000;
    };

    explicit SerialChannel(std::unique_ptr<SerialComponent> commOutput, Options options, QObject *parent = nullptr);
    explicit SerialChannel(std::unique_ptr<SerialComponent> commOutput, QObject *parent = nullptr)
        : SerialChannel(std::move(commOutput), Options(), parent) {}
    ~SerialChannel() override;

    void start(const OrvoComm &control) override;
    void cancel() override;
    bool isDelivering() const override { return m_delivering; }

    bool canSend() const { return m_canSend; }
    // The line settings text for the control's current settings: "9600,N,8,1".
    static QString settingsText(const OrvoComm &control);

private:
    OrvoError deliver(const OrvoComm &control);
    OrvoError waitForCanSend();
    void CommOutput_OnComm();

    std::unique_ptr<SerialComponent> m_commOutput;
    Options m_options;
    bool m_canSend = true;
    bool m_delivering = false;
    bool m_cancelled = false;
    qint64 m_total = 0;
    QEventLoop *m_wait = nullptr;
};
