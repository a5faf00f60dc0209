// Host values converted to the interface's types.
#include "testsupport.h"
#include "variantconvert.h"

#include <limits>

// Puts each value through both conversions, because the two part ways between 16 and 32 bits:
// 32768 is a valid Long but overflows as an Integer.
TEST(VariantConvert, NumbersToLongAndInteger)
{
    struct Row {
        QVariant value;
        // Zero means that the conversion succeeds. For other numbers the value beside it is a
        // filler and is not compared.
        int longError;
        qint32 longValue;
        int intError;
        qint16 intValue;
    };
    const int O = OrvoError::Overflow, T = OrvoError::TypeMismatch;
    // Halves round to the even neighbour: 1.5 gives 2, 0.5 gives 0 and -2.5 gives -2. True
    // converts to -1, not 1. The row with 1 shifted by 31 is 2147483648, one more than a Long can
    // hold.
    const Row rows[] = {
        {0, 0, 0, 0, 0},
        {32767, 0, 32767, 0, 32767},
        {32768, 0, 32768, O, 0},
        {-32768, 0, -32768, 0, -32768},
        {-32769, 0, -32769, O, 0},
        {std::numeric_limits<qint32>::max(), 0, std::numeric_limits<qint32>::max(), O, 0},
        {qint64(1) << 31, O, 0, O, 0},
        {quint64(1) << 63, O, 0, O, 0},
        {true, 0, -1, 0, -1},
        {false, 0, 0, 0, 0},
        {1.5, 0, 2, 0, 2},
        {0.5, 0, 0, 0, 0},
        {-2.5, 0, -2, 0, -2},
        {std::numeric_limits<double>::quiet_NaN(), O, 0, O, 0},
        {std::numeric_limits<double>::infinity(), O, 0, O, 0},
        {QStringLiteral("12"), 0, 12, 0, 12},
        {QStringLiteral("-7"), 0, -7, 0, -7},
        {QStringLiteral("1e3"), 0, 1000, 0, 1000},
        // Too large even for a double: a number out of range, not a type mismatch.
        {QStringLiteral("1e400"), O, 0, O, 0},
        {QStringLiteral("-1") + QString(400, QLatin1Char('0')), O, 0, O, 0},
        {QStringLiteral("12abc"), T, 0, T, 0},
        {QStringLiteral(""), T, 0, T, 0},
        {QStringLiteral("   "), T, 0, T, 0},
        {QVariant(), T, 0, T, 0},
        {QVariant::fromValue(QStringList{QStringLiteral("1")}), T, 0, T, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        const Result<qint32> l = VariantConvert::toLong(row.value);
        // A successful result reports error number 0, so this comparison also fails when a
        // conversion that should work does not.
        EXPECT_EQ(l.error().number(), row.longError);
        if (row.longError == 0) {
            EXPECT_EQ(l.value(), row.longValue);
        }
        const Result<qint16> i = VariantConvert::toInteger(row.value);
        EXPECT_EQ(i.error().number(), row.intError);
        if (row.intError == 0) {
            EXPECT_EQ(i.value(), row.intValue);
        }
    }
}

// Any number but zero is true, whether it arrives as a number or as text, and the words True and
// False are taken in any case. Other words are a type mismatch.
TEST(VariantConvert, BooleansAndTexts)
{
    struct Row {
        QVariant value;
        int error;
        bool result;
    };
    const Row rows[] = {
        {true, 0, true},
        {0, 0, false},
        {-1, 0, true},
        {2, 0, true},
        {QStringLiteral("True"), 0, true},
        {QStringLiteral("FALSE"), 0, false},
        {QStringLiteral("0"), 0, false},
        {QStringLiteral("1"), 0, true},
        {QStringLiteral("maybe"), OrvoError::TypeMismatch, false},
        // A number too large for 32 bits is still a Boolean; one past a
        // double's range overflows here as in every other conversion.
        {QStringLiteral("1e20"), 0, true},
        {QStringLiteral("1e30800"), OrvoError::Overflow, false},
        {QStringLiteral("-1e400"), OrvoError::Overflow, false},
        // The text of a double's infinity is that double, and true.
        {QStringLiteral("inf"), 0, true},
        {QStringLiteral("-inf"), 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value.toString().toStdString());
        const Result<bool> b = VariantConvert::toBoolean(row.value);
        EXPECT_EQ(b.error().number(), row.error);
        if (row.error == 0) {
            EXPECT_EQ(b.value(), row.result);
        }
    }
    // Text is the way back: a Boolean becomes the word with a capital letter, not the -1 that the
    // numeric conversions give. A value that holds nothing has no text and is refused, not turned
    // into an empty string.
    EXPECT_EQ(VariantConvert::toText(42).value(), QStringLiteral("42"));
    EXPECT_EQ(VariantConvert::toText(true).value(), QStringLiteral("True"));
    EXPECT_EQ(VariantConvert::toText(QVariant()).error().number(), OrvoError::TypeMismatch);
    // Byte-sized numbers are numbers too: their text is digits, not a character.
    EXPECT_EQ(VariantConvert::toText(QVariant::fromValue(qint8(-7))).value(), QStringLiteral("-7"));
    // 200 lies above 127, so reading the byte as signed would give "-56".
    EXPECT_EQ(VariantConvert::toText(QVariant::fromValue(quint8(200))).value(), QStringLiteral("200"));
    // This is one more than the largest signed 64-bit number. A conversion that went through
    // qint64 would print it with a minus sign.
    EXPECT_EQ(VariantConvert::toText(QVariant::fromValue(quint64(1) << 63)).value(), QStringLiteral("9223372036854775808"));
}
