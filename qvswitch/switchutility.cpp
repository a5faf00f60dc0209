/*
 * Turns the utility's actions into print jobs by calling an OrvoComm control by member number
 * through the automation dispatcher. A compose function empties the control's buffer and appends
 * the job's bytes, and deliver() sends whatever the buffer then holds, so a compose call has to
 * come first. The buffer belongs to the control; this class keeps only a reference, so the control
 * must outlive it.
 */
#include "switchutility.h"

#include "automation.h"
#include "datafile.h"
#include "orvocomm.h"
#include "switchcommands.h"

#include <QFile>

using SettingsCatalogue::SwitchOp;

SettingsSelection noChanges()
{
    SettingsSelection selection;
    // A std::array of integers declared without an initialiser holds indeterminate values, so the
    // fill is what makes the selection usable.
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
    // Built into the program, so read once: a fleet restores it on every
    // target's control.
    static const Result<FilePropertyBag> bag = savedWindow();
    // A failed read is kept as well: the static is set once, so later calls return the same error
    // without reading again.
    if (!bag.ok())
        return bag.error();
    return control.ReadProperties(bag.value());
}

OrvoError SwitchUtility::call(qint32 member, const QByteArray *text)
{
    // The text is handed over as the utility holds it: an empty job shares
    // it, so a large data file is not copied on its way.
    const Automation::Argument argument = text ? Automation::Argument::sharedText(*text) : Automation::Argument();
    // The span covers one argument when there is a text and none otherwise. It points at the local
    // above, which lives until the call has returned.
    const Automation::Outcome outcome =
        Automation::call(m_scmOutput, member, Automation::Method, std::span(&argument, text ? 1 : 0));
    switch (outcome.status) {
    case Automation::Status::Ok:
        return {};
    case Automation::Status::Raised:
        return outcome.error;
    // The remaining statuses are reported as a missing method. The number is padded to eight hex
    // digits: member 0x1A with a text reads "0x0000001a taking 1 argument(s)".
    default:
        return {OrvoError::NoSuchProperty,
                QStringLiteral("Object doesn't support this property or method: the control has no method "
                               "0x%1 taking %2 argument(s)")
                    .arg(member, 8, 16, QLatin1Char('0'))
                    .arg(text ? 1 : 0)};
    }
}

void SwitchUtility::initialisePrintJob()
{
    const OrvoError error = call(Automation::Member::OrvoComm_InitialisePrintJob, nullptr);
    Q_ASSERT(!error.isError()); // emptying the buffer cannot fail
}

void SwitchUtility::output(const QByteArray &text)
{
    const OrvoError error = call(Automation::Member::OrvoComm_Output, &text);
    Q_ASSERT(!error.isError()); // appending a text cannot fail
}

void SwitchUtility::SetSwitchBits(QByteArrayView switchNumber, QByteArrayView mask)
{
    output(SwitchCommands::setBits(switchNumber, mask));
}

void SwitchUtility::ClearSwitchBits(QByteArrayView switchNumber, QByteArrayView mask)
{
    output(SwitchCommands::clearBits(switchNumber, mask));
}

void SwitchUtility::composeStoreSettings(const SettingsSelection &selection)
{
    // Emptying first makes composing repeatable: two calls in a row leave one job in the buffer,
    // not two.
    initialisePrintJob();
    const auto settings = SettingsCatalogue::settings();
    for (size_t i = 0; i < settings.size(); ++i) {
        // Setting and selected index are paired by position, so the selection must follow the
        // catalogue's order. A setting that yields two commands adds both before the next
        // setting's.
        for (const auto &command : SettingsCatalogue::commandsFor(settings[i], selection[i])) {
            if (command.op == SwitchOp::Set)
                SetSwitchBits(command.switchText(), command.maskText());
            else
                ClearSwitchBits(command.switchText(), command.maskText());
        }
    }
    // Sent every time, also when no setting changed anything.
    output(SwitchCommands::writeSwitches());
}

void SwitchUtility::composeSelfTestPage()
{
    initialisePrintJob();
    output(SwitchCommands::selfTest());
}

OrvoError SwitchUtility::composeDataFile(const QString &path)
{
    // Read before the buffer is emptied, so a failure leaves the control's previous job in place.
    const Result<QByteArray> bytes = DataFile::read(path);
    if (!bytes.ok())
        return bytes.error();
    composeData(bytes.value());
    return {};
}

void SwitchUtility::composeData(const QByteArray &bytes)
{
    initialisePrintJob();
    output(bytes);
}

OrvoError SwitchUtility::deliver()
{
    return call(Automation::Member::OrvoComm_Print, nullptr);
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
    // The error tests true when there is one, so a failed read returns here and deliver() cannot
    // send an older job.
    if (const OrvoError error = composeDataFile(path))
        return error;
    return deliver();
}
