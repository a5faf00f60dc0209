// Results that are misused stop the program instead of handing out nothing.
#include "orvoerror.h"
#include "testsupport.h"

#include <QString>

namespace {

// EXPECT_DEATH runs its statement in a child process, so the stop ends the child and the test goes
// on. The message is matched too, so that a crash for another reason does not pass.
TEST(ResultDeathTest, AskingAnErrorForItsValueStopsTheProgram)
{
    // The threadsafe style starts the test program afresh for the child and does not rely on a
    // bare fork, which is risky once other threads run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Result<int> failed(OrvoError::overflow());
    EXPECT_DEATH((void)failed.value(), "asked for the value of an error");
    EXPECT_DEATH((void)Result<QString>(OrvoError::typeMismatch()).value(), "asked for the value of an error");
}

// Such a result would hold neither a value nor a reason for its absence, so making it already
// stops the program.
TEST(ResultDeathTest, AResultMadeFromNoErrorStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)Result<int>(OrvoError()), "made from an OrvoError that is no error");
}

TEST(Result, CarriesItsValueOrItsError)
{
    const Result<int> good(42);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 42);
    EXPECT_FALSE(good.error().isError());

    Result<QByteArray> large(QByteArray(1000, 'x'));
    // Calls value() on an rvalue; large is not read again afterwards.
    const QByteArray taken = std::move(large).value();
    EXPECT_EQ(taken.size(), 1000);

    const Result<int> bad(OrvoError(OrvoError::DeviceTimeout, QStringLiteral("Device timeout: x")));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().number(), 24);
}

// The context changes only the description; the number stays 53. Adding context to no error leaves
// it no error.
TEST(OrvoError, ContextGoesInFrontOfTheDescription)
{
    const OrvoError error = OrvoError(OrvoError::FileNotFound, QStringLiteral("File not found: x"))
                                .withContext(QStringLiteral("LPT2"));
    EXPECT_EQ(error.number(), OrvoError::FileNotFound);
    EXPECT_EQ(error.toString(), QStringLiteral("Error 53: LPT2: File not found: x"));
    EXPECT_FALSE(OrvoError().withContext(QStringLiteral("LPT2")).isError());
}

} // namespace
