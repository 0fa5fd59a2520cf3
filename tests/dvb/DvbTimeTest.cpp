#include "dvb/DvbTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/Environment.h"

namespace {

// The local time zone decides how the UTC fields are read; every case pins it.
class DvbTime : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        if (m_hadTz) m_savedTz = tz;
        UseZone("UTC");
    }
    void TearDown() override {
        if (m_hadTz) {
            SetEnvironment("TZ", m_savedTz.c_str());
        } else {
            UnsetEnvironment("TZ");
        }
        ReadTimeZone();
    }
    static void UseZone(const char* zone) {
        SetEnvironment("TZ", zone);
        ReadTimeZone();
    }

    bool m_hadTz = false;
    std::string m_savedTz;
};

constexpr uint16_t kMjd1970 = 40587;  // 1970-01-01

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

TEST(BcdTime, DigitsAndTotalSeconds) {
    struct {
        uint32_t bcd;
        int32_t h, m, s, total;
    } const cases[] = {
        {0x014530, 1, 45, 30, 6330},
        {0x000000, 0, 0, 0, 0},
        {0xFFFFFF, 165, 165, 165, 604065},  // the undefined time
        {0x240000, 24, 0, 0, 86400},        // no carry anywhere
        {0x0A5F09, 10, 65, 9, 39909},       // digits above 9 count with their own value
        {0x235959, 23, 59, 59, 86399},
    };
    for (const auto& c : cases) {
        CBcdTime t(c.bcd);
        EXPECT_EQ(t.GetBcd(), c.bcd);
        EXPECT_EQ(t.GetHours(), c.h) << std::hex << c.bcd;
        EXPECT_EQ(t.GetMinutes(), c.m) << std::hex << c.bcd;
        EXPECT_EQ(t.GetSeconds(), c.s) << std::hex << c.bcd;
        EXPECT_EQ(t.GetTotalSeconds(), c.total) << std::hex << c.bcd;
    }
}

TEST_F(DvbTime, WorkedExample) {
    CMjdUtcTime t(0xC079, 0x124500);
    EXPECT_EQ(t.GetMjd(), 0xC079);
    EXPECT_EQ(t.GetYear(), 1993);
    EXPECT_EQ(t.GetMonth(), 10);
    EXPECT_EQ(t.GetDay(), 13);
    EXPECT_EQ(t.GetHours(), 12);
    EXPECT_EQ(t.GetMinutes(), 45);
    EXPECT_EQ(t.GetSeconds(), 0);
    EXPECT_EQ(t.GetTimeValue(), 750516300);
    EXPECT_EQ(t.GetText(), "Wed Oct 13 12:45:00 1993\n");
}

TEST_F(DvbTime, MjdDates) {
    struct {
        uint16_t mjd;
        int32_t y, m, d;
    } const cases[] = {
        {15079, 1900, 3, 1}, {51544, 2000, 1, 1},  {51604, 2000, 3, 1}, {54159, 2007, 2, 28},
        {54160, 2007, 3, 1}, {kMjd1970, 1970, 1, 1}, {65442, 2038, 1, 19}, {65535, 2038, 4, 22},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CMjdUtcTime t(c.mjd, 0x123456);
        EXPECT_EQ(t.GetYear(), c.y) << c.mjd;
        EXPECT_EQ(t.GetMonth(), c.m) << c.mjd;
        EXPECT_EQ(t.GetDay(), c.d) << c.mjd;
    }
}

// Every MJD from 1900-03-01 on gives the Gregorian date, and, in UTC, the calendar time of
// its midnight wherever a signed 32-bit time_t holds it; the text is always 25 characters.
TEST_F(DvbTime, EveryMjdAgreesWithTheCalendar) {
    for (uint32_t mjd = 0; mjd <= 0xFFFF; ++mjd) {
        CMjdUtcTime t(static_cast<uint16_t>(mjd), 0);
        ASSERT_EQ(t.GetText().size(), 25u) << mjd;
        ASSERT_EQ(t.GetText().back(), '\n') << mjd;
        if (mjd < 15079) continue;
        ASSERT_EQ(DaysFromCivil(t.GetYear(), t.GetMonth(), t.GetDay()), int64_t(mjd) - kMjd1970) << mjd;
        const int64_t seconds = (int64_t(mjd) - kMjd1970) * 86400;
        const int64_t expected = seconds >= 0 && seconds <= INT32_MAX ? seconds : -1;
        ASSERT_EQ(t.GetTimeValue(), expected) << mjd;
    }
}

// The exact date of any MJD agrees with the standard's formula from 1900-03-01 on, and
// with the calendar before it too (MJD 0 is 1858-11-17).
TEST_F(DvbTime, CalendarDateOfAnyMjd) {
    for (uint32_t mjd = 0; mjd <= 0x1FFFF; ++mjd) {
        const SCalendarDate date = MjdToCalendarDate(mjd);
        ASSERT_EQ(DaysFromCivil(date.year, static_cast<int>(date.month), static_cast<int>(date.day)),
                  int64_t(mjd) - kMjd1970)
            << mjd;
        if (mjd < 15079 || mjd > 0xFFFF) continue;
        const CMjdUtcTime t(static_cast<uint16_t>(mjd), 0);
        ASSERT_EQ(date.year, t.GetYear()) << mjd;
        ASSERT_EQ(static_cast<int32_t>(date.month), t.GetMonth()) << mjd;
        ASSERT_EQ(static_cast<int32_t>(date.day), t.GetDay()) << mjd;
    }
    const SCalendarDate zero = MjdToCalendarDate(0);
    EXPECT_EQ(zero.year, 1858);
    EXPECT_EQ(zero.month, 11u);
    EXPECT_EQ(zero.day, 17u);
}

TEST(MjdUtcSeconds, IsTheTrueUtcInstant) {
    EXPECT_EQ(kMjdOfUnixEpoch, kMjd1970);
    EXPECT_EQ(MjdUtcSeconds(40587, 0x000000), 0);
    EXPECT_EQ(MjdUtcSeconds(0xC079, 0x124500), 750516300);  // 1993-10-13 12:45:00 UTC
    EXPECT_EQ(MjdUtcSeconds(51544, 0x235959), 946771199);   // 2000-01-01 23:59:59 UTC
    EXPECT_EQ(MjdUtcSeconds(0, 0x000000), -40587LL * 86400);
}

TEST_F(DvbTime, EdgesOfThe32BitCalendarTime) {
    struct {
        uint16_t mjd;
        uint32_t bcd;
        int32_t value;
        const char* text;
    } const cases[] = {
        {kMjd1970, 0x000000, 0, "Thu Jan 01 00:00:00 1970\n"},
        // One second earlier there is no calendar time: the fields as given, weekday Sun.
        {kMjd1970 - 1, 0x235959, -1, "Sun Dec 31 23:59:59 1969\n"},
        {65442, 0x031407, INT32_MAX, "Tue Jan 19 03:14:07 2038\n"},
        {65442, 0x031408, -1, "Sun Jan 19 03:14:08 2038\n"},
        {65535, 0x123456, -1, "Sun Apr 22 12:34:56 2038\n"},
        {65535, 0xFFFFFF, -1, "Sun Apr 22 ??:??:?? 2038\n"},
    };
    for (const auto& c : cases) {
        CMjdUtcTime t(c.mjd, c.bcd);
        EXPECT_EQ(t.GetTimeValue(), c.value) << c.mjd << " " << std::hex << c.bcd;
        EXPECT_EQ(t.GetText(), c.text) << c.mjd << " " << std::hex << c.bcd;
    }
}

// mjd 0 and the meaningless dates below 15079 have no month name: the month shows as
// "???", and a number that cannot fill its column as question marks.
TEST_F(DvbTime, DatesWithoutAMonthStillGiveA25CharacterText) {
    CMjdUtcTime zero(0, 0x124500);
    EXPECT_EQ(zero.GetYear(), 0);
    EXPECT_EQ(zero.GetMonth(), 0);
    EXPECT_EQ(zero.GetDay(), 0);
    EXPECT_EQ(zero.GetHours(), 12);
    EXPECT_EQ(zero.GetTimeValue(), -1);
    EXPECT_EQ(zero.GetText(), "Sun ??? 00 12:45:00 0000\n");
    EXPECT_EQ(CMjdUtcTime(0, 0xFFFFFF).GetText(), "Sun ??? 00 ??:??:?? 0000\n");

    CMjdUtcTime one(1, 0);
    EXPECT_EQ(one.GetYear(), 1859);
    EXPECT_EQ(one.GetMonth(), -1);
    EXPECT_EQ(one.GetDay(), 20);
    EXPECT_EQ(one.GetText(), "Sun ??? 20 00:00:00 1859\n");
}

// Out-of-range times of day are carried into the date by the normalisation; the fields
// keep what was received.
TEST_F(DvbTime, NormalisationCarriesIntoTheTextOnly) {
    CMjdUtcTime midnight(0xC079, 0x240000);
    EXPECT_EQ(midnight.GetDay(), 13);
    EXPECT_EQ(midnight.GetHours(), 24);
    EXPECT_EQ(midnight.GetTimeValue(), 750556800);
    EXPECT_EQ(midnight.GetText(), "Thu Oct 14 00:00:00 1993\n");

    CMjdUtcTime invalid(0xC079, 0xA00000);  // 100 hours
    EXPECT_EQ(invalid.GetHours(), 100);
    EXPECT_EQ(invalid.GetTimeValue(), 750830400);
    EXPECT_EQ(invalid.GetText(), "Sun Oct 17 04:00:00 1993\n");
}

// The UTC fields are read as local standard time, in zones with and without daylight saving;
// where the zone keeps daylight saving on that date the text shows the hour one higher.
TEST_F(DvbTime, FieldsAreReadAsLocalStandardTime) {
    const int32_t october = 750516300;  // 1993-10-13 12:45:00 UTC
    const int32_t july = 742567500;     // 1993-07-13 12:45:00 UTC

    UseZone("JST-9");
    CMjdUtcTime tokyo(0xC079, 0x124500);
    EXPECT_EQ(tokyo.GetTimeValue(), october - 9 * 3600);
    EXPECT_EQ(tokyo.GetText(), "Wed Oct 13 12:45:00 1993\n");

    // A zone without daylight saving: the text is the fields in winter and in summer.
    UseZone("CET-1");
    CMjdUtcTime standardSummer(0xC079 - 92, 0x124500);  // 1993-07-13
    EXPECT_EQ(standardSummer.GetTimeValue(), july - 3600);
    EXPECT_EQ(standardSummer.GetText(), "Tue Jul 13 12:45:00 1993\n");

#ifdef _WIN32
    // The Windows C runtime applies no rule of TZ: it keeps daylight saving by the rules of
    // the machine's own time zone, which a test cannot pin. Only zones without it serve here.
#else
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    CMjdUtcTime winter(0xC079 + 60, 0x124500);  // 1993-12-12, standard time
    EXPECT_EQ(winter.GetTimeValue(), october + 60 * 86400 - 3600);
    EXPECT_EQ(winter.GetText(), "Sun Dec 12 12:45:00 1993\n");
    CMjdUtcTime summer(0xC079 - 92, 0x124500);  // 1993-07-13, daylight saving
    EXPECT_EQ(summer.GetYear(), 1993);
    EXPECT_EQ(summer.GetMonth(), 7);
    EXPECT_EQ(summer.GetDay(), 13);
    EXPECT_EQ(summer.GetHours(), 12);
    EXPECT_EQ(summer.GetTimeValue(), july - 3600);
    EXPECT_EQ(summer.GetText(), "Tue Jul 13 13:45:00 1993\n");
#endif
}
