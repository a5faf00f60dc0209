// The contents of a setting profile, as `qvswitch store --profile FILE` and
// `qvswitch profile --profile FILE` read it. The input is the file's bytes;
// the target writes them to a file and names it. What must hold:
// - the file and its text read alike;
// - a refused profile names the file and a line of it, and the command line
//   makes it a usage error that sends nothing;
// - an accepted profile selects an entry that each setting has, writes back
//   as a profile that reads as the same selection (and writes the same
//   text again), and `qvswitch profile` writes that text;
// - `qvswitch store` sends exactly the Store Settings job of the selection.
#include "fuzztarget.h"

#include "commandline.h"
#include "enumerations.h"
#include "fakechannels.h"
#include "profile.h"
#include "qvswitchrun.h"
#include "switchutility.h"

#include <QFile>

namespace {

QString selectionText(const SettingsSelection &selection)
{
    QStringList indices;
    for (const qint16 index : selection)
        indices << QString::number(index);
    return indices.join(u' ');
}

// The Store Settings job of `selection`, composed on a control of its own.
QByteArray storeJob(const SettingsSelection &selection)
{
    const std::unique_ptr<OrvoComm> control = controlWithFakeChannels(std::make_shared<FakeDeliveries>());
    SwitchUtility(*control).composeStoreSettings(selection);
    return control->printJob();
}

} // namespace

FUZZ_TARGET(profile_file)
{
    const QByteArrayView input = Fuzz::bytes(data, size);
    const QString path = Fuzz::inputFile(QStringLiteral("shop.profile"), input);
    const QByteArray pathBytes = QFile::encodeName(path);
    const QString what = QStringLiteral("profile of %1 bytes: %2").arg(input.size()).arg(QString::fromUtf8(input.first(std::min<qsizetype>(input.size(), 400))));

    const Profile::Read read = Profile::fromFile(path);
    const Profile::Read fromText = Profile::fromText(input.toByteArray(), path);
    if (read.problem != fromText.problem || read.profile.selection() != fromText.profile.selection())
        Fuzz::fail("a profile file reads as its text does", what + QStringLiteral("\n") + read.problem + QStringLiteral("\n") + fromText.problem);

    if (!read.problem.isEmpty()) {
        // "PATH:LINE: ..."
        const qsizetype lines = input.count('\n') + 1;
        bool numbered = read.problem.startsWith(path + u':');
        const qsizetype colon = read.problem.indexOf(u':', path.size() + 1);
        const int line = numbered && colon > 0 ? read.problem.mid(path.size() + 1, colon - path.size() - 1).toInt(&numbered) : 0;
        if (!numbered || line < 1 || line > lines)
            Fuzz::fail("a refused profile names the file and one of its lines", what + QStringLiteral("\n") + read.problem);

        const Fuzz::QvswitchRun run = Fuzz::runQvswitch({"store", "--profile", pathBytes});
        const QString ran = run.describe({QStringLiteral("store"), QStringLiteral("--profile"), path});
        if (run.status != CommandLine::UsageError || !run.deliveries->recorded().isEmpty() || !run.out.isEmpty())
            Fuzz::fail("a refused profile is a usage error that sends nothing", what + u'\n' + ran);
        if (!QString::fromUtf8(run.err).contains(read.problem))
            Fuzz::fail("a refused profile's problem is told on standard error", what + u'\n' + ran);
        return 0;
    }

    const SettingsSelection &selection = read.profile.selection();
    const auto settings = SettingsCatalogue::settings();
    for (size_t i = 0; i < settings.size(); ++i) {
        if (selection[i] < 0 || selection[i] >= settings[i].entryCount())
            Fuzz::fail("an accepted profile selects an entry that each setting has", what + u'\n' + selectionText(selection));
    }

    const QByteArray written = read.profile.text();
    const Profile::Read again = Profile::fromText(written, QStringLiteral("written.profile"));
    if (!again.problem.isEmpty() || again.profile.selection() != selection || again.profile.text() != written) {
        Fuzz::fail("an accepted profile writes back as a profile of the same settings",
                   what + QStringLiteral("\nwritten:\n") + QString::fromUtf8(written) + u'\n' + again.problem
                       + QStringLiteral("\n%1 against %2").arg(selectionText(selection), selectionText(again.profile.selection())));
    }

    const Fuzz::QvswitchRun profile = Fuzz::runQvswitch({"profile", "--profile", pathBytes});
    if (profile.status != CommandLine::Delivered || profile.out != written || !profile.deliveries->recorded().isEmpty())
        Fuzz::fail("qvswitch profile writes the profile it read", what + u'\n' + profile.describe({QStringLiteral("profile"), path}));

    const Fuzz::QvswitchRun store = Fuzz::runQvswitch({"store", "--profile", pathBytes});
    const QList<FakeDeliveries::Delivery> sent = store.deliveries->recorded();
    if (store.status != CommandLine::Delivered || sent.size() != 1 || sent.first().protocol != OC_DirectParallel
        || sent.first().bytes != storeJob(selection)) {
        Fuzz::fail("qvswitch store sends the Store Settings job of the profile",
                   what + u'\n' + store.describe({QStringLiteral("store"), QStringLiteral("--profile"), path}));
    }
    return 0;
}
