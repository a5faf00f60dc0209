#pragma once

#include "outputchannel.h"
#include "serialcomponent.h"

#include <QByteArray>
#include <QTimer>

#include <memory>

// Direct Serial: line settings, port, open, then one Output per byte, each
// after the can-send flag allows it, then close once every byte has left the
// port. The flag starts true when the control is made and lives as long as
// it: only the component's events change it.
//
// start() sets up and opens the port and writes while the flag allows; the
// rest runs in the component's events (the flag turning true again, the
// port's close), with no wait of its own. OrvoComm_Print waits for it.
class SerialChannel : public OutputChannel
{
    Q_OBJECT

public:
    // The longest job the channel writes: its byte position is a signed
    // 16-bit count.
    static constexpr qsizetype kMostBytes = 32767;

    struct Options {
        // The job ends with Device timeout when the flag stays false and no
        // byte leaves the port for this long.
        int canSendStallMs = 10000;
    };

    explicit SerialChannel(std::unique_ptr<SerialComponent> commOutput, Options options, QObject *parent = nullptr);
    explicit SerialChannel(std::unique_ptr<SerialComponent> commOutput, QObject *parent = nullptr)
        : SerialChannel(std::move(commOutput), Options(), parent) {}
    ~SerialChannel() override;

    void start(const DeliveryOrder &order) override;
    void cancel() override;
    bool isDelivering() const override { return m_stage != Stage::Idle; }

    bool canSend() const { return m_canSend; }
    // The line settings text for an order's settings: "9600,N,8,1".
    static QString settingsText(const DeliveryOrder &order);

private:
    enum class Stage { Idle, Writing, Closing };

    OrvoError open(const DeliveryOrder &order);
    // Writes while the flag allows; closes once every byte is queued.
    void writeSome();
    void scheduleWrite();
    void finish(const OrvoError &error);
    void CommOutput_OnComm();

    std::unique_ptr<SerialComponent> m_commOutput;
    Options m_options;
    bool m_canSend = true;
    Stage m_stage = Stage::Idle;
    QByteArray m_job;
    qsizetype m_next = 0;
    bool m_writing = false;
    bool m_writeScheduled = false;
    QTimer m_canSendStall;
};
