#include "dvb/DvbTime.h"

#include <cstdint>
#include <ctime>

namespace {

int32_t BcdPair(uint32_t v, int shift) {
    return static_cast<int32_t>(((v >> (shift + 4)) & 0xF) * 10 + ((v >> shift) & 0xF));
}

constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendName(std::string& out, int index, const char* const* names, int count) {
    out.append(index >= 0 && index < count ? names[index] : "???");
}

// A number in exactly width digits with leading zeros; question marks when it does not fit.
void AppendNumber(std::string& out, long long value, int width) {
    long long limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    if (value < 0 || value >= limit) {
        out.append(static_cast<size_t>(width), '?');
        return;
    }
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<size_t>(width));
}

// The 25-character form "Www Mmm dd hh:mm:ss yyyy\n" of a broken-down time, safe for any
// member values.
std::string FormatTime(const std::tm& tm) {
    std::string out;
    out.reserve(25);
    AppendName(out, tm.tm_wday, kWeekdays, 7);
    out.push_back(' ');
    AppendName(out, tm.tm_mon, kMonths, 12);
    out.push_back(' ');
    AppendNumber(out, tm.tm_mday, 2);
    out.push_back(' ');
    AppendNumber(out, tm.tm_hour, 2);
    out.push_back(':');
    AppendNumber(out, tm.tm_min, 2);
    out.push_back(':');
    AppendNumber(out, tm.tm_sec, 2);
    out.push_back(' ');
    AppendNumber(out, static_cast<long long>(tm.tm_year) + 1900, 4);
    out.push_back('\n');
    return out;
}

}  // namespace

CBcdTime::CBcdTime(uint32_t value)
    : bcd(value),
      hours(BcdPair(value, 16)),
      minutes(BcdPair(value, 8)),
      seconds(BcdPair(value, 0)),
      total_seconds((hours * 60 + minutes) * 60 + seconds) {}

CBcdTime::~CBcdTime() = default;

CMjdUtcTime::CMjdUtcTime(uint16_t mjdValue, uint32_t bcdValue)
    : CBcdTime(bcdValue), mjd(mjdValue), year(0), month(0), day(0), time_value(-1) {
    // The MJD to calendar date conversion of the DVB standard, in double precision with
    // truncation toward zero. Exact for 15079 (1900-03-01) up to 65535 (2038-04-22).
    if (mjd != 0) {
        const double m = mjd;
        const int y1 = static_cast<int>((m - 15078.2) / 365.25);
        const int yearDays = static_cast<int>(y1 * 365.25);
        const int m1 = static_cast<int>((m - 14956.1 - yearDays) / 30.6001);
        day = static_cast<int32_t>(mjd) - 14956 - yearDays - static_cast<int>(m1 * 30.6001);
        const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
        year = y1 + k + 1900;
        month = m1 - 1 - k * 12;
    }

    // The fields read as local standard time, as the C runtime's mktime reads them.
    std::tm fields{};
    fields.tm_sec = GetSeconds();
    fields.tm_min = GetMinutes();
    fields.tm_hour = GetHours();
    fields.tm_mday = day;
    fields.tm_mon = month - 1;
    fields.tm_year = year - 1900;
    fields.tm_isdst = 0;

    // The normalisation runs on a copy: where there is no 32-bit calendar time the text
    // shows the fields as given, with the weekday of the zeroed structure.
    std::tm normalised = fields;
    const std::time_t t = std::mktime(&normalised);
    const bool fits = t != static_cast<std::time_t>(-1) && t >= 0 && t <= INT32_MAX;
    if (fits) time_value = static_cast<int32_t>(t);
    text = FormatTime(fits ? normalised : fields);
}

CMjdUtcTime::~CMjdUtcTime() = default;

int64_t MjdUtcSeconds(uint16_t mjd, uint32_t bcd) {
    constexpr int64_t kSecondsPerDay = 86400;
    return (static_cast<int64_t>(mjd) - kMjdOfUnixEpoch) * kSecondsPerDay + CBcdTime(bcd).GetTotalSeconds();
}

SCalendarDate MjdToCalendarDate(uint32_t mjd) {
    // Days since 0000-03-01, in eras of 400 years that begin on 1 March.
    constexpr int64_t kDaysFromMarchZeroTo1970 = 719468;
    const int64_t z = static_cast<int64_t>(mjd) - kMjdOfUnixEpoch + kDaysFromMarchZeroTo1970;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<uint32_t>(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    SCalendarDate date{};
    date.day = doy - (153 * mp + 2) / 5 + 1;
    date.month = mp < 10 ? mp + 3 : mp - 9;
    date.year = static_cast<int32_t>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}
