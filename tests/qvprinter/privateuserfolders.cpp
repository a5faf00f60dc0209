// Every test process of the virtual printer gets its own per-user folders:
// XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_STATE_HOME point into a temporary
// directory, so no test reads or changes the user's files, and the programs
// that the tests start inherit the same private folders.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrivateUserFolders : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            const QString folder = m_dir->filePath(QString::fromLatin1(name).toLower());
            ASSERT_TRUE(QDir().mkpath(folder));
            qputenv(name, QFile::encodeName(folder));
        }
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

[[maybe_unused]] const auto *const kPrivateUserFolders =
    ::testing::AddGlobalTestEnvironment(new PrivateUserFolders);

} // namespace
