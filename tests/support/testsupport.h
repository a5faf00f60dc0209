#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

// Bytes from a hex text such as "1B 64 30".
QByteArray hexBytes(const char *hex);

// A readable comparison of two byte strings: on a mismatch, both as hex dumps.
::testing::AssertionResult sameBytes(const QByteArray &expected, const QByteArray &actual);

QByteArray readWholeFile(const QString &path);
void writeWholeFile(const QString &path, const QByteArray &bytes);

// Whether `path` is a character device (/dev/full, /dev/zero): tests that
// use one skip, visibly, where it is something else.
bool isCharacterDevice(const QString &path);

// Waits until `done` holds, checking every few milliseconds, for at most
// `deadline`; returns whether it came true.
bool waitUntil(const std::function<bool()> &done,
               std::chrono::milliseconds deadline = std::chrono::seconds(20));

// The ports of a device map that sends LPT1 to LPT4 and COM1 to COM4 to
// files in `folder`: "LPT1=<folder>/lpt1" and so on.
QString safeDeviceMapText(const QString &folder);

// What every test process starts with (tests/support/testmain.cpp): its own
// temporary XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and
// XDG_CACHE_HOME, and in that configuration a device map of the safe ports.
namespace TestEnvironment {

bool setUp();
void tearDown();
// The folder that holds it all.
QString root();
// The file that port LPTn (1 to 4) reaches unless a test maps it elsewhere.
QString parallelPortFile(int port);
// Success when none of the four parallel port files has received a byte.
::testing::AssertionResult nothingSentToParallelPorts();

} // namespace TestEnvironment

// A private per-user configuration folder for one test: XDG_CONFIG_HOME
// points into a temporary directory until the object goes away. It starts
// with the safe device map of its own folder.
class TemporaryUserConfig
{
public:
    TemporaryUserConfig();
    ~TemporaryUserConfig();
    QString path() const { return m_dir.path(); }
    // <config>/orvolink/devices.conf
    QString deviceMapPath() const;
    // Replaces the device map with `text`.
    void writeDeviceMap(const QByteArray &text) const;
    void writeDeviceMap(const QString &text) const { writeDeviceMap(text.toUtf8()); }
    // Leaves no device map at all.
    void removeDeviceMap() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};
