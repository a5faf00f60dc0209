// A host's saved window in a file: replaced atomically, never half written,
// and read only when it is a regular file of a sane size.
#include "filepropertybag.h"
#include "filesizelimit.h"
#include "savedwindowfile.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Saves and loads property files in a temporary folder and checks what a failure leaves behind. A
// save is judged by the target's bytes, kind and permissions and by the folder's listing, where a
// forgotten temporary file would show. A load is judged by the error number and by whether the
// message names the path. The small helpers turn errors into text for failure messages and search
// their descriptions.
std::string text(const OrvoError &e) { return e.toString().toStdString(); }

bool mentions(const OrvoError &e, const QString &what)
{
    return e.description().contains(what, Qt::CaseInsensitive);
}

class SavedWindowOnDisk : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QStringList filesInDir() const
    {
        // Hidden shows temporary files whose names start with a dot, and System shows FIFOs, which
        // an ordinary listing leaves out.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                          | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(SavedWindowOnDisk, SavingReplacesTheFileKeepingItsPermissionsAndLeavesNothingElse)
{
    const QString window = path("main.window");
    writeWholeFile(window, "protocol = 4\n");
    ASSERT_EQ(::chmod(QFile::encodeName(window).constData(), 0640), 0);

    FilePropertyBag bag = SavedWindowFile::load(window).value();
    // What comes back is an error that converts to true when something went wrong, so ASSERT_FALSE
    // means success here and for the saves.
    ASSERT_FALSE(bag.WriteProperty(QStringLiteral("Protocol"), 2, 0));
    ASSERT_FALSE(SavedWindowFile::save(bag, window));

    // The key keeps the spelling of the loaded file, although it was written as "Protocol". The
    // link test below starts from an empty bag and so gets the spelling used in the call.
    EXPECT_EQ(readWholeFile(window), QByteArray("protocol = 2\n"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(window).constData(), &st), 0);
    // The mask strips the file type and leaves the permission bits, with set-user-ID, set-group-ID
    // and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(filesInDir(), QStringList{"main.window"});
}

TEST_F(SavedWindowOnDisk, SavingThroughASymbolicLinkKeepsTheLink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString target = path("real/main.window");
    writeWholeFile(target, "protocol = 4\n");
    ASSERT_TRUE(QFile::link(target, path("link.window")));

    FilePropertyBag bag;
    ASSERT_FALSE(bag.WriteProperty(QStringLiteral("Protocol"), 1, 0));
    ASSERT_FALSE(SavedWindowFile::save(bag, path("link.window")));

    // Renaming a new file over the name that was given would put a regular file in the link's
    // place; the save must replace the file that the link leads to.
    EXPECT_TRUE(QFileInfo(path("link.window")).isSymLink());
    EXPECT_EQ(readWholeFile(target), QByteArray("Protocol = 1\n"));
}

TEST_F(SavedWindowOnDisk, AFullDiskLeavesTheOldFileIntact)
{
    const QString window = path("main.window");
    const QByteArray old = "protocol = 4\nshowfile = True\n";
    writeWholeFile(window, old);

    FilePropertyBag bag;
    // The 200 characters alone exceed the limit of 64 bytes set below, while the old contents are
    // only 29 bytes long.
    ASSERT_FALSE(bag.WriteProperty(QStringLiteral("PrinterIP"), QString(200, u'x'), QString()));
    OrvoError error;
    {
        // The block ends the limit's life before the results are examined. If the limit were not
        // in force the save would succeed, hence the check that it is active.
        const FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        error = SavedWindowFile::save(bag, window);
    }
    EXPECT_EQ(error.number(), OrvoError::DiskFull) << text(error);
    EXPECT_TRUE(mentions(error, window)) << text(error);
    EXPECT_TRUE(sameBytes(old, readWholeFile(window)));
    // The part that was written before the limit struck must be gone as well.
    EXPECT_EQ(filesInDir(), QStringList{"main.window"});
}

TEST_F(SavedWindowOnDisk, SomethingThatIsNotARegularFileIsNeverReplaced)
{
    const QString fifo = path("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // Both can be renamed over or tripped on in different ways, so a save has to look at the
    // target's kind before it touches it.
    QStringList targets{fifo, path("folder")};
    // A device node as the target: renaming over it would destroy it.
    struct stat st;
    if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode))
        targets << QStringLiteral("/dev/full");

    FilePropertyBag bag;
    ASSERT_FALSE(bag.WriteProperty(QStringLiteral("Protocol"), 1, 0));
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        const OrvoError error = SavedWindowFile::save(bag, target);
        EXPECT_EQ(error.number(), OrvoError::PathFileAccessError) << text(error);
        EXPECT_TRUE(mentions(error, QStringLiteral("not a regular file"))) << text(error);
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        // An error alone is not enough: the target could have been replaced before the save
        // failed, so its kind is looked at again.
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(filesInDir(), (QStringList{"fifo", "folder"}));
}

TEST_F(SavedWindowOnDisk, LoadingTellsWhatIsWrongWithThePathAndNeverBlocks)
{
    const QString fifo = path("fifo"); // no writer: an open for reading would wait
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = path("huge.window");
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(17 * 1024 * 1024)); // sparse: quick to make
    }
    struct Row {
        QString path;
        int error;
    };
    QList<Row> rows = {
        {path("missing.window"), OrvoError::FileNotFound},
        {path("no/such/folder/main.window"), OrvoError::PathNotFound},
        {fifo, OrvoError::PathFileAccessError},
        {dir.path(), OrvoError::PathFileAccessError},
        {huge, OrvoError::InvalidFileFormat},
    };
    struct stat st;
    // This device reports a size of 0 and yet never runs out of bytes, so a check of the size
    // alone would not stop the read.
    if (::stat("/dev/zero", &st) == 0 && S_ISCHR(st.st_mode))
        rows.append({QStringLiteral("/dev/zero"), OrvoError::PathFileAccessError}); // endless
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        const Result<FilePropertyBag> bag = SavedWindowFile::load(row.path);
        ASSERT_FALSE(bag.ok());
        EXPECT_EQ(bag.error().number(), row.error) << text(bag.error());
        // The path as the caller gave it must be in the message, also when a folder on the way to
        // it is missing.
        EXPECT_TRUE(mentions(bag.error(), row.path)) << text(bag.error());
    }
}
