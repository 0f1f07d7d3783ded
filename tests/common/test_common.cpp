/*
 * Checks the conversions between numbers and text, and the rounding of doubles to 32-bit integers.
 * Qt Test calls a slot's _data function to fill a table, then runs the slot once for each row,
 * with QFETCH reading the columns by name. Malformed text and overflow are kept apart:
 * parseDecimal returns the caller's fallback for the first and throws for the second. The last two
 * slots use no table; they check independence from the C locale and that formatted text survives
 * being parsed again.
 */
#include "errors.h"
#include "number_text.h"

#include <QtTest>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <limits>
#include <random>

using namespace std::string_literals;

class TestCommon : public QObject {
    Q_OBJECT

private slots:
    void formatDecimalCases_data();
    void formatDecimalCases();
    void formatIntegerCases();
    void parseDecimalCases_data();
    void parseDecimalCases();
    void parseDecimalOverflow_data();
    void parseDecimalOverflow();
    void parseIntegerCases_data();
    void parseIntegerCases();
    void roundToIntCases_data();
    void roundToIntCases();
    void roundToIntInvalid_data();
    void roundToIntInvalid();
    void numberTextIgnoresLocale();
    void decimalRoundTripKeepsFifteenDigits();
};

void TestCommon::formatDecimalCases_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("coordinate") << 47.995439 << "47.995439";
    // Fifteen significant digits are kept, so the endless run of sixes ends in a rounded 7.
    QTest::newRow("two thirds") << 2.0 / 3.0 << "0.666666666666667";
    QTest::newRow("1E-4 fixed") << 0.0001 << "0.0001";
    // One power of ten below the previous row the text changes from fixed to exponent form,
    // written with a capital E and no padding zeros.
    QTest::newRow("1E-5 exponent") << 0.00001 << "1E-5";
    QTest::newRow("16 digits") << 1234567890123456.0 << "1.23456789012346E15";
    QTest::newRow("18-digit half rounds up") << 9.104182419012675 << "9.10418241901268";
    QTest::newRow("zero") << 0.0 << "0";
    // The sign of a negative zero is dropped.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("negative") << -19.5 << "-19.5";
    QTest::newRow("integer") << 400.0 << "400";
    // Fifteen integer digits still print in fixed form; the 16-digit row above already needs an
    // exponent.
    QTest::newRow("fills zeros") << 1e14 << "100000000000000";
    QTest::newRow("15 digits fixed") << 999999999999999.0 << "999999999999999";
    QTest::newRow("carry out of all nines") << 0.99999999999999999 << "1";
    QTest::newRow("carry into exponent") << 9999999999999999.0 << "1E16";
    QTest::newRow("large") << 1e300 << "1E300";
    QTest::newRow("small negative exponent") << -2.5e-10 << "-2.5E-10";
    // Rounding to fifteen digits goes upward here, so this text names a number slightly larger
    // than DBL_MAX and cannot be read back as a finite double.
    QTest::newRow("max") << DBL_MAX << "1.79769313486232E308";
    QTest::newRow("subnormal") << 4.9406564584124654e-324 << "4.94065645841247E-324";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "NAN";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "INF";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-INF";
}

void TestCommon::formatDecimalCases()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(formatDecimal(value)), text);
}

void TestCommon::formatIntegerCases()
{
    QCOMPARE(formatInteger(0), "0"s);
    QCOMPARE(formatInteger(-42), "-42"s);
    // The magnitude 2147483648 does not fit int32_t, so negating the value before formatting would
    // overflow.
    QCOMPARE(formatInteger(INT32_MIN), "-2147483648"s);
    QCOMPARE(formatInteger(INT32_MAX), "2147483647"s);
}

void TestCommon::parseDecimalCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    // Must equal the fallback passed in parseDecimalCases, and no row may parse to it
    // legitimately, or a rejected text would look like a parsed one.
    const double fallback = -777;
    QTest::newRow("blanks around") << " 1.5 " << 1.5;
    QTest::newRow("exponent") << "1e-5" << 0.00001;
    QTest::newRow("leading point") << ".5" << 0.5;
    // A point with no digits counts as zero, while a lone sign or a lone exponent further down is
    // rejected.
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("exponent without digits") << "5E" << 5.0;
    QTest::newRow("exponent sign without digits") << "5E+" << 5.0;
    QTest::newRow("plus") << "+2" << 2.0;
    QTest::newRow("minus") << "-47.25" << -47.25;
    QTest::newRow("exponent 500 reached") << "1E-500" << 0.0;
    QTest::newRow("tiny silently zero") << "1e-400" << 0.0;
    QTest::newRow("subnormal kept") << "5e-324" << 4.9406564584124654e-324;
    // The mantissa is 1e-24, so the zeros after the point must be counted as decimal places for
    // the exponent to bring it back to 1.
    QTest::newRow("many zeros before exponent") << "0.000000000000000000000001e24" << 1.0;
    QTest::newRow("leading zeros") << "000123" << 123.0;
    QTest::newRow("long mantissa") << "12345678901234567890123" << 12345678901234567890123.0;
    QTest::newRow("empty") << "" << fallback;
    QTest::newRow("blanks alone") << "   " << fallback;
    QTest::newRow("lone sign") << "-" << fallback;
    QTest::newRow("exponent alone") << "E5" << fallback;
    QTest::newRow("comma") << "1,5" << fallback;
    QTest::newRow("trailing letter") << "1.5x" << fallback;
    // Only spaces count as blanks; a tab makes the text malformed.
    QTest::newRow("tab") << "\t1" << fallback;
    QTest::newRow("second point") << "1.2.3" << fallback;
    QTest::newRow("inner blank") << "1 5" << fallback;
    // An exponent this large gives the fallback, whereas 1E500 in the overflow table throws.
    QTest::newRow("exponent beyond 500 digits") << "1E5000" << fallback;
    // formatDecimal writes NAN and INF, but they are not accepted as input, so non-finite values
    // do not round-trip.
    QTest::newRow("nan word") << "NAN" << fallback;
    QTest::newRow("inf word") << "INF" << fallback;
    QTest::newRow("hex") << "0x10" << fallback;
}

void TestCommon::parseDecimalCases()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    double parsed = 0;
    QVERIFY_THROWS_NO_EXCEPTION(parsed = parseDecimal(text.toStdString(), -777));
    // QCOMPARE allows doubles a small relative difference, so the last bits are not pinned; an
    // expected 0 still demands exactly 0.
    QCOMPARE(parsed, value);
}

void TestCommon::parseDecimalOverflow_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("1E400") << "1E400";
    QTest::newRow("negative") << "-1e309";
    QTest::newRow("exponent exactly 500") << "1E500";
    // Overflow must also be noticed without an exponent: this is 2 followed by 400 zeros.
    QTest::newRow("long digits") << "2" + QString(400, '0');
}

void TestCommon::parseDecimalOverflow()
{
    QFETCH(QString, text);
    QVERIFY_THROWS_EXCEPTION(OverflowError, parseDecimal(text.toStdString(), 0));
    // Parsed twice: the macro checks the exception type, and the second call catches the object to
    // compare its message.
    try {
        parseDecimal(text.toStdString(), 0);
    } catch (const OverflowError& e) {
        QCOMPARE(e.what(), "Floating point overflow"s);
    }
}

void TestCommon::parseIntegerCases_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("leading blank") << " 42" << true << 42;
    QTest::newRow("plus") << "+42" << true << 42;
    QTest::newRow("minus") << "-42" << true << -42;
    QTest::newRow("dollar hex") << "$1F" << true << 31;
    QTest::newRow("0x hex") << "0x1f" << true << 31;
    QTest::newRow("X hex") << "X10" << true << 16;
    // Hexadecimal text fills the 32-bit pattern, so eight F digits give -1 instead of a range
    // error.
    QTest::newRow("all ones") << "$FFFFFFFF" << true << -1;
    // Nine digits are fine while the leading ones are zeros; $100000000 below needs a 33rd bit and
    // fails.
    QTest::newRow("hex leading zeros") << "0x000000001" << true << 1;
    QTest::newRow("minimum") << "-2147483648" << true << INT32_MIN;
    QTest::newRow("maximum") << "2147483647" << true << INT32_MAX;
    QTest::newRow("leading zeros") << "007" << true << 7;
    // Blanks are accepted in front only, unlike parseDecimal, which takes them on both sides.
    QTest::newRow("trailing blank") << "42 " << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks alone") << "  " << false << 0;
    QTest::newRow("too big") << "2147483648" << false << 0;
    QTest::newRow("too small") << "-2147483649" << false << 0;
    QTest::newRow("nine hex digits") << "$100000000" << false << 0;
    QTest::newRow("prefix alone") << "0x" << false << 0;
    QTest::newRow("signed hex") << "-$1" << false << 0;
    QTest::newRow("sign alone") << "+" << false << 0;
    QTest::newRow("decimal point") << "1.0" << false << 0;
    QTest::newRow("huge digit run") << QString(40, '9') << false << 0;
}

void TestCommon::parseIntegerCases()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const std::string bytes = text.toStdString();
    if (valid) {
        QCOMPARE(parseInteger(bytes), value);
        QCOMPARE(parseIntegerOr(bytes, -5), value);
        return;
    }
    // No valid row holds -5, so this result can only be the fallback.
    QCOMPARE(parseIntegerOr(bytes, -5), -5);
    try {
        parseInteger(bytes);
        QFAIL("no conversion error");
    } catch (const ConversionError& e) {
        // The message quotes the input unchanged, blanks included, as in '42 ' with its trailing
        // space.
        QCOMPARE(e.what(), "'" + bytes + "' is not a valid integer value");
    }
}

void TestCommon::roundToIntCases_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    // Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("-1.5") << -1.5 << -2;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("-0.4") << -0.4 << 0;
    QTest::newRow("2.6") << 2.6 << 3;
    // The value is rounded as a 64-bit integer and its low 32 bits are kept: 3000000000 -
    // 4294967296 = -1294967296.
    QTest::newRow("low 32 bits") << 3000000000.0 << -1294967296;
    QTest::newRow("2^32") << 4294967296.0 << 0;
    QTest::newRow("just below 2^63") << 9223372036854774784.0 << -1024;
    // The lowest 64-bit integer is still in range, and its low 32 bits are all zero.
    QTest::newRow("-2^63") << -9223372036854775808.0 << 0;
}

void TestCommon::roundToIntCases()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    int32_t result = 0;
    QVERIFY_THROWS_NO_EXCEPTION(result = roundToInt(value));
    QCOMPARE(result, rounded);
}

void TestCommon::roundToIntInvalid_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("inf") << std::numeric_limits<double>::infinity();
    // The first double above the signed 64-bit range; the largest one below it passes in the table
    // above.
    QTest::newRow("2^63") << 9223372036854775808.0;
    QTest::newRow("-2^64") << -18446744073709551616.0;
    QTest::newRow("1E19") << 1e19;
}

void TestCommon::roundToIntInvalid()
{
    QFETCH(double, value);
    try {
        roundToInt(value);
        QFAIL("no invalid operation");
    } catch (const InvalidOperationError& e) {
        QCOMPARE(e.what(), "Invalid floating point operation"s);
    }
}

void TestCommon::numberTextIgnoresLocale()
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        QSKIP("no locale with a decimal comma is installed");
    // Results are collected first and compared after the locale is restored, since a failing
    // QCOMPARE returns from the slot and would leave the changed locale to later tests.
    const std::string formatted = formatDecimal(1.25);
    const double parsed = parseDecimal("1.25", 0);
    const double comma = parseDecimal("1,25", -1);
    std::setlocale(LC_ALL, saved.c_str());
    QCOMPARE(formatted, "1.25"s);
    QCOMPARE(parsed, 1.25);
    QCOMPARE(comma, -1.0);
}

void TestCommon::decimalRoundTripKeepsFifteenDigits()
{
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 20000; ++i) {
        double value;
        const uint64_t pattern = bits(random);
        // Random bit patterns spread the values over the whole exponent range, both signs and
        // subnormals included.
        std::memcpy(&value, &pattern, sizeof value);
        // Near DBL_MAX the rounded text can exceed the largest double and make parseDecimal throw,
        // so those values are skipped.
        if (!std::isfinite(value) || std::fabs(value) >= 1e308)
            continue;
        const std::string text = formatDecimal(value);
        const double back = parseDecimal(text, std::numeric_limits<double>::quiet_NaN());
        // The fifteenth digit of a mantissa near 1 is worth 1e-14, and rounding errs by at most
        // half of that, hence 5e-15.
        const double tolerance = std::fabs(value) * 5e-15;
        // Written as a negated comparison so that NaN, the fallback for rejected text, fails too.
        if (!(std::fabs(back - value) <= tolerance))
            QFAIL(qPrintable(QString("%1 -> %2").arg(value, 0, 'g', 17).arg(text.c_str())));
        QCOMPARE(formatDecimal(back), text);
    }
}

QTEST_APPLESS_MAIN(TestCommon)
#include "test_common.moc"
