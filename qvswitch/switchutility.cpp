#include "switchutility.h"

#include "datafile.h"
#include "orvocomm.h"
#include "switchcommands.h"

#include <QFile>

using SettingsCatalogue::SwitchOp;

SettingsSelection noChanges()
{
    SettingsSelection selection;
    selection.fill(0);
    return selection;
}

SwitchUtility::SwitchUtility(OrvoComm &scmOutput)
    : m_scmOutput(scmOutput)
{
}

Result<FilePropertyBag> SwitchUtility::savedWindow()
{
    const QString path = QStringLiteral(":/qvswitch/scmoutput.window");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return OrvoError(OrvoError::FileNotFound,
                         QStringLiteral("File not found: the saved window '%1' is not built into "
                                        "the program")
                             .arg(path));
    }
    return FilePropertyBag::fromText(file.readAll(), path);
}

OrvoError SwitchUtility::restoreSavedWindow(OrvoComm &control)
{
    const Result<FilePropertyBag> bag = savedWindow();
    if (!bag.ok())
        return bag.error();
    return control.ReadProperties(bag.value());
}

void SwitchUtility::SetSwitchBits(QByteArrayView switchNumber, QByteArrayView mask)
{
    m_scmOutput.OrvoComm_Output(SwitchCommands::setBits(switchNumber, mask));
}

void SwitchUtility::ClearSwitchBits(QByteArrayView switchNumber, QByteArrayView mask)
{
    m_scmOutput.OrvoComm_Output(SwitchCommands::clearBits(switchNumber, mask));
}

void SwitchUtility::composeStoreSettings(const SettingsSelection &selection)
{
    m_scmOutput.OrvoComm_InitialisePrintJob();
    const auto settings = SettingsCatalogue::settings();
    for (size_t i = 0; i < settings.size(); ++i) {
        for (const auto &command : SettingsCatalogue::commandsFor(settings[i], selection[i])) {
            if (command.op == SwitchOp::Set)
                SetSwitchBits(command.switchText(), command.maskText());
            else
                ClearSwitchBits(command.switchText(), command.maskText());
        }
    }
    // Sent every time, also when no setting changed anything.
    m_scmOutput.OrvoComm_Output(SwitchCommands::writeSwitches());
}

void SwitchUtility::composeSelfTestPage()
{
    m_scmOutput.OrvoComm_InitialisePrintJob();
    m_scmOutput.OrvoComm_Output(SwitchCommands::selfTest());
}

OrvoError SwitchUtility::composeDataFile(const QString &path)
{
    const Result<QByteArray> bytes = DataFile::read(path);
    if (!bytes.ok())
        return bytes.error();
    composeData(bytes.value());
    return {};
}

void SwitchUtility::composeData(QByteArrayView bytes)
{
    m_scmOutput.OrvoComm_InitialisePrintJob();
    m_scmOutput.OrvoComm_Output(bytes);
}

OrvoError SwitchUtility::deliver()
{
    return m_scmOutput.OrvoComm_Print();
}

OrvoError SwitchUtility::StoreSettings(const SettingsSelection &selection)
{
    composeStoreSettings(selection);
    return deliver();
}

OrvoError SwitchUtility::PrintSelfTestPage()
{
    composeSelfTestPage();
    return deliver();
}

OrvoError SwitchUtility::PrintExternalDataFile(const QString &path)
{
    if (const OrvoError error = composeDataFile(path))
        return error;
    return deliver();
}
