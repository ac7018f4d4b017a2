// The formatter against the C library's snprintf where the two agree, and
// against the rules of its own where they differ; the calendar conversion
// against the host's gmtime_r.

#include "support/ustdlib.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Adapter that turns plain arguments into the va_list that uvsnprintf takes. The usual variadic
// promotions apply, so a char arrives as an int. The return value is handed on untouched: the
// length of the whole text, even when the buffer held less.
int Format(char* pcBuf, uint32_t ulSize, const char* pcFormat, ...)
{
    va_list vaArgs;
    va_start(vaArgs, pcFormat);
    int iRet = uvsnprintf(pcBuf, ulSize, pcFormat, vaArgs);
    va_end(vaArgs);
    return iRet;
}

// Formats a single value with the formatter under test. The 256-byte buffer cuts text beyond 255
// characters, so the tests with huge widths call Format with a buffer of their own. The returned
// length is stored only if piRet is given.
template <typename T>
std::string Ours(const char* pcFormat, T value, int* piRet = nullptr)
{
    char pcBuf[256];
    int iRet = Format(pcBuf, sizeof(pcBuf), pcFormat, value);
    if (piRet) {
        *piRet = iRet;
    }
    return pcBuf;
}

// The reference side of a comparison, with the same buffer size as Ours. Where the two formatters
// differ, the caller passes the C spelling of the format, such as %-10s for our %10s.
template <typename T>
std::string Libc(const char* pcFormat, T value)
{
    char pcBuf[256];
    std::snprintf(pcBuf, sizeof(pcBuf), pcFormat, value);
    return pcBuf;
}

// Formats whose meaning both formatters share, for signed and unsigned
// arguments. %X is compared with C's %x since ours is always lower case.
const char* const kSignedFormats[] = {
    "%d", "%i", "%1d", "%0d", "%2d", "%5d", "%05d", "%10d", "%010d", "%011d",
    "%12d", "%012d", "[%3i]", "%d%%", "%3d%%", "v=%d;", "%d %d",
};
// 9 and 10, 99 and 100 sit on either side of a change in digit count; 12345 just fills a width of
// 5 and -12345 exceeds it by the sign. INT32_MIN has no positive counterpart in 32 bits, so its
// digits cannot come from a plain signed negation.
const int32_t kSignedValues[] = {
    0, 1, 7, 9, 10, -1, -9, -42, 42, 50, 99, 100, 12345, -12345,
    INT32_MAX, INT32_MIN, INT32_MIN + 1,
};

// The hex formats end in the conversion letter because the test makes the %X and %p variants by
// replacing the last character. A format with text after the x would skip that part.
const char* const kUnsignedFormats[] = {
    "%u", "%1u", "%8u", "%08u", "%10u", "%011u", "%x", "%02x", "%8x", "%08x", "%09x",
};
// Includes values with the top bit set, which would print wrongly if taken as signed, and 171
// (0xab), whose two digits are both letters.
const uint32_t kUnsignedValues[] = {
    0, 1, 5, 9, 10, 15, 16, 171, 255, 256, 4095, 65535, 0x10000, 0xdeadbeef,
    0x80000000, UINT32_MAX,
};

TEST(Uvsnprintf, SignedConversionsMatchSnprintf)
{
    for (const char* pcFormat : kSignedFormats) {
        for (int32_t lValue : kSignedValues) {
            SCOPED_TRACE(std::string(pcFormat) + " of " + std::to_string(lValue));
            char pcOurs[256], pcLibc[256];
            // The value is passed twice for the sake of "%d %d"; the formats with one conversion
            // leave the second argument unread, which C allows.
            int iOurs = Format(pcOurs, sizeof(pcOurs), pcFormat, lValue, lValue);
            int iLibc = std::snprintf(pcLibc, sizeof(pcLibc), pcFormat, lValue, lValue);
            EXPECT_STREQ(pcOurs, pcLibc);
            EXPECT_EQ(iOurs, iLibc);
        }
    }
}

TEST(Uvsnprintf, UnsignedConversionsMatchSnprintf)
{
    for (const char* pcFormat : kUnsignedFormats) {
        for (uint32_t ulValue : kUnsignedValues) {
            SCOPED_TRACE(std::string(pcFormat) + " of " + std::to_string(ulValue));
            int iRet = 0;
            EXPECT_EQ(Ours(pcFormat, ulValue, &iRet), Libc(pcFormat, ulValue));
            EXPECT_EQ(iRet, (int)Libc(pcFormat, ulValue).size());

            // Upper-case and pointer conversions print the same digits.
            std::string sUpper(pcFormat), sPtr(pcFormat);
            // Only formats ending in x have these variants. C's own %X and %p would print
            // differently, so both are held against the output of %x.
            if (sUpper.back() == 'x') {
                sUpper.back() = 'X';
                sPtr.back() = 'p';
                EXPECT_EQ(Ours(sUpper.c_str(), ulValue), Libc(pcFormat, ulValue));
                EXPECT_EQ(Ours(sPtr.c_str(), ulValue), Libc(pcFormat, ulValue));
            }
        }
    }
}

TEST(Uvsnprintf, NegativeValuesInHexAreTheirTwosComplement)
{
    // The argument's 32 bits are read as unsigned: -1 gives eight f digits with no sign, and -2
    // under %u gives 4294967294.
    EXPECT_EQ(Ours("%x", -1), "ffffffff");
    EXPECT_EQ(Ours("%u", -2), Libc("%u", 4294967294u));
}

TEST(Uvsnprintf, CharactersAndStringsMatchSnprintf)
{
    const char* const kStrings[] = {"", "a", "Keyvane", "Access code changed"};
    for (const char* pcStr : kStrings) {
        SCOPED_TRACE(pcStr);
        EXPECT_EQ(Ours("%s", pcStr), Libc("%s", pcStr));
        EXPECT_EQ(Ours("<%s>", pcStr), Libc("<%s>", pcStr));
        // Ours pads after the string: C's left-justified form.
        EXPECT_EQ(Ours("%3s|", pcStr), Libc("%-3s|", pcStr));
        EXPECT_EQ(Ours("%10s|", pcStr), Libc("%-10s|", pcStr));
        // A leading zero in the width does not bring zero fill to strings: the expected padding is
        // still spaces, after the text.
        EXPECT_EQ(Ours("%020s|", pcStr), Libc("%-20s|", pcStr));
    }
    // Only the low byte of the argument is printed. 0x141 keeps 0x41, and -191 is 0xFFFFFF41 in 32
    // bits, so both come out as 'A'.
    for (int iChar : {(int)'A', (int)'z', (int)' ', 0x7f, 0x141, -191}) {
        SCOPED_TRACE(iChar);
        EXPECT_EQ(Ours("[%c]", iChar), Libc("[%c]", iChar));
    }
    EXPECT_EQ(Ours("100%%", 0), "100%");
}

TEST(Uvsnprintf, WidthIsIgnoredForCharacters)
{
    // The width digits are read and dropped, so they neither pad the character nor show up in the
    // output.
    EXPECT_EQ(Ours("[%5c]", 'x'), "[x]");
    EXPECT_EQ(Ours("[%05c]", 'x'), "[x]");
}

TEST(Uvsnprintf, MixedArgumentsInOneFormat)
{
    char pcBuf[128];
    int iRet = usprintf(pcBuf, "%s %s %2d %02d:%02d:%02d.%02d UT %d => %s\r\n", "Tue",
                        "Feb", 26, 14, 0, 4, 40, 2008, "Application started");
    EXPECT_STREQ(pcBuf, "Tue Feb 26 14:00:04.40 UT 2008 => Application started\r\n");
    EXPECT_EQ(iRet, (int)std::strlen(pcBuf));
    // 19 is the length of "Application started"; the other 36 characters are the time stamp, the
    // arrow with its spaces and the closing \r\n.
    EXPECT_EQ(iRet, 36 + 19);
}

TEST(Uvsnprintf, UnknownConversionPrintsErrorAndConsumesIt)
{
    // The first character after the percent sign and any width digits is taken as the conversion.
    // If it is unknown, all of that becomes ERROR and copying resumes right behind it, which is
    // why the d of %ld appears as plain text.
    struct Case {
        const char* pcFormat;
        const char* pcOut;
    } const kCases[] = {
        {"a%qb", "aERRORb"},
        {"%5q|", "ERROR|"},
        {"%-5d", "ERROR5d"},   // no flags: '-' is the conversion
        {"%ld", "ERRORd"},     // no length modifiers
        {"%.2d", "ERROR2d"},   // no precision
        {"%f%%", "ERROR%"},
    };
    for (const Case& sCase : kCases) {
        SCOPED_TRACE(sCase.pcFormat);
        int iRet = 0;
        EXPECT_EQ(Ours(sCase.pcFormat, 77, &iRet), sCase.pcOut);
        EXPECT_EQ(iRet, (int)std::strlen(sCase.pcOut));
    }
}

TEST(Uvsnprintf, UnknownConversionTakesNoArgument)
{
    char pcBuf[64];
    // 42 is the only argument. If %y consumed it, %d would have nothing valid left to read.
    Format(pcBuf, sizeof(pcBuf), "%y%d", 42);
    EXPECT_STREQ(pcBuf, "ERROR42");
}

TEST(Uvsnprintf, PercentAtTheEndPrintsErrorAndStops)
{
    // The format may end right after the percent sign or within the width digits. The formatter
    // must notice the terminator there and not step over it; the result is 3 characters of text
    // plus 5 of ERROR.
    for (const char* pcFormat : {"abc%", "abc%12", "abc%0"}) {
        SCOPED_TRACE(pcFormat);
        int iRet = 0;
        EXPECT_EQ(Ours(pcFormat, 1, &iRet), "abcERROR");
        EXPECT_EQ(iRet, 8);
    }
}

TEST(Uvsnprintf, HugeFillIsLeftOut)
{
    // Small on purpose: the returned length shows whether the fill was counted, and seven stored
    // characters show what came first. The fill is the width less the digits and sign, so width
    // 65536 leaves 65535 for 5 but 65534 for -5.
    char pcBuf[8];
    struct Case {
        const char* pcFormat;
        int32_t lValue;
        int iLength;
    } const kCases[] = {
        {"%65535d", 5, 65535},      // fill 65534: still below the limit
        {"%65536d", 5, 1},          // fill 65535: left out
        {"%065536d", 5, 1},
        {"%65536d", -5, 65536},     // the sign's place brings it back to 65534
        {"%65537d", -5, 2},
        {"%4294967298d", 5, 1},     // a width past 32 bits does not wrap to 2
        {"%99999999999999999999d", 5, 1},
    };
    for (const Case& sCase : kCases) {
        SCOPED_TRACE(sCase.pcFormat);
        std::memset(pcBuf, 'z', sizeof(pcBuf));
        EXPECT_EQ(Format(pcBuf, sizeof(pcBuf), sCase.pcFormat, sCase.lValue), sCase.iLength);
        // A length of 1 or 2 means the fill was dropped and the bare number remains. In the other
        // cases the leading spaces take up the whole buffer and the number itself is cut off.
        if (sCase.iLength <= 2) {
            EXPECT_EQ(std::string(pcBuf), Libc("%d", sCase.lValue));
        } else {
            EXPECT_STREQ(pcBuf, "       ");
        }
    }
}

TEST(Uvsnprintf, StringPaddingHasNoLimit)
{
    char pcBuf[4];
    // The limit on numeric fill does not apply here: 99998 spaces are counted after "ab", though
    // only one of them fits before the terminator.
    EXPECT_EQ(Format(pcBuf, sizeof(pcBuf), "%100000s", "ab"), 100000);
    EXPECT_STREQ(pcBuf, "ab ");
}

TEST(Uvsnprintf, SizeZeroWritesNothingAndSizeOneOnlyTheTerminator)
{
    char pcBuf[4] = {'x', 'x', 'x', 'x'};
    // With size 0 not even a terminator may be written, yet the length of "hello 12" is still
    // returned. This lets a caller measure a text first.
    EXPECT_EQ(Format(pcBuf, 0, "hello %d", 12), 8);
    EXPECT_EQ(std::string(pcBuf, 4), "xxxx");

    EXPECT_EQ(Format(pcBuf, 1, "hello %d", 12), 8);
    EXPECT_EQ(pcBuf[0], '\0');
    EXPECT_EQ(std::string(pcBuf + 1, 3), "xxx");
}

TEST(Uvsnprintf, TruncationKeepsWhatFitsAndCountsEverything)
{
    // Compared with the C library, whose snprintf has the same contract.
    struct Case {
        const char* pcFormat;
        const char* pcLibcFormat;
        bool bStrings;  // the arguments are "ab", "cd" rather than -42, 0xabcd
    } const kCases[] = {
        {"hello world", "hello world", false},
        {"%5d|%05d", "%5d|%05d", false},
        {"%x%x", "%x%x", false},
        {"%6s|%s", "%-6s|%s", true},
    };
    for (const Case& sCase : kCases) {
        // The full texts are 9 to 12 characters long, so sizes 1 to 15 cover the bare terminator,
        // cuts inside a number, string or padding, the exact fit and spare room.
        for (uint32_t ulSize = 1; ulSize < 16; ulSize++) {
            SCOPED_TRACE(std::string(sCase.pcFormat) + " size " + std::to_string(ulSize));
            char pcOurs[32], pcLibc[32];
            // The marker bytes make a write beyond ulSize visible in the check at the end of the
            // loop.
            std::memset(pcOurs, 'z', sizeof(pcOurs));
            int iOurs, iLibc;
            if (sCase.bStrings) {
                iOurs = Format(pcOurs, ulSize, sCase.pcFormat, "ab", "cd");
                iLibc = std::snprintf(pcLibc, ulSize, sCase.pcLibcFormat, "ab", "cd");
            } else {
                iOurs = Format(pcOurs, ulSize, sCase.pcFormat, -42, 0xabcdu);
                iLibc = std::snprintf(pcLibc, ulSize, sCase.pcLibcFormat, -42, 0xabcdu);
            }
            EXPECT_STREQ(pcOurs, pcLibc);
            EXPECT_EQ(iOurs, iLibc);
            EXPECT_EQ(pcOurs[ulSize], 'z');  // nothing past the size
        }
    }
}

TEST(Uvsnprintf, ErrorTextIsTruncatedAndCountedLikeText)
{
    char pcBuf[4];
    // Both ERROR texts count in full, 5 + 5, while the buffer keeps three characters and the
    // terminator.
    EXPECT_EQ(Format(pcBuf, sizeof(pcBuf), "%q%q"), 10);
    EXPECT_STREQ(pcBuf, "ERR");
}

//
// Calendar conversion.
//

std::tm Gmt(int64_t llTime)
{
    // gmtime_r works in UTC, so the host's time zone cannot affect the expected values.
    std::time_t tTimeT = (std::time_t)llTime;
    std::tm sTm{};
    gmtime_r(&tTimeT, &sTm);
    return sTm;
}

// Takes the full year and months from 1, and shifts them to struct tm's years since 1900 and
// months from 0. timegm is the UTC inverse of gmtime_r. The result is signed 64-bit, so moments
// before 1970 come out negative and those past 2038 stay exact.
int64_t Utc(int iYear, int iMon, int iDay, int iHour = 0, int iMin = 0, int iSec = 0)
{
    std::tm sTm{};
    sTm.tm_year = iYear - 1900;
    sTm.tm_mon = iMon - 1;
    sTm.tm_mday = iDay;
    sTm.tm_hour = iHour;
    sTm.tm_min = iMin;
    sTm.tm_sec = iSec;
    return (int64_t)timegm(&sTm);
}

// The first moment at which every-fourth-year leap counting goes wrong.
const int64_t kMarch2100 = Utc(2100, 3, 1);

// What the conversion must give: the true calendar up to 28 February 2100,
// then a 29 February 2100 and every later date one day early, with time of
// day and weekday still right.
void ExpectLikeHost(uint32_t ulTime)
{
    SCOPED_TRACE(ulTime);
    tTime sTime;
    // Filled with a pattern that is no valid date, so a field that ulocaltime leaves unset fails
    // the comparison.
    std::memset(&sTime, 0xA5, sizeof(sTime));
    ulocaltime(ulTime, &sTime);

    std::tm sNow = Gmt(ulTime);
    std::tm sDate = sNow;
    if (ulTime >= kMarch2100) {
        // Going back 86400 s gives the expected late date: for 2 March 2100 it yields 1 March. On
        // 1 March itself it yields 28 February, so the day is then set to 29.
        sDate = Gmt((int64_t)ulTime - 86400);
        if (ulTime < kMarch2100 + 86400) {
            sDate.tm_mday = 29;  // the day that the Gregorian calendar skips
        }
    }
    // tTime holds the full year, unlike struct tm, but shares its months from 0 and weekdays from
    // Sunday as 0.
    EXPECT_EQ(sTime.usYear, sDate.tm_year + 1900);
    EXPECT_EQ(sTime.ucMon, sDate.tm_mon);
    EXPECT_EQ(sTime.ucMday, sDate.tm_mday);
    EXPECT_EQ(sTime.ucWday, sNow.tm_wday);
    EXPECT_EQ(sTime.ucHour, sNow.tm_hour);
    EXPECT_EQ(sTime.ucMin, sNow.tm_min);
    EXPECT_EQ(sTime.ucSec, sNow.tm_sec);
}

TEST(Ulocaltime, KnownDays)
{
    // Months count from 0, so 1 is February. The last row is the largest 32-bit time, truly 7
    // February 2106.
    struct Case {
        uint32_t ulTime;
        uint16_t usYear;
        uint8_t ucMon, ucMday, ucWday, ucHour, ucMin, ucSec;
    } const kCases[] = {
        {0, 1970, 0, 1, 4, 0, 0, 0},                   // Thursday 1 January 1970
        {0x47C41B60, 2008, 1, 26, 2, 14, 0, 0},        // Tuesday 26 February 2008
        {4294967295u, 2106, 1, 6, 0, 6, 28, 15},       // one day early, a Sunday
    };
    for (const Case& sCase : kCases) {
        SCOPED_TRACE(sCase.ulTime);
        tTime sTime;
        ulocaltime(sCase.ulTime, &sTime);
        EXPECT_EQ(sTime.usYear, sCase.usYear);
        EXPECT_EQ(sTime.ucMon, sCase.ucMon);
        EXPECT_EQ(sTime.ucMday, sCase.ucMday);
        EXPECT_EQ(sTime.ucWday, sCase.ucWday);
        EXPECT_EQ(sTime.ucHour, sCase.ucHour);
        EXPECT_EQ(sTime.ucMin, sCase.ucMin);
        EXPECT_EQ(sTime.ucSec, sCase.ucSec);
        ExpectLikeHost(sCase.ulTime);
    }
}

TEST(Ulocaltime, BoundariesMatchHostCalendar)
{
    std::vector<int64_t> vTimes = {0, 1, 59, 60, 3599, 3600, 86399, 86400, 0x47C41B60};
    // 2000 is a leap year by the 400-year rule, 2100 is not one, and during 2038 the time passes
    // the signed 32-bit limit.
    for (int iYear : {1970, 1971, 1972, 1973, 1999, 2000, 2001, 2004, 2008, 2038, 2096, 2099, 2100}) {
        for (int iMon = 1; iMon <= 12; iMon++) {
            int64_t llFirst = Utc(iYear, iMon, 1);
            vTimes.push_back(llFirst);
            vTimes.push_back(llFirst - 1);  // last second of the month before
        }
        vTimes.push_back(Utc(iYear, 2, 28, 23, 59, 59));
        vTimes.push_back(Utc(iYear, 12, 31, 12, 0, 0));
        // 2100 is left out because timegm would turn its 29 February into 1 March.
        if (iYear % 4 == 0 && iYear != 2100) {
            vTimes.push_back(Utc(iYear, 2, 29));
            vTimes.push_back(Utc(iYear, 2, 29, 23, 59, 59));
        }
    }
    for (int64_t llTime : vTimes) {
        // The second before January 1970 is -1. Cast to uint32_t it would become a time in 2106
        // instead of being skipped.
        if (llTime >= 0) {
            ExpectLikeHost((uint32_t)llTime);
        }
    }
}

TEST(Ulocaltime, February2100IsTakenForALeapMonth)
{
    tTime sTime;
    // The last second on which the conversion and the true calendar agree.
    ulocaltime((uint32_t)Utc(2100, 2, 28, 23, 59, 59), &sTime);
    EXPECT_EQ(sTime.ucMon, 1);
    EXPECT_EQ(sTime.ucMday, 28);

    ulocaltime((uint32_t)Utc(2100, 3, 1, 8, 0, 0), &sTime);
    EXPECT_EQ(sTime.usYear, 2100);
    EXPECT_EQ(sTime.ucMon, 1);
    EXPECT_EQ(sTime.ucMday, 29);
    EXPECT_EQ(sTime.ucWday, Gmt(Utc(2100, 3, 1)).tm_wday);
    EXPECT_EQ(sTime.ucHour, 8);

    // The lag of one day persists across the year's end: 1 January 2101 still reads as 31 December
    // 2100.
    ulocaltime((uint32_t)Utc(2101, 1, 1), &sTime);
    EXPECT_EQ(sTime.usYear, 2100);
    EXPECT_EQ(sTime.ucMon, 11);
    EXPECT_EQ(sTime.ucMday, 31);
}

// The counter is 64 bits wide because a 32-bit one could never exceed UINT32_MAX, and the loop
// would not end.
TEST(Ulocaltime, SweepOfTheWholeRange)
{
    // 86399 s shifts the time of day by one second a day, so the sweep
    // meets every date and, over the years, every time of day.
    for (uint64_t ullTime = 0; ullTime <= UINT32_MAX; ullTime += 86399) {
        ExpectLikeHost((uint32_t)ullTime);
        // One wrong rule could fail on thousands of dates, so the sweep ends at the first time
        // that fails.
        if (HasFailure()) {
            break;
        }
    }
    // The steps of 86399 do not land on the last value of the range, so it is checked separately.
    ExpectLikeHost(UINT32_MAX);
}

TEST(Ulocaltime, DaysToMonthTable)
{
    const int16_t kDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(g_psDaysToMonth[i], kDays[i]);
        // Day of the year counts from 0, so on the first of a month it equals the days before that
        // month. 1970 is a common year, as the table assumes.
        EXPECT_EQ(g_psDaysToMonth[i], Gmt(Utc(1970, i + 1, 1)).tm_yday);
    }
}

//
// String helpers.
//

TEST(Ustrncpy, CopiesPadsAndLeavesOutTheTerminatorWhenFull)
{
    char pcBuf[8];

    std::memset(pcBuf, 'x', sizeof(pcBuf));
    // A count of zero writes nothing and still returns the destination.
    EXPECT_EQ(ustrncpy(pcBuf, "abc", 0), pcBuf);
    EXPECT_EQ(std::string(pcBuf, 8), "xxxxxxxx");

    std::memset(pcBuf, 'x', sizeof(pcBuf));
    // The three characters are followed by zeros up to the count of 6; the two bytes beyond it
    // keep their marker.
    ustrncpy(pcBuf, "abc", 6);
    EXPECT_EQ(std::string(pcBuf, 8), std::string("abc\0\0\0xx", 8));

    std::memset(pcBuf, 'x', sizeof(pcBuf));
    ustrncpy(pcBuf, "abcdef", 4);
    EXPECT_EQ(std::string(pcBuf, 8), "abcdxxxx");

    std::memset(pcBuf, 'x', sizeof(pcBuf));
    // The text fills the count exactly, so there is no room for a terminator and none is written
    // past it.
    ustrncpy(pcBuf, "abcd", 4);
    EXPECT_EQ(std::string(pcBuf, 8), "abcdxxxx");

    std::memset(pcBuf, 'x', sizeof(pcBuf));
    ustrncpy(pcBuf, "", 3);
    EXPECT_EQ(std::string(pcBuf, 8), std::string("\0\0\0xxxxx", 8));
}

TEST(Ustrlen, CountsUpToTheTerminator)
{
    // The last string counts as 2: what follows its embedded zero is not seen.
    for (const char* pcStr : {"", "a", "Door locked", "ab\0cd"}) {
        EXPECT_EQ(ustrlen(pcStr), (int)std::strlen(pcStr));
    }
}

TEST(Ustrncmp, ReturnsTheSignOfTheFirstDifference)
{
    // A string that ends early compares as smaller, since its terminator is below any other byte:
    // "ab" against "abc" differs at the third position, and a count of 2 never gets there.
    struct Case {
        const char* pcA;
        const char* pcB;
        int iCount;
        int iResult;
    } const kCases[] = {
        {"ab", "abc", 3, -1},
        {"ab", "abc", 2, 0},
        {"abc", "ab", 3, 1},
        {"abc", "abd", 3, -1},
        {"abd", "abc", 5, 1},
        {"abc", "abd", 2, 0},
        {"same", "same", 10, 0},     // both end before the count
        {"", "", 1, 0},
        {"x", "y", 0, 0},
        {"\x80", "a", 1, 1},         // bytes compare unsigned
        {"a", "\xff", 1, -1},
        {"GET /index.html", "GET /", 5, 0},
    };
    for (const Case& sCase : kCases) {
        SCOPED_TRACE(std::string(sCase.pcA) + " vs " + sCase.pcB);
        int iRet = ustrncmp(sCase.pcA, sCase.pcB, sCase.iCount);
        EXPECT_EQ(iRet, sCase.iResult);
        int iLibc = std::strncmp(sCase.pcA, sCase.pcB, (size_t)sCase.iCount);
        // strncmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before the
        // comparison.
        EXPECT_EQ(iRet, (iLibc > 0) - (iLibc < 0));
    }
}

TEST(Ustrstr, FindsTheFirstWholeOccurrence)
{
    struct Case {
        const char* pcHaystack;
        const char* pcNeedle;
        int iAt;  // -1 for none
    } const kCases[] = {
        {"hello world", "world", 6},
        {"hello world", "o", 4},
        {"hello world", "hello world", 0},
        {"hello world", "hello world!", -1},
        {"hello", "xyz", -1},
        {"aaab", "aab", 1},           // a partial match just before the real one
        {"code ~~~~ here ~~~~", "~~~~", 5},
        {"abc", "", 0},
        {"", "", -1},                 // an empty haystack never matches
        {"", "a", -1},
        {"abcab", "cab", 2},
    };
    for (const Case& sCase : kCases) {
        SCOPED_TRACE(std::string(sCase.pcHaystack) + " / " + sCase.pcNeedle);
        char* pcAt = ustrstr(sCase.pcHaystack, sCase.pcNeedle);
        // These rows are not compared with strstr, because C finds an empty needle in an empty
        // haystack where ustrstr returns null.
        if (sCase.iAt < 0) {
            EXPECT_EQ(pcAt, nullptr);
        } else {
            EXPECT_EQ(pcAt, sCase.pcHaystack + sCase.iAt);
            if (*sCase.pcHaystack) {
                EXPECT_EQ(pcAt, std::strstr(sCase.pcHaystack, sCase.pcNeedle));
            }
        }
    }
}

}  // namespace
