/*
 * Gives tests byte and file helpers and keeps them away from the user's files and real ports.
 * setUp() makes one temporary folder for the process, points the XDG variables into it and writes
 * a device map whose ports are empty files there; tearDown() removes it. The port file functions
 * build their paths from that folder, so they need setUp() first. TemporaryUserConfig puts a
 * second such configuration in front of it and then restores the variable.
 */
#include "testsupport.h"

#include "hexdump.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QThread>

#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// fromHex skips characters that are not hex digits, so the spaces are harmless: "1B 64 30" gives
// three bytes.
QByteArray hexBytes(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

::testing::AssertionResult sameBytes(const QByteArray &expected, const QByteArray &actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "bytes differ\nexpected:\n"
           << hexDump(expected).toStdString() << "actual:\n"
           << hexDump(actual).toStdString();
}

QByteArray readWholeFile(const QString &path)
{
    QFile f(path);
    // A failed open marks the test as failed but does not stop it; the caller then gets an empty
    // array.
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return f.readAll();
}

void writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

bool isCharacterDevice(const QString &path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a device counts as one. A path that does not exist
    // gives false.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds deadline)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it runs at least once even with a zero
    // deadline, and once more after the last sleep.
    while (!done()) {
        if (timer.elapsed() >= deadline.count())
            return false;
        QThread::msleep(2);
    }
    return true;
}

QString safeDeviceMapText(const QString &folder)
{
    QString text = u"# every port of the tests goes to a file\n"_s;
    for (int port = 1; port <= 4; ++port) {
        // The first arg() fills both places of %1 and the second fills %2: port 2 and folder
        // /tmp/x give "LPT2=/tmp/x/lpt2".
        text += u"LPT%1=%2/lpt%1\n"_s.arg(port).arg(folder);
        text += u"COM%1=%2/com%1\n"_s.arg(port).arg(folder);
    }
    return text;
}

namespace {

void writeSafeDeviceMap(const QString &configHome)
{
    // The folder has to come first, since opening a file for writing does not create its parents.
    QDir(configHome).mkpath(u"orvolink"_s);
    writeWholeFile(configHome + u"/orvolink/devices.conf"_s, safeDeviceMapText(configHome).toUtf8());
    // The files start out empty, so that any size above zero later means that something was sent.
    for (int port = 1; port <= 4; ++port) {
        writeWholeFile(u"%1/lpt%2"_s.arg(configHome).arg(port), {});
        writeWholeFile(u"%1/com%2"_s.arg(configHome).arg(port), {});
    }
}

// Holds the process's folder from setUp() to tearDown(). The reset there removes it at a known
// moment instead of during static destruction.
std::unique_ptr<QTemporaryDir> &processFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

} // namespace

namespace TestEnvironment {

bool setUp()
{
    auto &folder = processFolder();
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        fprintf(stderr, "cannot make a temporary folder for the test environment\n");
        return false;
    }
    const QString base = folder->path();
    const struct {
        const char *variable;
        const char *name;
    } folders[] = {
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_STATE_HOME", "state"},
        {"XDG_CACHE_HOME", "cache"},
    };
    for (const auto &f : folders) {
        const QString path = base + QLatin1Char('/') + QLatin1String(f.name);
        QDir().mkpath(path);
        qputenv(f.variable, QFile::encodeName(path));
    }
    writeSafeDeviceMap(base + u"/config"_s);
    return true;
}

void tearDown()
{
    processFolder().reset();
}

QString root()
{
    // Empty before setUp() and after tearDown().
    return processFolder() ? processFolder()->path() : QString();
}

QString parallelPortFile(int port)
{
    // Must match the names that writeSafeDeviceMap() uses. It stays in the process's own folder
    // even while a TemporaryUserConfig has moved XDG_CONFIG_HOME elsewhere.
    return u"%1/config/lpt%2"_s.arg(root()).arg(port);
}

::testing::AssertionResult nothingSentToParallelPorts()
{
    for (int port = 1; port <= 4; ++port) {
        const QFileInfo info(parallelPortFile(port));
        // A missing file is a failure too, since it could no longer show whether bytes were sent.
        if (!info.exists())
            return ::testing::AssertionFailure() << "the file of LPT" << port << " is gone";
        if (info.size() != 0)
            return ::testing::AssertionFailure() << "LPT" << port << " received " << info.size() << " bytes";
    }
    return ::testing::AssertionSuccess();
}

} // namespace TestEnvironment

TemporaryUserConfig::TemporaryUserConfig()
    : m_previous(qgetenv("XDG_CONFIG_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    writeSafeDeviceMap(m_dir.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

TemporaryUserConfig::~TemporaryUserConfig()
{
    // An unset variable is removed again rather than left empty.
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TemporaryUserConfig::deviceMapPath() const
{
    return m_dir.path() + u"/orvolink/devices.conf"_s;
}

void TemporaryUserConfig::writeDeviceMap(const QByteArray &text) const
{
    // Makes the folder if it is gone; one that exists is left alone.
    QDir(m_dir.path()).mkpath(u"orvolink"_s);
    writeWholeFile(deviceMapPath(), text);
}

void TemporaryUserConfig::removeDeviceMap() const
{
    QFile::remove(deviceMapPath());
}
