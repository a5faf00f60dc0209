// A file written in pieces that takes its name only when committed.
#include "posixfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened yields a marker text instead of empty bytes, so that a missing file
// cannot pass for an empty one in a comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// A failed ASSERT leaves this helper but not the test that called it: the test runs on, already
// marked as failed.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Only the files the test put there: no temporary file is left behind.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Writes straight to the descriptor, so no buffer of this test holds bytes back between two calls.
// The :: is needed because this helper hides the system call of the same name. A short write
// counts as a failure.
void write(const PosixFile::NewFile &file, const QByteArray &bytes)
{
    ASSERT_EQ(::write(file.fd(), bytes.constData(), size_t(bytes.size())), bytes.size());
}

TEST(NewFile, ACommittedFileReplacesTheOldOneWithTheUsersPermissions)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job-0001.png"));
    put(path, "old");
    PosixFile::NewFile file;
    // The returned error converts to true when it holds one, so ASSERT_FALSE here means that the
    // call succeeded.
    ASSERT_FALSE(file.create(path, QStringLiteral("the picture")));
    write(file, "new ");
    EXPECT_EQ(contentOf(path), QByteArray("old")) << "a reader sees the old file until the commit";
    write(file, "picture");
    ASSERT_FALSE(file.commit());
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(contentOf(path), QByteArray("new picture"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("job-0001.png")});
    // The mask can only be read by setting another, so it is set to 0 and put back at once. With a
    // mask of 022 the file must end up as 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(NewFile, AFileDiscardedOrDroppedLeavesTheOldOneAndNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("job-0001.png"));
    put(path, "old");
    {
        // This scope ends without commit or discard, so the destructor alone has to remove the
        // temporary file.
        PosixFile::NewFile dropped;
        ASSERT_FALSE(dropped.create(path, QStringLiteral("the picture")));
        write(dropped, "half");
    }
    PosixFile::NewFile discarded;
    ASSERT_FALSE(discarded.create(path, QStringLiteral("the picture")));
    write(discarded, "half");
    discarded.discard();
    EXPECT_EQ(contentOf(path), QByteArray("old"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("job-0001.png")});
}

TEST(NewFile, FailuresSayWhatTheFileIsAndLeaveNothing)
{
    QTemporaryDir dir;
    PosixFile::NewFile file;
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/job-0001.png"));
    // The same object is used again further down, so a failed create has to leave it ready for
    // another one.
    const OrvoError notCreated = file.create(missing, QStringLiteral("the picture"));
    EXPECT_EQ(notCreated.number(), OrvoError::PathNotFound) << notCreated.toString().toStdString();
    EXPECT_TRUE(notCreated.description().contains(QStringLiteral("cannot create the picture '%1'").arg(missing)))
        << notCreated.toString().toStdString();
    EXPECT_FALSE(file.isOpen());

    // A folder where the picture should go: the rename fails, the folder stays.
    const QString taken = dir.filePath(QStringLiteral("job-0002.png"));
    ASSERT_TRUE(QDir().mkdir(taken));
    put(taken + QStringLiteral("/inside"), "kept");
    // The folder in the way does not stop the create: the name is first taken at the commit, and
    // that is where the error has to come from.
    ASSERT_FALSE(file.create(taken, QStringLiteral("the picture")));
    write(file, "picture");
    const OrvoError notNamed = file.commit();
    EXPECT_TRUE(notNamed.isError());
    EXPECT_TRUE(notNamed.description().contains(QStringLiteral("cannot give the picture its name")))
        << notNamed.toString().toStdString();
    EXPECT_EQ(contentOf(taken + QStringLiteral("/inside")), QByteArray("kept"));
    EXPECT_EQ(filesIn(dir.path()), QStringList{QStringLiteral("job-0002.png")});
}

} // namespace
