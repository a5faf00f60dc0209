// Pictures of the virtual printer's paper for the README:
//   cmake --build build --target paper-pictures
// The control's test page at the factory settings (76 mm paper), then a
// Store Settings job (58 mm paper, code page 1252) and the self-test slip,
// through the virtual printer as a job from any sender would go, into docs/.
#include "orvocomm.h"
#include "printersource.h"
#include "settingscatalogue.h"
#include "switchcommands.h"
#include "switchutility.h"
#include "virtualprinter.h"
#include "wholefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

namespace {

// Settings and entries are looked up by their text, so a renamed one makes this return false. The
// selection is written only after both lookups succeed; on false it is unchanged.
bool choose(SettingsSelection &selection, const char *caption, const char *entry)
{
    const std::optional<int> position = SettingsCatalogue::findSetting(QLatin1String(caption));
    if (!position)
        return false;
    const std::optional<int> index =
        SettingsCatalogue::findEntry(SettingsCatalogue::settings()[size_t(*position)], QLatin1String(entry));
    if (!index)
        return false;
    // A selection is indexed by the setting's position in the catalogue, and holds the index of
    // the chosen entry there.
    selection[size_t(*position)] = qint16(*index);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvprinter_paper_pictures FOLDER\n");
        return 2;
    }
    const QDir docs(QString::fromLocal8Bit(argv[1]));

    OrvoComm control(std::make_shared<FixedPrinterSource>());
    SettingsSelection selection = noChanges();
    if (!choose(selection, "Paper Width", "58mm") || !choose(selection, "Code Page", "1252 (Windows Latin-1)")) {
        std::fprintf(stderr, "qvprinter_paper_pictures: a setting is missing from the catalogue\n");
        return 1;
    }
    SwitchUtility utility(control);
    // Both jobs are made by the one control, so each is taken out with printJob() before the next
    // is built.
    utility.composeStoreSettings(selection);
    const QByteArray store = control.printJob();
    control.buildTestPage();
    const QByteArray testPage = control.printJob();

    QTemporaryDir folder;
    QByteArray report;
    QBuffer out(&report);
    out.open(QIODevice::WriteOnly);
    QString messages;
    QTextStream messageStream(&messages);
    VirtualPrinter printer({}, QString(), ReportWriter::Format::Words, out, messageStream);
    printer.setPaperFolder(folder.path());
    // One printer takes all three jobs, so what one stores is in force for the next. The test page
    // must come before the store job to show the factory settings, and the self-test after it to
    // show the changed ones. A false from receive() skips endJob() and ends the run.
    for (const QByteArray &job : {testPage, store, SwitchCommands::selfTest()}) {
        printer.beginJob(QStringLiteral("pictures"));
        if (!printer.receive(job) || !printer.endJob({JobEnding::EndOfFile, {}}) || printer.hadErrors()) {
            std::fprintf(stderr, "qvprinter_paper_pictures: %s\n", qPrintable(messages));
            return 1;
        }
    }
    // The file names carry the job's place in the loop above, so reordering the jobs means
    // changing these numbers. Job 2, the store job, has no entry and its picture is not copied.
    const struct {
        const char *made;
        const char *name;
    } pictures[] = {{"job-0001.png", "qvprinter-testpage.png"}, {"job-0003.png", "qvprinter-selftest.png"}};
    for (const auto &picture : pictures) {
        const QString target = docs.filePath(QLatin1String(picture.name));
        // Replaced whole: a failed run leaves the page's old picture.
        const auto made = WholeFile::readIfPresent(QDir(folder.path()).filePath(QLatin1String(picture.made)));
        // Three cases: the read failed, the read worked but found no file, or the picture is there
        // and the result is that of replacing the target. Only the last dereferences the value.
        const OrvoError error = !made.ok()        ? made.error()
                                : !made.value()   ? OrvoError(OrvoError::FileNotFound,
                                                              QStringLiteral("File not found: no picture %1 was drawn")
                                                                  .arg(QLatin1String(picture.made)))
                                                  : WholeFile::replace(target, *made.value());
        if (error) {
            std::fprintf(stderr, "qvprinter_paper_pictures: %s\n", qPrintable(error.toString()));
            return 1;
        }
        std::printf("%s\n", qPrintable(target));
    }
    return 0;
}
