#pragma once

#include "filepropertybag.h"
#include "orvoerror.h"
#include "settingscatalogue.h"

#include <QByteArrayView>
#include <QString>

#include <array>

class OrvoComm;

// The selected index of every settings list, in processing order:
// selection[i] belongs to SettingsCatalogue::settings()[i]. 0 is
// "No Change", -1 means no entry is selected.
using SettingsSelection = std::array<qint16, SettingsCatalogue::settingCount>;

// A selection with every list at "No Change".
SettingsSelection noChanges();

// The utility's actions on its printer link control `scmOutput`. Every job
// is made with the same three members, called by their numbers
// (Automation::Member) through the control's automation dispatcher: the job
// starts empty with OrvoComm_InitialisePrintJob, is filled by as many
// OrvoComm_Output calls as it needs (at least one), and leaves with
// OrvoComm_Print; no other member and no other order.
//
// Each sending action comes in two halves: compose...() builds the job in the
// control's print job buffer, deliver() sends that buffer. The whole action
// is both in turn; a dry run composes only.
class SwitchUtility
{
public:
    explicit SwitchUtility(OrvoComm &scmOutput);

    // The utility's saved window for its control, shipped with the program:
    // the spooler and file protocols offered, everything else at the
    // control's defaults, and the container's size of the control.
    static Result<FilePropertyBag> savedWindow();
    // The control as the utility hosts it: restored from the saved window
    // through its ReadProperties hook.
    [[nodiscard]] static OrvoError restoreSavedWindow(OrvoComm &control);

    // Append one set or clear command with one OrvoComm_Output. Neither
    // empties nor delivers the buffer.
    void SetSwitchBits(QByteArrayView switchNumber, QByteArrayView mask);
    void ClearSwitchBits(QByteArrayView switchNumber, QByteArrayView mask);

    // Store Settings: the commands of every list not at "No Change", in
    // processing order, then always the write command.
    void composeStoreSettings(const SettingsSelection &selection);
    // Print Self Test Page: the printer's self-test command alone.
    void composeSelfTestPage();
    // Print External Data File: the file's bytes as they are, empty
    // included. The file is read whole first; if it cannot be read
    // completely, the error returns and the control is not called at all.
    [[nodiscard]] OrvoError composeDataFile(const QString &path);
    // The same with the file's bytes already read; the job shares them.
    void composeData(const QByteArray &bytes);

    // OrvoComm_Print: the control delivers its buffer over its protocol.
    [[nodiscard]] OrvoError deliver();

    [[nodiscard]] OrvoError StoreSettings(const SettingsSelection &selection);
    [[nodiscard]] OrvoError PrintSelfTestPage();
    [[nodiscard]] OrvoError PrintExternalDataFile(const QString &path);

private:
    // One of those three members, called by its number through the
    // dispatcher; `text` is OrvoComm_Output's argument.
    [[nodiscard]] OrvoError call(qint32 member, const QByteArray *text);
    void initialisePrintJob();
    void output(const QByteArray &text);

    OrvoComm &m_scmOutput;
};
