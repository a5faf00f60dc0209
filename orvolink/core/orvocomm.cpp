#include "orvocomm.h"

#include "messagesink.h"
#include "outputchannel.h"
#include "printercommandtable.h"
#include "printersource.h"
#include "protocoltexts.h"
#include "settingsstore.h"
#include "variantconvert.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <algorithm>
#include <utility>

#include <vector>

// --- Change signals -----------------------------------------------------------

struct OrvoComm::ChangeSnapshot
{
    std::vector<Result<QVariant>> properties; // in the meta-object's order
    PanelState panel;
};

class OrvoComm::ChangeScope
{
public:
    explicit ChangeScope(OrvoComm &control) : m_control(control)
    {
        // A change nobody hears of is not worth a look at every property:
        // a control that a host or a fleet sets up and prints from has no
        // receiver for its change signals, one shown in a panel has.
        if (m_control.m_changeDepth++ == 0 && m_control.m_changeHeard.load(std::memory_order_relaxed))
            m_control.m_changeSnapshot = std::make_unique<ChangeSnapshot>(m_control.takeSnapshot());
    }
    ~ChangeScope()
    {
        if (--m_control.m_changeDepth == 0 && m_control.m_changeSnapshot) {
            // Taken first: a slot may start another change.
            const std::unique_ptr<ChangeSnapshot> before = std::move(m_control.m_changeSnapshot);
            m_control.announceChanges(*before);
        }
    }
    ChangeScope(const ChangeScope &) = delete;
    ChangeScope &operator=(const ChangeScope &) = delete;

private:
    OrvoComm &m_control;
};

void OrvoComm::connectNotify(const QMetaMethod &signal)
{
    // The change signals, found once.
    static const std::vector<QMetaMethod> changeSignals = [] {
        std::vector<QMetaMethod> found;
        const QMetaObject &meta = staticMetaObject;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            if (meta.property(i).hasNotifySignal())
                found.push_back(meta.property(i).notifySignal());
        }
        found.push_back(QMetaMethod::fromSignal(&OrvoComm::panelChanged));
        return found;
    }();
    // Once heard, always announced: a receiver that goes leaves the
    // control as careful as before, never deaf to one that comes.
    if (std::find(changeSignals.begin(), changeSignals.end(), signal) != changeSignals.end())
        m_changeHeard.store(true, std::memory_order_relaxed);
}

OrvoComm::ChangeSnapshot OrvoComm::takeSnapshot() const
{
    ChangeSnapshot snapshot;
    const QStringList names = propertyNames();
    snapshot.properties.reserve(size_t(names.size()));
    for (const QString &name : names)
        snapshot.properties.push_back(getProperty(name));
    snapshot.panel = m_panelModel.state();
    return snapshot;
}

void OrvoComm::announceChanges(const ChangeSnapshot &before)
{
    const ChangeSnapshot now = takeSnapshot();
    const QMetaObject &meta = staticMetaObject;
    for (size_t i = 0; i < now.properties.size(); ++i) {
        const Result<QVariant> &was = before.properties[i];
        const Result<QVariant> &is = now.properties[i];
        const bool same = was.ok() ? (is.ok() && was.value() == is.value())
                                   : (!is.ok() && was.error() == is.error());
        if (!same)
            meta.property(meta.propertyOffset() + int(i)).notifySignal().invoke(this, Qt::DirectConnection);
    }
    if (!(now.panel == before.panel))
        emit panelChanged();
}

// --- The control ------------------------------------------------------------

OrvoComm::OrvoComm(OrvoCommServices services, QObject *parent) : OrvoComm(std::move(services), parent, Unset{})
{
    InitProperties();
}

OrvoComm::OrvoComm(const OrvoComm &settingsOf, OrvoCommServices services, QObject *parent)
    : OrvoComm(std::move(services), parent, Unset{})
{
    // Nobody hears this control yet: no change to announce.
    m_protocol = settingsOf.m_protocol;
    m_offered = settingsOf.m_offered;
    m_panelModel.adoptSettingsOf(settingsOf.m_panelModel);
}

OrvoComm::OrvoComm(OrvoCommServices services, QObject *parent, Unset)
    : QObject(parent),
      m_panelModel(services.printers ? std::move(services.printers) : std::make_shared<FixedPrinterSource>()),
      m_settings(std::move(services.settings)),
      m_delivery(std::move(services.channels), [this] { return deliveryOrder(); }, m_jobBuffer,
                 std::move(services.messages), this)
{
    connect(&m_delivery, &Delivery::progress, this, &OrvoComm::deliveryProgress);
    connect(&m_delivery, &Delivery::printEnded, this, &OrvoComm::printEnded);
    connect(&m_delivery, &Delivery::ended, this, &OrvoComm::deliveryEnded);
}

OrvoComm::OrvoComm(std::shared_ptr<PrinterSource> printers, QObject *parent)
    : OrvoComm(OrvoCommServices{std::move(printers), {}, {}}, parent)
{
}

OrvoComm::~OrvoComm()
{
    // A delivery ending as its channel goes away must not reach a control
    // that is being destroyed.
    m_delivery.disconnect(this);
}

void OrvoComm::InitProperties()
{
    const ChangeScope scope(*this);
    // The order matters: each let has its side effects on the panel.
    setProtocol(OC_DirectParallel);
    setShowDirectParallel(true);
    setShowDirectSerial(true);
    setShowSpooler(false);
    setShowTCPIP(false);
    setShowFileOutput(false);
    setParallelPortNum(1);
    // The defaults are positions every list has.
    (void)setBaudRate(OC_9600);
    (void)setDataBits(OC_DATABITS_8);
    (void)setParity(OC_PARITY_NONE);
    setSerialPortNum(1);
    setPrinterIP(QStringLiteral("0.0.0.0"));
    setTCPPort(9100);
}

// --- Connection settings ---------------------------------------------------

void OrvoComm::setProtocol(qint32 code)
{
    const ChangeScope scope(*this);
    m_protocol = code;
    if (ProtocolTexts::isKnownProtocol(code))
        m_panelModel.state().protocolText = ProtocolTexts::protocolText(code);
    ShowProtocolFrame();
}

void OrvoComm::setShowFlag(bool &flag, bool show)
{
    const ChangeScope scope(*this);
    flag = show;
    // Rebuilds even when the flag keeps its value.
    RebuildProtocolList();
}

void OrvoComm::setShowDirectParallel(bool show) { setShowFlag(m_offered.directParallel, show); }
void OrvoComm::setShowDirectSerial(bool show) { setShowFlag(m_offered.directSerial, show); }
void OrvoComm::setShowSpooler(bool show) { setShowFlag(m_offered.spooler, show); }
void OrvoComm::setShowTCPIP(bool show) { setShowFlag(m_offered.tcpip, show); }
void OrvoComm::setShowFileOutput(bool show) { setShowFlag(m_offered.fileOutput, show); }

void OrvoComm::setPrinterIP(const QString &address)
{
    const ChangeScope scope(*this);
    m_panelModel.state().printerIpText = address;
}

Result<qint16> OrvoComm::TCPPort() const
{
    return VariantConvert::textToInteger(m_panelModel.state().tcpPortText);
}

void OrvoComm::setTCPPort(qint16 port)
{
    const ChangeScope scope(*this);
    m_panelModel.state().tcpPortText = QString::number(port);
}

qint16 OrvoComm::ParallelPortNum() const
{
    // Checked from LPT1 up, a later option overrides an earlier one; the
    // option group of the panel keeps a single one checked anyway.
    qint16 port = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_panelModel.state().parallelOption[i])
            port = qint16(i + 1);
    }
    return port;
}

void OrvoComm::setParallelPortNum(qint16 port)
{
    const ChangeScope scope(*this);
    for (int i = 0; i < 4; ++i)
        m_panelModel.state().parallelOption[i] = (port == i + 1);
}

OrvoError OrvoComm::selectListPosition(int &index, int entryCount, qint32 position)
{
    const ChangeScope scope(*this);
    const Result<qint16> narrow = VariantConvert::toInteger(position);
    if (!narrow.ok())
        return narrow.error();
    if (narrow.value() < -1 || narrow.value() >= entryCount)
        return OrvoError::invalidPropertyValue();
    index = narrow.value();
    return {};
}

OrvoError OrvoComm::setBaudRate(qint32 position)
{
    return selectListPosition(m_panelModel.state().baudIndex, ProtocolTexts::baudEntries().size(), position);
}

OrvoError OrvoComm::setDataBits(qint32 position)
{
    return selectListPosition(m_panelModel.state().dataBitsIndex, ProtocolTexts::dataBitsEntries().size(),
                              position);
}

OrvoError OrvoComm::setParity(qint32 position)
{
    return selectListPosition(m_panelModel.state().parityIndex, ProtocolTexts::parityEntries().size(),
                              position);
}

Result<qint16> OrvoComm::SerialPortNum() const
{
    return VariantConvert::textToInteger(m_panelModel.state().comPortText);
}

void OrvoComm::setSerialPortNum(qint16 port)
{
    const ChangeScope scope(*this);
    m_panelModel.state().comPortText = QString::number(port);
}

void OrvoComm::setOutputFile(const QString &path)
{
    const ChangeScope scope(*this);
    m_panelModel.state().outFileText = path;
}

QString OrvoComm::SpoolPrinter() const
{
    return m_panelModel.spoolPrinter();
}

void OrvoComm::setSpoolPrinter(const QString &name)
{
    const ChangeScope scope(*this);
    m_panelModel.selectSpoolPrinter(name);
}

OrvoError OrvoComm::setVisualAppearance(qint32 appearance)
{
    const ChangeScope scope(*this);
    const Result<qint16> narrow = VariantConvert::toInteger(appearance);
    if (!narrow.ok())
        return narrow.error();
    m_panelModel.setAppearance(narrow.value());
    return {};
}

// --- Print job -------------------------------------------------------------

void OrvoComm::OrvoComm_InitialisePrintJob()
{
    if (!ProtocolTexts::isKnownProtocol(m_protocol))
        return;
    // A delivery whose channel has not taken its bytes yet keeps the job it
    // was printed with; the new job starts empty beside it.
    m_jobBuffer.beginNext(m_delivery.isDelivering());
}

void OrvoComm::OrvoComm_Output(QByteArrayView printdata)
{
    if (ProtocolTexts::isKnownProtocol(m_protocol))
        m_jobBuffer.append(printdata);
}

void OrvoComm::outputShared(const QByteArray &printdata)
{
    if (ProtocolTexts::isKnownProtocol(m_protocol))
        m_jobBuffer.appendShared(printdata);
}

void OrvoComm::outputLasting(const QByteArray &printdata)
{
    if (ProtocolTexts::isKnownProtocol(m_protocol))
        m_jobBuffer.appendLasting(printdata);
}

void OrvoComm::OrvoComm_Command(qint32 cmnd)
{
    if (const auto bytes = PrinterCommandTable::bytes(cmnd))
        OrvoComm_Output(*bytes);
}

OrvoError OrvoComm::OrvoComm_PrintTestPage()
{
    buildTestPage();
    return OrvoComm_Print();
}

void OrvoComm::buildTestPage()
{
    OrvoComm_InitialisePrintJob();
    OrvoComm_Command(OC_INITIALISE);
    OrvoComm_Command(OC_WIDTH_X3);
    OrvoComm_Command(OC_HEIGHT_X2);
    OrvoComm_Output("   Test Print\r\n\r\n");
    OrvoComm_Command(OC_WIDTH_X1);
    OrvoComm_Command(OC_HEIGHT_X1);
    OrvoComm_Command(OC_EMPHASIZE_ON);
    OrvoComm_Output("Character Set:\r\n");
    OrvoComm_Command(OC_EMPHASIZE_OFF);
    for (int code = 32; code <= 255; ++code) {
        const char byte = char(code);
        OrvoComm_Output(QByteArrayView(&byte, 1));
    }
    OrvoComm_Output("\x1b" "a\n\x1b" "d2");
    OrvoComm_Command(OC_BEEP);
}

OrvoError OrvoComm::OrvoComm_Print()
{
    return m_delivery.print();
}

// --- Delivery ----------------------------------------------------------------

DeliveryOrder OrvoComm::deliveryOrder() const
{
    const PanelState &panel = m_panelModel.state();
    DeliveryOrder order;
    order.protocol = m_protocol;
    order.parallelPort = ParallelPortNum();
    order.serialPort = SerialPortNum();
    order.baudIndex = BaudRate();
    order.dataBitsIndex = DataBits();
    order.parityIndex = Parity();
    order.printerIp = PrinterIP();
    order.tcpPortText = panel.tcpPortText;
    order.spoolPrinter = SpoolPrinter();
    order.unmatchedSpoolPrinter = unmatchedSpoolPrinter();
    order.printerListError = printerListError();
    order.outputFile = OutputFile();
    order.job = JobBytes(m_jobBuffer);
    return order;
}

OrvoError OrvoComm::startDelivery()
{
    return m_delivery.start();
}

void OrvoComm::cancelDelivery(const OrvoError &reason)
{
    m_delivery.cancel(reason);
}

void OrvoComm::watchDelivery(int stallMs)
{
    m_delivery.watch(stallMs);
}

OrvoError OrvoComm::waitForDeliveryEnd(int stallMs)
{
    return m_delivery.waitForEnd(stallMs).error;
}

OrvoError OrvoComm::waitForDeliveryEnd()
{
    return m_delivery.waitForEnd().error;
}

// --- Connection panel ------------------------------------------------------

void OrvoComm::editPanel(const std::function<void(PanelState &)> &edit)
{
    const ChangeScope scope(*this);
    m_panelModel.edit(edit);
}

void OrvoComm::ShowProtocolFrame()
{
    const ChangeScope scope(*this);
    m_panelModel.showFrameOf(m_protocol);
}

void OrvoComm::RebuildProtocolList()
{
    const ChangeScope scope(*this);
    m_panelModel.rebuildProtocolList(m_offered, m_protocol);
}

void OrvoComm::FillPrinterList()
{
    const ChangeScope scope(*this);
    m_panelModel.fillPrinterList();
}

void OrvoComm::ensurePrinterList()
{
    // Nothing to fetch, nothing to announce.
    if (!m_panelModel.isPrinterListPending())
        return;
    const ChangeScope scope(*this);
    m_panelModel.ensurePrinterList();
}

void OrvoComm::PropagateBackColor()
{
    const ChangeScope scope(*this);
    m_panelModel.propagateBackColor();
}

void OrvoComm::cmbProtocol_Click()
{
    const ChangeScope scope(*this);
    // Stores the code directly: the selector's text is not set again.
    if (const auto code = ProtocolTexts::protocolFromText(m_panelModel.state().protocolText))
        m_protocol = *code;
    ShowProtocolFrame();
}

void OrvoComm::cmbProtocol_Validate()
{
    const ChangeScope scope(*this);
    if (const auto code = ProtocolTexts::protocolFromText(m_panelModel.state().protocolText))
        setProtocol(*code);
}

void OrvoComm::setProtocolSelectorText(const QString &text)
{
    const ChangeScope scope(*this);
    m_panelModel.state().protocolText = text;
}

#include "moc_orvocomm.cpp"
