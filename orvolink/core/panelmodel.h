#pragma once

#include "orvoerror.h"
#include "panelstate.h"

#include <QString>

#include <functional>
#include <memory>

class PrinterSource;

// Which protocols the protocol selector offers: the control's Show...
// properties.
struct OfferedProtocols {
    bool directParallel = false;
    bool directSerial = false;
    bool spooler = false;
    bool tcpip = false;
    bool fileOutput = false;
};

// The connection panel's model: the panel state and the rules that reshape
// it (which frame shows, what the selector offers, the printer list fetched
// from the spooler when first needed, the colours the surface hands down).
// It sends no signal: the control that owns it makes each change inside
// one of its change scopes, which tell the views.
class PanelModel
{
public:
    explicit PanelModel(std::shared_ptr<PrinterSource> printers);

    const PanelState &state() const { return m_state; }
    // Several settings live only in the panel's fields: the control reads
    // and writes them in place.
    PanelState &state() { return m_state; }

    // The user's edits of fields, lists, options and the printer selection.
    // A printer chosen or cleared replaces a name asked for earlier.
    void edit(const std::function<void(PanelState &)> &edit);

    // Takes `other`'s state, printer list and asked-for name as they stand,
    // keeping its own printer source: a control made from another control's
    // settings.
    void adoptSettingsOf(const PanelModel &other);

    // The frame of `protocol` shows alone; none shows for an unknown code.
    void showFrameOf(qint32 protocol);
    // The selector offers `offered`, parallel, serial, spooler, TCP/IP and
    // file in that order, and shows the text of `current` even when its entry
    // is not offered. Offering the spooler refills the printer list.
    void rebuildProtocolList(const OfferedProtocols &offered, qint32 current);

    // Marks the printer list to be filled from the spooler, with no entry
    // selected; the names are fetched when the list is first needed.
    void fillPrinterList();
    bool isPrinterListPending() const { return m_printerListPending; }
    // Fetches the names now if the list is marked to be filled.
    void ensurePrinterList();
    // Why the spooler could not give the printer list when it was last
    // fetched (the list is empty then); no error otherwise.
    const OrvoError &printerListError() const { return m_printerListError; }

    // The selected printer's name, empty when none is selected.
    QString spoolPrinter() const;
    // Selects the entry whose text equals `name` exactly (fetching the list
    // first if it was never fetched or is marked to be refilled, offered or
    // not); a name that matches none leaves no entry selected and is kept
    // as unmatchedSpoolPrinter(). The empty name selects nothing and needs
    // no list.
    void selectSpoolPrinter(const QString &name);
    const QString &unmatchedSpoolPrinter() const { return m_unmatchedSpoolPrinter; }

    // The surface is flat (SHOW_FLAT) or three-dimensional (anything else);
    // its colour goes down to the frames and options.
    void setAppearance(qint16 appearance);
    // The surface's colour given to the frames, the parallel backing panel
    // and the four parallel options.
    void propagateBackColor();

private:
    PanelState m_state;
    std::shared_ptr<PrinterSource> m_printers;
    // Until it is first fetched the list is waiting to be filled, whether or
    // not the selector offers the spooler: a host that prints to a printer
    // by name with the spooler hidden needs the names all the same.
    bool m_printerListPending = true;
    OrvoError m_printerListError;
    QString m_unmatchedSpoolPrinter;
};
