#pragma once
// DVB time values: the 24-bit BCD hhmmss and the 40-bit MJD + BCD UTC date-time.
//
// Sections and descriptors keep the raw fields; these values are built from them on
// demand. The calendar time is that of a 32-bit C runtime: the UTC fields read as local
// standard time, -1 wherever a signed 32-bit time_t cannot hold the instant (before
// 1970-01-01 00:00:00 and after 2038-01-19 03:14:07 UTC).

#include <cstdint>
#include <string>

class CBcdTime {
public:
    // The BCD value: hours in bits 23..16, minutes in bits 15..8, seconds in bits 7..0.
    // Digits are not checked: a nibble above 9 counts with its own value.
    explicit CBcdTime(uint32_t bcd);
    virtual ~CBcdTime();

    uint32_t GetBcd() const { return bcd; }
    int32_t GetHours() const { return hours; }
    int32_t GetMinutes() const { return minutes; }
    int32_t GetSeconds() const { return seconds; }
    int32_t GetTotalSeconds() const { return total_seconds; }

private:
    uint32_t bcd;
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
    int32_t total_seconds;
};

class CMjdUtcTime : public CBcdTime {
public:
    CMjdUtcTime(uint16_t mjd, uint32_t bcd);
    ~CMjdUtcTime() override;

    uint16_t GetMjd() const { return mjd; }
    // The calendar date; all three are 0 when mjd is 0.
    int32_t GetYear() const { return year; }
    int32_t GetMonth() const { return month; }
    int32_t GetDay() const { return day; }
    // Seconds since 1970-01-01 00:00:00 UTC of the fields read as local standard time,
    // or -1.
    int32_t GetTimeValue() const { return time_value; }
    // "Www Mmm dd hh:mm:ss yyyy\n", always 25 characters: the normalised local time, or
    // the fields as given with weekday Sun when there is no calendar time. A name or
    // number that has no place in its column shows as question marks.
    const std::string& GetText() const { return text; }

private:
    uint16_t mjd;
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t time_value;
    std::string text;
};

// 1970-01-01 as a Modified Julian Date.
inline constexpr int64_t kMjdOfUnixEpoch = 40587;

// The UTC instant of an MJD and a BCD hhmmss time, in seconds since 1970-01-01 00:00:00
// UTC; the BCD digits count as CBcdTime reads them.
int64_t MjdUtcSeconds(uint16_t mjd, uint32_t bcd);

// A date of the proleptic Gregorian calendar.
struct SCalendarDate {
    int32_t year;
    uint32_t month;  // 1 to 12
    uint32_t day;    // 1 to 31
};

// The Gregorian date of any Modified Julian Date, counted in whole days from 1970-01-01.
// CMjdUtcTime keeps the standard's own formula, which gives the same date from
// 1900-03-01 (MJD 15079) on and meaningless ones before it; this one is exact before too.
SCalendarDate MjdToCalendarDate(uint32_t mjd);
