#include "panelmodel.h"

#include "enumerations.h"
#include "printersource.h"
#include "protocoltexts.h"

PanelModel::PanelModel(std::shared_ptr<PrinterSource> printers)
    : m_printers(std::move(printers))
{
}

void PanelModel::edit(const std::function<void(PanelState &)> &edit)
{
    const int printerIndex = m_state.printerIndex;
    edit(m_state);
    if (m_state.printerIndex != printerIndex)
        m_unmatchedSpoolPrinter.clear();
}

void PanelModel::adoptSettingsOf(const PanelModel &other)
{
    m_state = other.m_state;
    m_printerListPending = other.m_printerListPending;
    m_printerListError = other.m_printerListError;
    m_unmatchedSpoolPrinter = other.m_unmatchedSpoolPrinter;
}

void PanelModel::showFrameOf(qint32 protocol)
{
    m_state.frameVisible.fill(false);
    if (ProtocolTexts::isKnownProtocol(protocol))
        m_state.frameVisible[protocol] = true;
}

void PanelModel::rebuildProtocolList(const OfferedProtocols &offered, qint32 current)
{
    m_state.protocolEntries.clear();
    m_state.protocolText.clear();
    // The spooler ("Windows Spooler" in the selector) comes before "TCP/IP".
    if (offered.directParallel)
        m_state.protocolEntries << ProtocolTexts::protocolText(OC_DirectParallel);
    if (offered.directSerial)
        m_state.protocolEntries << ProtocolTexts::protocolText(OC_DirectSerial);
    if (offered.spooler) {
        m_state.protocolEntries << ProtocolTexts::protocolText(OC_Spooler);
        fillPrinterList();
    }
    if (offered.tcpip)
        m_state.protocolEntries << ProtocolTexts::protocolText(OC_TCPIP);
    if (offered.fileOutput)
        m_state.protocolEntries << ProtocolTexts::protocolText(OC_File);
    m_state.protocolText = ProtocolTexts::protocolText(current);
}

void PanelModel::fillPrinterList()
{
    m_state.printers.clear();
    m_state.printerIndex = -1;
    m_printerListPending = true;
    m_printerListError = {};
    m_unmatchedSpoolPrinter.clear();
}

void PanelModel::ensurePrinterList()
{
    if (!m_printerListPending)
        return;
    m_printerListPending = false;
    // A spooler that cannot tell its printers leaves the list empty; the
    // reason stays for the panel and the spooler channel to show.
    const Result<QStringList> names = m_printers->printerNames();
    m_state.printers = names.ok() ? names.value() : QStringList();
    m_printerListError = names.error();
    m_state.printerIndex = -1;
}

QString PanelModel::spoolPrinter() const
{
    const int i = m_state.printerIndex;
    return (i >= 0 && i < m_state.printers.size()) ? m_state.printers.at(i) : QString();
}

void PanelModel::selectSpoolPrinter(const QString &name)
{
    // No printer has the empty name: selecting nothing needs no list. A host
    // restoring its defaults must not wait for a spooler it never uses.
    if (name.isEmpty()) {
        m_state.printerIndex = -1;
        m_unmatchedSpoolPrinter.clear();
        return;
    }
    ensurePrinterList();
    m_state.printerIndex = int(m_state.printers.indexOf(name));
    m_unmatchedSpoolPrinter = m_state.printerIndex < 0 ? name : QString();
}

void PanelModel::setAppearance(qint16 appearance)
{
    // The surface knows two appearances; anything but flat is three-dimensional.
    m_state.appearance = appearance == SHOW_FLAT ? SHOW_FLAT : SHOW_3D;
    m_state.surfaceBackColor = PanelState::surfaceColorFor(m_state.appearance);
    propagateBackColor();
}

void PanelModel::propagateBackColor()
{
    const quint32 colour = m_state.surfaceBackColor;
    m_state.frameBackColor.fill(colour);
    m_state.lptBackingBackColor = colour;
    m_state.parallelOptionBackColor.fill(colour);
}
