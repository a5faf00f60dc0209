// Every fuzz target's seed corpus and every input that once broke one of its
// invariants (fixtures/<target>/), replayed through the target's checks.
#include "fuzztarget.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Feeds stored inputs to the fuzz targets and turns a broken invariant into an ordinary test
// failure. The tests walk the target table and hand each name and folder to replay, which installs
// a handler that throws this type and catches it around each input, so one bad input does not hide
// the next. The handler is shared by all targets, so it is set before the loop and cleared after
// it.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QStringList inputsOf(const QString &folder)
{
    QStringList paths;
    const QDir dir(folder);
    // Sorted by name for a stable order. A folder that does not exist gives an empty list, so a
    // target without fixtures replays nothing.
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

void replay(const std::string &target, const QString &folder)
{
    const auto found = Fuzz::targets().find(target);
    ASSERT_NE(found, Fuzz::targets().end()) << target;
    Fuzz::setFailureHandler([](const QString &message) { throw Broken(message.toStdString()); });
    for (const QString &path : inputsOf(folder)) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        try {
            found->second(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        } catch (const Broken &broken) {
            ADD_FAILURE() << broken.what();
        }
    }
    Fuzz::setFailureHandler({});
}

} // namespace

TEST(FuzzReplay, EveryTargetHasASeedCorpus)
{
    // Guards the loops in these tests, which would pass without checking anything if the table
    // were empty.
    ASSERT_GE(Fuzz::targets().size(), 17u);
    for (const auto &[name, target] : Fuzz::targets()) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(inputsOf(QStringLiteral(FUZZ_CORPUS_DIR "/") + QString::fromStdString(name)).isEmpty());
    }
}

TEST(FuzzReplay, TheSeedCorporaKeepEveryInvariant)
{
    for (const auto &[name, target] : Fuzz::targets()) {
        SCOPED_TRACE(name);
        replay(name, QStringLiteral(FUZZ_CORPUS_DIR "/") + QString::fromStdString(name));
    }
}

TEST(FuzzReplay, TheInputsThatOnceBrokeAnInvariantKeepItNow)
{
    for (const auto &[name, target] : Fuzz::targets()) {
        SCOPED_TRACE(name);
        replay(name, QStringLiteral(FUZZ_FIXTURES_DIR "/") + QString::fromStdString(name));
    }
}
