/*
 * Carries out each subcommand on the Session it is given and turns the outcome into an exit
 * status. The printing subcommands share one path: they fill the job buffer of the session's
 * control, through a SwitchUtility or directly, and leave the rest to finish(). The listing ones
 * write to the session's text stream and leave the control alone. Options, operands and data files
 * are checked before the control is first called, so bad input does not leave a half-built job
 * behind.
 */
#include "subcommands.h"

#include "commandsession.h"
#include "orvocomm.h"
#include "plaintext.h"
#include "printercommandtable.h"
#include "printersource.h"
#include "profile.h"
#include "settingscatalogue.h"
#include "switchutility.h"

#include <optional>

namespace CommandLine {
namespace {

// The settings of --profile, with the --set options over them; a problem
// is a usage error and nothing is sent.
std::optional<Profile> givenSettings(Session &s, int &status)
{
    Profile profile;
    if (s.invocation.profile) {
        Profile::Read read = Profile::fromFile(*s.invocation.profile);
        if (!read.problem.isEmpty()) {
            status = s.usageError(read.problem);
            return std::nullopt;
        }
        profile = read.profile;
    }
    // Applied last, so a --set option overrides the same setting from the profile file; without
    // --profile the options go onto a default Profile.
    if (const QString problem = profile.applySets(s.invocation.sets); !problem.isEmpty()) {
        status = s.usageError(problem);
        return std::nullopt;
    }
    return profile;
}

QString validCommands()
{
    QString text = QStringLiteral("valid commands (name or code):");
    // The width of 2 lines the names up: a one-digit code takes the same columns as a two-digit
    // one.
    for (qint32 code = 0; code < PrinterCommandTable::commandCount; ++code)
        text += QStringLiteral("\n  %1  ").arg(code, 2) + PrinterCommandTable::name(code);
    return text;
}

} // namespace

int listSettings(Session &s)
{
    for (const SettingsCatalogue::Setting &setting : SettingsCatalogue::settings()) {
        s.out << setting.captionText() << "  [" << setting.listNameText() << ", tab "
              << SettingsCatalogue::tabName(setting.tab) << (setting.shown ? "" : ", not shown")
              << "]\n";
        // The number printed is the entry's position in its list, the same index that a
        // SettingsSelection holds.
        for (qsizetype i = 0; i < setting.entryCount(); ++i)
            s.out << QStringLiteral("%1  ").arg(i, 5) << PlainText::quoted(setting.entryText(i)) << '\n';
    }
    s.out.flush();
    return Delivered;
}

int listPrinters(Session &s)
{
    const Result<QStringList> names = s.environment.printers->printerNames();
    if (!names.ok())
        return s.failure(names.error());
    for (const QString &name : names.value())
        s.out << name << '\n';
    s.out.flush();
    return Delivered;
}

int storeSettings(Session &s)
{
    int status = UsageError;
    const std::optional<Profile> profile = givenSettings(s, status);
    if (!profile)
        return status;
    SwitchUtility utility(s.control());
    utility.composeStoreSettings(profile->selection());
    return s.finish();
}

int writeProfile(Session &s)
{
    int status = UsageError;
    const std::optional<Profile> profile = givenSettings(s, status);
    if (!profile)
        return status;
    // A failing write is reported by run().
    s.out.flush();
    // This write goes past the text stream, hence the flush before it: text still held in s.out
    // would otherwise come out after the profile.
    s.outDevice.write(profile->text());
    return Delivered;
}

int selfTest(Session &s)
{
    SwitchUtility utility(s.control());
    utility.composeSelfTestPage();
    return s.finish();
}

int printFile(Session &s)
{
    // first() needs a non-empty list, so the argument check must already have made sure of an
    // operand.
    const Result<QByteArray> bytes = s.environment.readDataFile(s.invocation.operands.first());
    if (!bytes.ok())
        return s.failure(bytes.error());
    // The file's bytes outlive the run (mapped for the process's life, or
    // an array of their own): the job takes them without a copy.
    s.control().OrvoComm_InitialisePrintJob();
    s.control().outputLasting(bytes.value());
    return s.finish();
}

int testPage(Session &s)
{
    // The building half of OrvoComm_PrintTestPage; finish() prints or shows it.
    s.control().buildTestPage();
    return s.finish();
}

int printerCommands(Session &s)
{
    QList<qint32> codes;
    for (const QString &operand : s.invocation.operands) {
        std::optional<qint32> code = PlainText::digits(operand);
        // The highest valid code is commandCount - 1. A number beyond it is dropped here, so the
        // operand is still tried as a name before it becomes a usage error.
        if (code && *code >= PrinterCommandTable::commandCount)
            code.reset();
        if (!code)
            code = PrinterCommandTable::codeFromName(operand);
        if (!code)
            return s.usageError(QStringLiteral("unknown printer command '%1'; %2").arg(operand, validCommands()));
        codes << *code;
    }

    // Reached only when each operand has its code: one unknown name among several leaves the job
    // buffer as it was.
    OrvoComm &control = s.control();
    control.OrvoComm_InitialisePrintJob();
    for (const qint32 code : codes)
        control.OrvoComm_Command(code);
    return s.finish();
}

} // namespace CommandLine
