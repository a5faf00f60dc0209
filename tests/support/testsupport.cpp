#include "testsupport.h"

#include "hexdump.h"

#include <QDir>
#include <QFile>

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

TemporaryUserConfig::TemporaryUserConfig()
    : m_previous(qgetenv("XDG_CONFIG_HOME")), m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
}

TemporaryUserConfig::~TemporaryUserConfig()
{
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

void TemporaryUserConfig::writeDeviceMap(const QString &text) const
{
    QDir(m_dir.path()).mkpath(QStringLiteral("orvolink"));
    writeWholeFile(m_dir.path() + QStringLiteral("/orvolink/devices.conf"), text.toUtf8());
}
