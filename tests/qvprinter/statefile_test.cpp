// The stored switches' file: where it lives, what it holds, that a save
// replaces it whole, and that a file that exists but is unusable is an error
// and never taken for the factory state.
#include "switchstatefile.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives each test its own empty temporary folder, removed with the fixture, so no test sees a file
// another one saved.
class StateFile : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with paths in a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Only builds the name; nothing is created, so a test that has not saved yet starts with a
    // missing file.
    QString path(const QString &name = QStringLiteral("switches")) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // The old value is read in the initialiser list, before the body changes the variable. The
    // name is kept as a pointer and must outlive the object, as the string literals used here do.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        // Null and empty differ: QByteArray() removes the variable, while QByteArray("") sets it
        // to an empty value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Objects for the same variable may nest, since they end in reverse order and each puts back
    // what it found.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    // Tells a variable that was unset from one that was set but empty; the old value alone is
    // empty in both cases.
    bool m_had;
};

TEST_F(StateFile, DefaultsUnderTheUsersStateFolder)
{
    {
        ScopedEnv state("XDG_STATE_HOME", "/x/state");
        EXPECT_EQ(SwitchStateFile::defaultPath().toStdString(), "/x/state/qvprinter/switches");
    }
    ScopedEnv home("HOME", "/home/tech");
    // Unset, empty and relative values all count as no state folder, and the path falls back to
    // .local/state under HOME.
    for (const QByteArray &unusable : {QByteArray(), QByteArray(""), QByteArray("relative/state")}) {
        ScopedEnv state("XDG_STATE_HOME", unusable);
        EXPECT_EQ(SwitchStateFile::defaultPath().toStdString(), "/home/tech/.local/state/qvprinter/switches");
    }
    ScopedEnv state("XDG_STATE_HOME", QByteArray());
    // Hides the outer HOME until the test ends. With neither variable to build on, the default
    // path is empty rather than a guess.
    ScopedEnv noHome("HOME", QByteArray());
    EXPECT_TRUE(SwitchStateFile::defaultPath().isEmpty());
}

TEST_F(StateFile, AMissingFileIsTheFactoryState)
{
    // Nothing was saved in this test's folder. Only a file that is absent loads as all zeros; the
    // tests below show that one with bad content is refused.
    const Result<SwitchBank::Words> loaded = SwitchStateFile::load(path());
    ASSERT_TRUE(loaded.ok()) << loaded.error().toString().toStdString();
    EXPECT_EQ(loaded.value(), SwitchBank::Words{});
}

TEST_F(StateFile, SavesReadableTextAndLoadsItBack)
{
    const QString nested = dir.filePath(QStringLiteral("a/b/switches"));
    // Neither "a" nor "a/b" exists yet, so the save has to create the folders too.
    ASSERT_FALSE(SwitchStateFile::save(nested, {0x000C, 0x8010, 0x0400, 0x4F00, 0x0380}));
    // The exact format: a comment line, then for each switch its number, a space and four
    // upper-case hexadecimal digits. The loader accepts this comment line, as the load below
    // shows.
    EXPECT_EQ(readWholeFile(nested),
              QByteArray("# qvprinter: memory switches stored in non-volatile memory\n"
                         "0 000C\n1 8010\n2 0400\n3 4F00\n4 0380\n"));
    const Result<SwitchBank::Words> loaded = SwitchStateFile::load(nested);
    ASSERT_TRUE(loaded.ok()) << loaded.error().toString().toStdString();
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(loaded.value(), (SwitchBank::Words{0x000C, 0x8010, 0x0400, 0x4F00, 0x0380}));
    // Nothing but the file itself stays behind.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("switches")});
}

// A reader that has the old file open keeps reading the old file whole: the
// new one comes in by rename, never by writing over the old bytes.
TEST_F(StateFile, ReplacesTheFileWholeInsteadOfWritingIntoIt)
{
    ASSERT_FALSE(SwitchStateFile::save(path(), {1, 2, 3, 4, 5}));
    const QByteArray before = readWholeFile(path());
    // The descriptor stays tied to the file opened here, even after another file takes over its
    // name.
    const int fd = ::open(QFile::encodeName(path()).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_FALSE(SwitchStateFile::save(path(), {0xFFFF, 0, 0, 0, 0}));
    QByteArray seen(4096, '\0');
    const ssize_t n = ::read(fd, seen.data(), size_t(seen.size()));
    ::close(fd);
    // A failed read returns -1; the clamp turns that into no bytes, so the comparison below fails
    // plainly.
    seen.truncate(qMax<ssize_t>(n, 0));
    // Had the save written into the old file, this descriptor would have read the line "0 FFFF".
    // The next check makes sure that the name now leads to the new content.
    EXPECT_EQ(seen, before);
    EXPECT_TRUE(readWholeFile(path()).contains("0 FFFF\n"));
}

TEST_F(StateFile, RefusesAFileThatExistsButDoesNotHoldFiveSwitches)
{
    const struct {
        const char *name;
        QByteArray text;
        // The line the error must name: the first bad one, or the one where a switch is missing.
        // Four good lines therefore give 5, and an empty file gives 1.
        int line;
    } cases[] = {
        {"empty", "", 1},
        {"four switches", "0 0000\n1 0000\n2 0000\n3 0000\n", 5},
        {"six switches", "0 0000\n1 0000\n2 0000\n3 0000\n4 0000\n5 0000\n", 6},
        {"lower-case digits", "0 0000\n1 000c\n2 0000\n3 0000\n4 0000\n", 2},
        {"out of order", "1 0000\n0 0000\n2 0000\n3 0000\n4 0000\n", 1},
        {"three digits", "0 000\n1 0000\n2 0000\n3 0000\n4 0000\n", 1},
        {"carriage returns", "0 0000\r\n1 0000\r\n2 0000\r\n3 0000\r\n4 0000\r\n", 1},
        {"binary", QByteArray("\x00\xff\x10", 3), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(path(), c.text);
        const Result<SwitchBank::Words> loaded = SwitchStateFile::load(path());
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().number(), OrvoError::InvalidFileFormat);
        EXPECT_TRUE(loaded.error().description().contains(path())) << loaded.error().toString().toStdString();
        EXPECT_TRUE(loaded.error().description().contains(QStringLiteral("line %1:").arg(c.line)))
            << loaded.error().toString().toStdString();
    }
}

TEST_F(StateFile, RefusesAFileLargerThanAnyStateFileAsTooLarge)
{
    const QByteArray switches = "0 0000\n1 0000\n2 0400\n3 0000\n4 0000\n";
    // Builds a file of exactly `size` bytes: whole comment lines, one filler line, then the 35
    // bytes of switches. For 4096, 4061 bytes are left to fill: 1015 lines of 4 take 4060 and the
    // filler is a bare newline. For 4097 the filler is "#" and a newline. A size must leave at
    // least one byte for the filler's newline, as both do.
    const auto paddedTo = [&](qsizetype size, const QByteArray &line) {
        QByteArray text;
        while (text.size() + line.size() <= size - switches.size())
            text += line;
        text += QByteArray(size - switches.size() - text.size() - 1, '#') + '\n';
        return text + switches;
    };
    // The limit is inclusive: 4096 bytes load and 4097 do not, though both hold valid lines. The
    // third case exceeds it with a single line.
    const struct {
        const char *name;
        QByteArray text;
        bool loads;
    } cases[] = {
        {"4096 bytes of short comment lines", paddedTo(4096, "# x\n"), true},
        {"4097 bytes of short comment lines", paddedTo(4097, "# x\n"), false},
        {"one long comment line", QByteArray(5000, '#') + '\n' + switches, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(path(), c.text);
        const Result<SwitchBank::Words> loaded = SwitchStateFile::load(path());
        if (c.loads) {
            ASSERT_TRUE(loaded.ok()) << loaded.error().toString().toStdString();
            // The switches stand at the very end of the file, so reading 0400 shows that the file
            // was read to its last lines.
            EXPECT_EQ(loaded.value()[2], 0x0400);
            continue;
        }
        ASSERT_FALSE(loaded.ok());
        // The size is the cause, not any one line.
        EXPECT_EQ(loaded.error().toString().toStdString(),
                  QStringLiteral("Error 321: Invalid file format: '%1' is larger than 4096 bytes, too large for "
                                 "a state file")
                      .arg(path())
                      .toStdString());
    }
}

// A path below a plain file cannot exist, yet it must not pass for a missing file, which would
// load as the factory state.
TEST_F(StateFile, TellsWhyAPathCannotHoldTheState)
{
    writeWholeFile(path(QStringLiteral("plain")), "x");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const struct {
        QString path;
        int number;
    } cases[] = {
        {path(QStringLiteral("folder")), OrvoError::PathFileAccessError},      // a folder
        {path(QStringLiteral("plain/switches")), OrvoError::PathNotFound},     // under a file
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Result<SwitchBank::Words> loaded = SwitchStateFile::load(c.path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().number(), c.number) << loaded.error().toString().toStdString();
        const OrvoError saved = SwitchStateFile::save(c.path, {});
        ASSERT_TRUE(saved.isError());
        // For the save only the path in the message is checked, not the error number.
        EXPECT_TRUE(saved.description().contains(dir.path())) << saved.toString().toStdString();
    }
    // The refused saves changed nothing: the plain file keeps its byte and the folder stays empty.
    EXPECT_EQ(readWholeFile(path(QStringLiteral("plain"))), QByteArray("x"));
    EXPECT_TRUE(QDir(path(QStringLiteral("folder"))).isEmpty());
}

// Load and save must refuse with the same message. The listing at the end needs QDir::System,
// without which Qt leaves out FIFOs and devices.
TEST_F(StateFile, RefusesAFifoOrDeviceAtOnceAndLeavesItInPlace)
{
    // A FIFO without a writer would hold the load for ever, an endless
    // device would feed it without end, and a save would rename over either.
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = path(QStringLiteral("device"));
    // A symbolic link, so the test needs no rights to create a device, and the check has to look
    // at what the link leads to.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const struct {
        QString path;
        mode_t kind;
    } cases[] = {
        {fifo, S_IFIFO},
        {device, S_IFCHR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::string says =
            QStringLiteral("Error 75: Path/File access error: the state file '%1' is not a regular file")
                .arg(c.path)
                .toStdString();
        const Result<SwitchBank::Words> loaded = SwitchStateFile::load(c.path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().toString().toStdString(), says);
        EXPECT_EQ(SwitchStateFile::save(c.path, {0x0400}).toString().toStdString(), says);
        // stat follows the link, so the second case reports the character device. Had a save
        // renamed a new file over the link or the FIFO, the kind would be a regular file.
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(c.path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.kind);
    }
    // Nothing was left behind by the refused saves.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("device"), QStringLiteral("fifo")}));
}

} // namespace
