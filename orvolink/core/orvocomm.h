#pragma once

#include "enumerations.h"
#include "orvoerror.h"
#include "panelstate.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class PrinterSource;

// The printer link control: its connection settings, its print job buffer and
// the dispatch of that buffer to the printer. Toolkit-free; the connection
// panel widget is a view of panel() and calls the handlers below.
//
// Every member that can fail returns the error instead of raising it; a
// failing let or get changes nothing.
class OrvoComm : public QObject
{
    Q_OBJECT

public:
    // `printers` fills the panel's printer list; without one the system's
    // spooler is asked.
    explicit OrvoComm(std::shared_ptr<PrinterSource> printers = {}, QObject *parent = nullptr);
    ~OrvoComm() override;

    // Gives a new instance its defaults through the lets, in their fixed order.
    void InitProperties();

    // --- Connection settings ---------------------------------------------
    qint32 Protocol() const { return m_protocol; }
    void setProtocol(qint32 code);

    bool ShowDirectParallel() const { return m_showDirectParallel; }
    bool ShowDirectSerial() const { return m_showDirectSerial; }
    bool ShowSpooler() const { return m_showSpooler; }
    bool ShowTCPIP() const { return m_showTCPIP; }
    bool ShowFileOutput() const { return m_showFileOutput; }
    void setShowDirectParallel(bool show);
    void setShowDirectSerial(bool show);
    void setShowSpooler(bool show);
    void setShowTCPIP(bool show);
    void setShowFileOutput(bool show);

    QString PrinterIP() const { return m_panel.printerIpText; }
    void setPrinterIP(const QString &address);

    Result<qint16> TCPPort() const;
    void setTCPPort(qint16 port);

    qint16 ParallelPortNum() const;
    void setParallelPortNum(qint16 port);

    qint32 BaudRate() const { return m_panel.baudIndex; }
    qint32 DataBits() const { return m_panel.dataBitsIndex; }
    qint32 Parity() const { return m_panel.parityIndex; }
    [[nodiscard]] OrvoError setBaudRate(qint32 position);
    [[nodiscard]] OrvoError setDataBits(qint32 position);
    [[nodiscard]] OrvoError setParity(qint32 position);

    Result<qint16> SerialPortNum() const;
    void setSerialPortNum(qint16 port);

    QString OutputFile() const { return m_panel.outFileText; }
    void setOutputFile(const QString &path);

    QString SpoolPrinter() const;
    // Selects the printer entry whose text equals `name` exactly; a name that
    // matches no entry leaves no entry selected.
    void setSpoolPrinter(const QString &name);

    qint32 VisualAppearance() const { return m_panel.appearance; }
    [[nodiscard]] OrvoError setVisualAppearance(qint32 appearance);

    // The same properties by name, with values converted as an automation
    // host passes them: wrong types and out-of-range values give their error
    // and change nothing. Unknown names are an invalid property value.
    Result<QVariant> getProperty(const QString &name) const;
    [[nodiscard]] OrvoError letProperty(const QString &name, const QVariant &value);
    static QStringList propertyNames();

    // --- Print job --------------------------------------------------------
    void OrvoComm_InitialisePrintJob();
    void OrvoComm_Output(QByteArrayView printdata);
    void OrvoComm_Command(qint32 cmnd);
    // Builds the test page in the buffer, then prints it.
    [[nodiscard]] OrvoError OrvoComm_PrintTestPage();
    // The building half alone, through the same public steps: for showing
    // the page without sending it.
    void buildTestPage();
    [[nodiscard]] OrvoError OrvoComm_Print();

    // The print job buffer as it stands.
    const QByteArray &printJob() const { return m_job; }

    // --- Connection panel --------------------------------------------------
    const PanelState &panel() const { return m_panel; }
    // The user's edits of fields, lists, options and the printer selection:
    // the settings held there simply take the new value.
    void editPanel(const std::function<void(PanelState &)> &edit);

    void ShowProtocolFrame();
    void RebuildProtocolList();
    void FillPrinterList();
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

private:
    void setShowFlag(bool &flag, bool show);
    [[nodiscard]] OrvoError selectListPosition(int &index, int entryCount, qint32 position);

    qint32 m_protocol = 0;
    bool m_showDirectParallel = false;
    bool m_showDirectSerial = false;
    bool m_showSpooler = false;
    bool m_showTCPIP = false;
    bool m_showFileOutput = false;
    PanelState m_panel;
    QByteArray m_job;
    std::shared_ptr<PrinterSource> m_printers;
};
