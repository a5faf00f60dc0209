#pragma once

// A transport takes a DeliveryOrder; it never sees the control it serves.
#ifdef ORVOLINK_TRANSPORT
#error "orvocomm.h in a transport: a channel is given a DeliveryOrder, not the control"
#endif

#include "delivery.h"
#include "enumerations.h"
#include "orvoerror.h"
#include "outputchannel.h"
#include "panelmodel.h"
#include "printjobbuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MessageSink;
class PrinterSource;
class PropertyBag;
class SettingsStore;

// What a control instance gets from its host and its library: where printer
// names come from, the channel of each protocol, and where its messages go.
// A piece left empty means: no printers, no channels (printing says the
// channel is not available), messages on standard error, no settings store.
struct OrvoCommServices {
    std::shared_ptr<PrinterSource> printers;
    ChannelFactory channels;
    std::shared_ptr<MessageSink> messages;
    // Where SaveSettings and LoadSettings keep the settings; without one
    // they are not available. (Defaulted, so that hosts that list only the
    // first pieces need not name it.)
    std::shared_ptr<SettingsStore> settings = {};
};

// The printer link control: its connection settings, its print job buffer (a
// PrintJobBuffer) and the dispatch of that buffer to the printer. Toolkit-free;
// the connection panel widget is a view of panel(), which a PanelModel keeps,
// and calls the handlers below. Hosts use this one class; the pieces are its own.
//
// Every member that can fail returns the error instead of raising it; a
// failing let or get changes nothing.
//
// The connection settings are Qt properties too, each with its change signal
// (emitted once the change that caused it is complete), so QObject::property()
// and setProperty() reach them by name. A meta-object write cannot return an
// error: one that fails changes nothing; letProperty() tells why.
class OrvoComm : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint32 Protocol READ Protocol WRITE setProtocol NOTIFY ProtocolChanged)
    Q_PROPERTY(bool ShowDirectParallel READ ShowDirectParallel WRITE setShowDirectParallel
                   NOTIFY ShowDirectParallelChanged)
    Q_PROPERTY(bool ShowDirectSerial READ ShowDirectSerial WRITE setShowDirectSerial
                   NOTIFY ShowDirectSerialChanged)
    Q_PROPERTY(bool ShowSpooler READ ShowSpooler WRITE setShowSpooler NOTIFY ShowSpoolerChanged)
    Q_PROPERTY(bool ShowTCPIP READ ShowTCPIP WRITE setShowTCPIP NOTIFY ShowTCPIPChanged)
    Q_PROPERTY(bool ShowFileOutput READ ShowFileOutput WRITE setShowFileOutput
                   NOTIFY ShowFileOutputChanged)
    Q_PROPERTY(QString PrinterIP READ PrinterIP WRITE setPrinterIP NOTIFY PrinterIPChanged)
    // The port fields hold text: the value, or an invalid QVariant while the
    // text is not a 16-bit number.
    Q_PROPERTY(QVariant TCPPort READ metaTCPPort WRITE metaSetTCPPort NOTIFY TCPPortChanged)
    Q_PROPERTY(qint16 ParallelPortNum READ ParallelPortNum WRITE setParallelPortNum
                   NOTIFY ParallelPortNumChanged)
    Q_PROPERTY(qint32 BaudRate READ BaudRate WRITE metaSetBaudRate NOTIFY BaudRateChanged)
    Q_PROPERTY(QVariant SerialPortNum READ metaSerialPortNum WRITE metaSetSerialPortNum
                   NOTIFY SerialPortNumChanged)
    Q_PROPERTY(qint32 DataBits READ DataBits WRITE metaSetDataBits NOTIFY DataBitsChanged)
    Q_PROPERTY(qint32 Parity READ Parity WRITE metaSetParity NOTIFY ParityChanged)
    Q_PROPERTY(QString OutputFile READ OutputFile WRITE setOutputFile NOTIFY OutputFileChanged)
    Q_PROPERTY(QString SpoolPrinter READ SpoolPrinter WRITE setSpoolPrinter NOTIFY SpoolPrinterChanged)
    Q_PROPERTY(qint32 VisualAppearance READ VisualAppearance WRITE metaSetVisualAppearance
                   NOTIFY VisualAppearanceChanged)

public:
    explicit OrvoComm(OrvoCommServices services = {}, QObject *parent = nullptr);
    // A control with these printers and no channels: for panel and job work.
    explicit OrvoComm(std::shared_ptr<PrinterSource> printers, QObject *parent = nullptr);
    // A control with its own services and, instead of the defaults,
    // `settingsOf`'s connection settings and panel as they stand: what the
    // lets that gave `settingsOf` its settings would give this one, for a
    // fraction of their cost (a fleet restores its saved window once, not on
    // every target's control). The printer list comes as `settingsOf` has
    // it; this control's printer source fills it when it is still to be
    // fetched. Nothing of `settingsOf`'s job or delivery comes with it.
    OrvoComm(const OrvoComm &settingsOf, OrvoCommServices services, QObject *parent = nullptr);
    ~OrvoComm() override;

    // Gives a new instance its defaults through the lets, in their fixed order.
    void InitProperties();

    // --- Persistence ------------------------------------------------------
    // The container's hooks over the host's saved window. Each entry goes
    // through its property's let in a fixed order; a failing read,
    // conversion, get or let ends the hook at that entry with the error, and
    // the entries before it stay applied (or written).
    [[nodiscard]] OrvoError ReadProperties(const PropertyBag &bag);
    [[nodiscard]] OrvoError WriteProperties(PropertyBag &bag) const;

    // The per-user settings store, section `sname`. A save gets every value
    // first and writes all of them or, on any failure, nothing. A load
    // applies key by key, each default taken from the setting as it stands,
    // and stops at the first failing key with the keys before it applied.
    [[nodiscard]] OrvoError SaveSettings(const QString &sname) const;
    [[nodiscard]] OrvoError LoadSettings(const QString &sname);

    // --- Connection settings ---------------------------------------------
    qint32 Protocol() const { return m_protocol; }
    void setProtocol(qint32 code);

    bool ShowDirectParallel() const { return m_offered.directParallel; }
    bool ShowDirectSerial() const { return m_offered.directSerial; }
    bool ShowSpooler() const { return m_offered.spooler; }
    bool ShowTCPIP() const { return m_offered.tcpip; }
    bool ShowFileOutput() const { return m_offered.fileOutput; }
    void setShowDirectParallel(bool show);
    void setShowDirectSerial(bool show);
    void setShowSpooler(bool show);
    void setShowTCPIP(bool show);
    void setShowFileOutput(bool show);

    QString PrinterIP() const { return m_panelModel.state().printerIpText; }
    void setPrinterIP(const QString &address);

    Result<qint16> TCPPort() const;
    void setTCPPort(qint16 port);

    qint16 ParallelPortNum() const;
    void setParallelPortNum(qint16 port);

    qint32 BaudRate() const { return m_panelModel.state().baudIndex; }
    qint32 DataBits() const { return m_panelModel.state().dataBitsIndex; }
    qint32 Parity() const { return m_panelModel.state().parityIndex; }
    [[nodiscard]] OrvoError setBaudRate(qint32 position);
    [[nodiscard]] OrvoError setDataBits(qint32 position);
    [[nodiscard]] OrvoError setParity(qint32 position);

    Result<qint16> SerialPortNum() const;
    void setSerialPortNum(qint16 port);

    QString OutputFile() const { return m_panelModel.state().outFileText; }
    void setOutputFile(const QString &path);

    QString SpoolPrinter() const;
    // Selects the printer entry whose text equals `name` exactly; a name that
    // matches no entry leaves no entry selected, and is kept as
    // unmatchedSpoolPrinter() so that the spooler channel can say which
    // printer it could not open.
    void setSpoolPrinter(const QString &name);
    // The name last given to setSpoolPrinter when it matched no entry; empty
    // once an entry is selected or the list is refilled.
    const QString &unmatchedSpoolPrinter() const { return m_panelModel.unmatchedSpoolPrinter(); }

    // The surface is flat (0) or three-dimensional (1): any other value
    // reads back as 1.
    qint32 VisualAppearance() const { return m_panelModel.state().appearance; }
    [[nodiscard]] OrvoError setVisualAppearance(qint32 appearance);

    // The same properties by name, with values converted as an automation
    // host passes them: wrong types and out-of-range values give their error
    // and change nothing. Unknown names are an invalid property value.
    Result<QVariant> getProperty(const QString &name) const;
    [[nodiscard]] OrvoError letProperty(const QString &name, const QVariant &value);
    // The properties' names, in the meta-object's order.
    static QStringList propertyNames();

    // --- Print job --------------------------------------------------------
    void OrvoComm_InitialisePrintJob();
    void OrvoComm_Output(QByteArrayView printdata);
    // OrvoComm_Output of a text the caller holds in a QByteArray: an empty
    // job shares the caller's bytes instead of copying them, so a large data
    // file is in memory once. The caller's text never changes.
    void outputShared(const QByteArray &printdata);
    // As outputShared, for bytes that may lie outside any array (a file the
    // process maps, QByteArray::fromRawData): an empty job takes them as they
    // are. The caller guarantees they stay valid and unchanged for as long
    // as the control and its deliveries live.
    void outputLasting(const QByteArray &printdata);
    void OrvoComm_Command(qint32 cmnd);
    // Builds the test page in the buffer, then prints it.
    [[nodiscard]] OrvoError OrvoComm_PrintTestPage();
    // The building half alone, through the same public steps: for showing
    // the page without sending it.
    void buildTestPage();
    // Delivers the job over the current protocol. Serial, parallel, spooler
    // and file deliveries have ended when this returns (it waits for them,
    // events dispatched); a TCP/IP delivery has only started, and goes on
    // in events. Returns the delivery's error when it has ended, unless the
    // control told the user of it by a message ("Open Printer Error!"); a
    // print that starts no delivery (an unknown protocol code, no channel)
    // returns why. Either way deliveryResult() holds the outcome, and every
    // delivery that starts ends with one deliveryEnded().
    // A second print while an earlier delivery is under way (also one made
    // in the events of this print's wait) waits for it to end first.
    [[nodiscard]] OrvoError OrvoComm_Print();

    // The print job buffer as it stands.
    const QByteArray &printJob() const { return m_jobBuffer.bytes(); }
    // The bytes that the delivery under way sends when its channel takes
    // them: the print job buffer as it stands (a TCP/IP job still takes
    // bytes appended after OrvoComm_Print until its connection is up), or,
    // once OrvoComm_InitialisePrintJob began the next job before that, the
    // job's own copy of the bytes it had then.
    QByteArray jobToDeliver() const { return m_jobBuffer.toDeliver(); }

    // --- Delivery ----------------------------------------------------------
    // How the last print ended. `message` is the control's message that told
    // the user of the failure ("TCP/IP Error!"), empty when none did.
    using DeliveryResult = Delivery::Outcome;
    bool isDelivering() const { return m_delivery.isDelivering(); }
    // How many prints (OrvoComm_Print, the test page's among them) this
    // control has had; each print's number is this count when it began.
    quint64 printCount() const { return m_delivery.printCount(); }
    // The outcome of the last print: no error before the first print and
    // while a delivery is under way.
    const DeliveryResult &deliveryResult() const { return m_delivery.result(); }
    // OrvoComm_Print without its waits, for hosts that run an event loop of
    // their own (a many-printer run): starts the delivery of the job and
    // returns, with the error that refused it (no delivery starts then;
    // Device unavailable while one is under way).
    // The delivery ends with deliveryEnded(), inside this call or later in
    // events; deliveryResult() holds how.
    OrvoError startDelivery();
    // Stops the delivery under way; it ends with `reason` (a user interrupt
    // unless told otherwise), whatever the channel ends it with.
    void cancelDelivery(const OrvoError &reason = OrvoError::cancelled());
    // The stall deadline of the delivery under way: one whose printer
    // acknowledges no byte for `stallMs` while events run fails; once every
    // byte is acknowledged none runs. A TCP/IP delivery keeps it itself,
    // so its own error names the cause (10060: no connection, or no byte
    // acknowledged, within the deadline); the others are cancelled and end
    // with Device timeout. Armed anew by each call; ends with the delivery.
    void watchDelivery(int stallMs);
    // The one wait for a delivery, for hosts without an event loop of their
    // own and for prints that end before they return: dispatches events
    // until the delivery under way has ended, with the stall deadline above,
    // and returns how it ended. Returns the last print's error when nothing
    // is under way.
    [[nodiscard]] OrvoError waitForDeliveryEnd(int stallMs);
    // The same with the deadlines the delivery has (the channel's own,
    // within the control's last resort), for callers that set none.
    [[nodiscard]] OrvoError waitForDeliveryEnd();

    // The control's messages go here (replacing the one it was made with).
    void setMessageSink(std::shared_ptr<MessageSink> messages) { m_delivery.setMessageSink(std::move(messages)); }
    MessageSink &messageSink() const { return m_delivery.messageSink(); }

    // The settings a delivery started now would take, with the handle to
    // this control's job: what a channel is given.
    DeliveryOrder deliveryOrder() const;

    // --- Connection panel --------------------------------------------------
    const PanelState &panel() const { return m_panelModel.state(); }
    // The user's edits of fields, lists, options and the printer selection:
    // the settings held there simply take the new value.
    void editPanel(const std::function<void(PanelState &)> &edit);

    void ShowProtocolFrame();
    void RebuildProtocolList();
    // Marks the printer list to be filled from the spooler, with no entry
    // selected. The names are fetched when the list is first needed
    // (setSpoolPrinter, or a view showing the list calls
    // ensurePrinterList), never merely because the spooler is offered.
    void FillPrinterList();
    void ensurePrinterList();
    // Why the spooler could not give the printer list when it was last
    // fetched (the list is empty then); no error otherwise.
    const OrvoError &printerListError() const { return m_panelModel.printerListError(); }
    void PropagateBackColor();

    // The user picks a selector entry (its text already in the selector).
    void cmbProtocol_Click();
    // The focus leaves the selector.
    void cmbProtocol_Validate();
    // The user types into the selector.
    void setProtocolSelectorText(const QString &text);

signals:
    // The panel state changed; a view redraws from panel().
    void panelChanged();
    // A delivery's progress: bytes handed to the line so far, of `total`.
    void deliveryProgress(qint64 handedOver, qint64 total);
    // A delivery has ended: no error when every byte was handed over.
    void deliveryEnded(const OrvoError &error);
    // Print number `print` has ended: when its delivery ended, or at once
    // when it started none. Comes before that delivery's deliveryEnded, so
    // a host that prints several times before it looks learns of each.
    void printEnded(quint64 print, const OrvoError &error);

    // A property's value, or the error of its get, changed.
    void ProtocolChanged();
    void ShowDirectParallelChanged();
    void ShowDirectSerialChanged();
    void ShowSpoolerChanged();
    void ShowTCPIPChanged();
    void ShowFileOutputChanged();
    void PrinterIPChanged();
    void TCPPortChanged();
    void ParallelPortNumChanged();
    void BaudRateChanged();
    void SerialPortNumChanged();
    void DataBitsChanged();
    void ParityChanged();
    void OutputFileChanged();
    void SpoolPrinterChanged();
    void VisualAppearanceChanged();

private:
    // The members made and wired, the settings not yet given.
    struct Unset {};
    OrvoComm(OrvoCommServices services, QObject *parent, Unset);

    // Every mutator holds one while it runs. When the outermost one ends,
    // each property whose value (or error) differs from before gets its
    // change signal, then panelChanged follows if the panel state differs;
    // a scope that begins before any of them ever had a receiver looks at
    // nothing.
    class ChangeScope;
    struct ChangeSnapshot;
    ChangeSnapshot takeSnapshot() const;
    // Notes a receiver for a change signal (or panelChanged).
    void connectNotify(const QMetaMethod &signal) override;
    void announceChanges(const ChangeSnapshot &before);

    // The meta-object's accessors for properties whose get or let can fail.
    QVariant metaTCPPort() const;
    void metaSetTCPPort(const QVariant &port);
    QVariant metaSerialPortNum() const;
    void metaSetSerialPortNum(const QVariant &port);
    void metaSetBaudRate(qint32 position);
    void metaSetDataBits(qint32 position);
    void metaSetParity(qint32 position);
    void metaSetVisualAppearance(qint32 appearance);

    void setShowFlag(bool &flag, bool show);
    [[nodiscard]] OrvoError selectListPosition(int &index, int entryCount, qint32 position);

    qint32 m_protocol = 0;
    OfferedProtocols m_offered;
    PanelModel m_panelModel;
    PrintJobBuffer m_jobBuffer;
    std::shared_ptr<SettingsStore> m_settings;
    // After the job buffer, which its deliveries read.
    Delivery m_delivery;
    int m_changeDepth = 0;
    std::unique_ptr<ChangeSnapshot> m_changeSnapshot;
    // A change signal has had a receiver (connections may be made from
    // any thread).
    std::atomic<bool> m_changeHeard{false};
};
