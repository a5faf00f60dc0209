/*
 * Builds the byte strings that the switch utility tests compare against, and the control they run
 * on. Such a control differs from the system's only in its printer source, and it has the saved
 * window restored before a test sees it. Trouble in the notation or the restore is recorded as a
 * non-fatal failure, so these helpers still return a value.
 */
#include "qvswitchtestsupport.h"

#include "orvocomm.h"
#include "orvolink.h"
#include "printersource.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <gtest/gtest.h>

QByteArray switchCommandBytes(const char *notation)
{
    QByteArray bytes;
    const QList<QByteArray> words = QByteArray(notation).simplified().split(' ');
    // An empty notation splits into one empty word, so it is reported as odd as well.
    if (words.size() % 2 != 0)
        ADD_FAILURE() << "odd command notation: " << notation;
    // Stops before an unpaired last word. "+2 0400" gives 1B 1D 23, 2B 32, 30 34 30 30, 0A 00.
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) {
        const QByteArray &opAndSwitch = words[i];
        const QByteArray &mask = words[i + 1];
        if (opAndSwitch.size() != 2 || mask.size() != 4)
            ADD_FAILURE() << "bad command notation: " << notation;
        bytes += hexBytes("1B 1D 23") + opAndSwitch + mask + hexBytes("0A 00");
    }
    return bytes;
}

QByteArray writeCommandBytes()
{
    return hexBytes("1B 1D 23 57 30 30 30 30 30 0A 00");
}

std::unique_ptr<OrvoComm> hostedControl()
{
    OrvoCommServices services = OrvoLink::systemServices();
    services.printers = std::make_shared<FixedPrinterSource>();
    auto control = std::make_unique<OrvoComm>(std::move(services));
    if (const OrvoError error = SwitchUtility::restoreSavedWindow(*control))
        ADD_FAILURE() << "the saved window does not restore: " << error.toString().toStdString();
    return control;
}

QByteArray composedStoreSettings(const SettingsSelection &selection)
{
    const auto control = hostedControl();
    SwitchUtility(*control).composeStoreSettings(selection);
    return control->printJob();
}

QString shortReadingFile()
{
    // Only a kernel attribute file does this: a regular file on sysfs.
    const QString path = QStringLiteral("/sys/devices/system/cpu/online");
    const QByteArray native = QFile::encodeName(path);
    struct statfs fileSystem {};
    struct stat info {};
    if (::statfs(native.constData(), &fileSystem) != 0 || fileSystem.f_type != SYSFS_MAGIC
        || ::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    // The reported size must exceed the bytes actually read, or the file cannot stand for a short
    // read.
    if (QFileInfo(path).size() <= readWholeFile(path).size())
        return {};
    return path;
}
