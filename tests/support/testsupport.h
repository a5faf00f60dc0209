#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Bytes from a hex text such as "1B 64 30".
QByteArray hexBytes(const char *hex);

// A readable comparison of two byte strings: on a mismatch, both as hex dumps.
::testing::AssertionResult sameBytes(const QByteArray &expected, const QByteArray &actual);

QByteArray readWholeFile(const QString &path);
void writeWholeFile(const QString &path, const QByteArray &bytes);

// A private per-user configuration folder for one test: XDG_CONFIG_HOME
// points into a temporary directory until the object goes away.
class TemporaryUserConfig
{
public:
    TemporaryUserConfig();
    ~TemporaryUserConfig();
    QString path() const { return m_dir.path(); }
    // Writes <config>/orvolink/devices.conf.
    void writeDeviceMap(const QString &text) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};
