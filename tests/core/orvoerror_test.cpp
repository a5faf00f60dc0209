// Results that are misused stop the program instead of handing out nothing.
#include "orvoerror.h"
#include "testsupport.h"

#include <QString>

namespace {

// EXPECT_DEATH runs its statement in a child process and matches the second argument as a regular
// expression against what the child wrote to stderr, so this pins the message as well as the stop.
TEST(ResultDeathTest, AskingAnErrorForItsValueStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Result<int> failed(OrvoError::overflow());
    EXPECT_DEATH((void)failed.value(), "asked for the value of an error");
    // The same check with a QString payload, so the stop does not hang on the value type being a
    // plain int.
    EXPECT_DEATH((void)Result<QString>(OrvoError::typeMismatch()).value(), "asked for the value of an error");
}

TEST(ResultDeathTest, AResultMadeFromNoErrorStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A default OrvoError means no error, so a Result built from one would hold neither a value
    // nor a failure. It stops when it is made, before anyone asks it for something.
    EXPECT_DEATH((void)Result<int>(OrvoError()), "made from an OrvoError that is no error");
}

TEST(Result, CarriesItsValueOrItsError)
{
    const Result<int> good(42);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), 42);
    // Asking a good result for its error is allowed and gives one that is no error, unlike value()
    // on a failed result.
    EXPECT_FALSE(good.error().isError());

    Result<QByteArray> large(QByteArray(1000, 'x'));
    const QByteArray taken = std::move(large).value();
    EXPECT_EQ(taken.size(), 1000);

    const Result<int> bad(OrvoError(OrvoError::DeviceTimeout, QStringLiteral("Device timeout: x")));
    EXPECT_FALSE(bad.ok());
    // The literal 24 ties DeviceTimeout to its number, so renumbering the enumerator fails here.
    EXPECT_EQ(bad.error().number(), 24);
}

TEST(OrvoError, ContextGoesInFrontOfTheDescription)
{
    const OrvoError error = OrvoError(OrvoError::FileNotFound, QStringLiteral("File not found: x"))
                                .withContext(QStringLiteral("LPT2"));
    EXPECT_EQ(error.number(), OrvoError::FileNotFound);
    // toString() puts "Error", the number and a colon before the description, and the context
    // comes between them: 53, then LPT2, then the text.
    EXPECT_EQ(error.toString(), QStringLiteral("Error 53: LPT2: File not found: x"));
    // Context must not turn success into a failure, so callers can add it without checking first.
    EXPECT_FALSE(OrvoError().withContext(QStringLiteral("LPT2")).isError());
}

TEST(OrvoError, AFailedPrintsFiguresSayWhetherTheJobMayBeSentAgain)
{
    // The figures are total, sent, acknowledged and a flag. The job may have been printed when the
    // flag is set or acknowledged is above 0: {22, 22, 0, false} is safe to send again, while {22,
    // 22, 0, true} and {100, 100, 100, false} are not. Sent alone does not decide it.
    const struct {
        const char *what;
        DeliveryFigures figures;
        const char *says;
    } rows[] = {
        {"refused before a byte went out", {22, 0, 0, false},
         "; 0 of 22 bytes sent, 0 acknowledged: the printer took none of the job; sending it again is safe"},
        {"handed to the system, nothing went out", {22, 22, 0, false},
         "; 22 of 22 bytes sent, 0 acknowledged: the printer took none of the job; sending it again is safe"},
        // Read and reset before its acknowledgement left: it may hold the job.
        {"went out, none acknowledged", {22, 22, 0, true},
         "; 22 of 22 bytes sent, 0 acknowledged: the printer may have printed part or all of the job; "
         "check it before sending the job again"},
        {"partly acknowledged", {100, 60, 40, true},
         "; 60 of 100 bytes sent, 40 acknowledged: the printer may have printed part or all of the job; "
         "check it before sending the job again"},
        // A line or device that took bytes, with no wire to look at.
        {"taken by the line", {100, 100, 100, false},
         "; 100 of 100 bytes sent, 100 acknowledged: the printer may have printed part or all of the job; "
         "check it before sending the job again"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const OrvoError error =
            OrvoError(10054, QStringLiteral("Reset")).withFigures(row.figures);
        EXPECT_EQ(error.description(), QStringLiteral("Reset") + QLatin1String(row.says));
        ASSERT_TRUE(error.figures().has_value());
        EXPECT_EQ(*error.figures(), row.figures);
        // Figures once given stay: a second call changes nothing.
        EXPECT_EQ(error.withFigures({1, 1, 1, true}), error);
    }
    // As with context, figures given to no error leave it no error.
    EXPECT_FALSE(OrvoError().withFigures({1, 1, 1, true}).isError());
    EXPECT_FALSE(OrvoError(OrvoError::Overflow, QStringLiteral("Overflow")).figures().has_value());
}

} // namespace
