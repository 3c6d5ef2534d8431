#include "CommonDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CommonException.h"

namespace {
// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr int64_t kDelphiEpochOffset = 693594;

// One day past 9999-12-31.
constexpr double kMaxDateTimeMagnitude = 2958466.0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t DaysFromCivilOrigin(int y, int m, int d) {
    // Days since 0001-01-01 where that day is day 1.
    static const int cum[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                   {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
    int64_t yy = y - 1;
    return yy * 365 + yy / 4 - yy / 100 + yy / 400 + cum[IsLeap(y) ? 1 : 0][m] + d;
}
}  // namespace

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

TDateTime EncodeDate(int year, int month, int day) {
    if (month < 1 || month > 12) throw EConvertError("Invalid month " + std::to_string(month) + " in a date");
    return static_cast<double>(DaysFromCivilOrigin(year, month, day) - kDelphiEpochOffset);
}

TDateTime EncodeDateChecked(int year, int month, int day) {
    if (!IsValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
    return EncodeDate(year, month, day);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / MSecsPerDay;
}

TDateTime EncodeDateTime(const TDateTimeFields& f) {
    TDateTime date = EncodeDate(f.Year, f.Month, f.Day);
    TDateTime time = EncodeTime(f.Hour, f.Minute, f.Second, f.Millisecond);
    // Before the epoch the fraction counts away from zero, as the format has it.
    return date >= 0 ? date + time : date - time;
}

TDateTimeFields DecodeDateTime(TDateTime value) {
    TDateTimeFields f;
    // Beyond 9999-12-31 (and NaN) there is no calendar date to give.
    if (!(std::fabs(value) < kMaxDateTimeMagnitude)) throw EConvertError("Invalid date-time value");
    // Round to the millisecond first so 0.99999999 does not read as 23:59:59.999.
    double msTotal = std::round(std::fabs(value) * MSecsPerDay);
    int64_t days = static_cast<int64_t>(msTotal / MSecsPerDay);
    int64_t ms = static_cast<int64_t>(msTotal - static_cast<double>(days) * MSecsPerDay);
    if (value < 0) days = -days;
    int64_t n = days + kDelphiEpochOffset;  // day 1 = 0001-01-01
    // Civil from days (Howard Hinnant), shifted to the 0000-03-01 era base.
    int64_t z = n + 306 - 1;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    f.Year = static_cast<int>(y);
    f.Month = static_cast<int>(m);
    f.Day = static_cast<int>(d);
    f.Hour = static_cast<int>(ms / 3600000);
    f.Minute = static_cast<int>(ms / 60000 % 60);
    f.Second = static_cast<int>(ms / 1000 % 60);
    f.Millisecond = static_cast<int>(ms % 1000);
    return f;
}

TDateTime UnixToDateTime(std::time_t t) {
    struct tm tmv {};
    if (!localtime_r(&t, &tmv) || tmv.tm_year + 1900 < 1 || tmv.tm_year + 1900 > 9999)
        throw EConvertError("Time " + std::to_string(t) + " has no local date");
    TDateTimeFields f{
        tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, 0};
    return EncodeDateTime(f);
}

struct tm DateTimeFieldsToTm(const TDateTimeFields& f) {
    struct tm tmv {};
    tmv.tm_year = f.Year - 1900;
    tmv.tm_mon = f.Month - 1;
    tmv.tm_mday = f.Day;
    tmv.tm_hour = f.Hour;
    tmv.tm_min = f.Minute;
    tmv.tm_sec = f.Second;
    return tmv;
}

std::time_t DateTimeToUnix(TDateTime value) {
    const TDateTimeFields f = DecodeDateTime(value);
    // The local time read as standard (0) or daylight (1) time; exact when
    // that reading gives back the same clock time.
    auto attempt = [&f](int isdst, bool& exact) {
        struct tm tmv = DateTimeFieldsToTm(f);
        tmv.tm_isdst = isdst;
        std::time_t t = mktime(&tmv);
        struct tm back {};
        exact = localtime_r(&t, &back) != nullptr && back.tm_year == f.Year - 1900 &&
                back.tm_mon == f.Month - 1 && back.tm_mday == f.Day && back.tm_hour == f.Hour &&
                back.tm_min == f.Minute && back.tm_sec == f.Second;
        return t;
    };
    bool standardExact = false, daylightExact = false;
    const std::time_t standard = attempt(0, standardExact);
    const std::time_t daylight = attempt(1, daylightExact);
    // A clock time that occurs twice (autumn) is its first occurrence; one
    // that does not occur (the spring gap) is moved forward by the gap.
    if (standardExact && daylightExact) return std::min(standard, daylight);
    if (standardExact) return standard;
    if (daylightExact) return daylight;
    return std::max(standard, daylight);
}

TDateTime Now() {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv {};
    localtime_r(&ts.tv_sec, &tmv);
    TDateTimeFields f{tmv.tm_year + 1900,
                      tmv.tm_mon + 1,
                      tmv.tm_mday,
                      tmv.tm_hour,
                      tmv.tm_min,
                      tmv.tm_sec,
                      static_cast<int>(ts.tv_nsec / 1000000)};
    return EncodeDateTime(f);
}

TDateTime Today() { return DateOf(Now()); }
TDateTime DateOf(TDateTime value) { return std::trunc(value); }

int DayOfWeek(TDateTime value) {
    // 1899-12-30 was a Saturday (7). Before the epoch the whole-day part
    // counts towards zero (-1.25 is 29 December 1899, 06:00).
    if (!(std::fabs(value) < kMaxDateTimeMagnitude)) throw EConvertError("Invalid date-time value");
    int64_t days = static_cast<int64_t>(std::trunc(value));
    int64_t r = ((days % 7) + 7) % 7;  // 0 = Saturday
    return static_cast<int>((r + 6) % 7) + 1;
}

int DayOfTheWeek(TDateTime value) {
    int d = DayOfWeek(value);  // 1 = Sunday
    return d == 1 ? 7 : d - 1;
}

TDateTime IncMonth(TDateTime value, int months) {
    TDateTimeFields f = DecodeDateTime(value);
    int total = f.Year * 12 + (f.Month - 1) + months;
    f.Year = total / 12;
    f.Month = total % 12 + 1;
    if (f.Day > DaysInMonth(f.Year, f.Month)) f.Day = DaysInMonth(f.Year, f.Month);
    return EncodeDateTime(f);
}

std::string DateToISOText(TDateTime value) {
    TDateTimeFields f = DecodeDateTime(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", f.Year, f.Month, f.Day);
    return buf;
}

std::string DateTimeToISOText(TDateTime value) {
    TDateTimeFields f = DecodeDateTime(value);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.Year, f.Month, f.Day, f.Hour, f.Minute,
                  f.Second);
    return buf;
}

namespace {
// Reads exactly `width` digits at `pos`.
bool ReadDigits(const std::string& text, size_t pos, size_t width, int& value) {
    if (pos + width > text.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}
}  // namespace

TDateTime ISOTextToDateTime(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    bool ok = (text.size() == 10 || text.size() == 19) && ReadDigits(text, 0, 4, y) && text[4] == '-' &&
              ReadDigits(text, 5, 2, mo) && text[7] == '-' && ReadDigits(text, 8, 2, d);
    if (ok && text.size() == 19)
        ok = (text[10] == ' ' || text[10] == 'T') && ReadDigits(text, 11, 2, h) && text[13] == ':' &&
             ReadDigits(text, 14, 2, mi) && text[16] == ':' && ReadDigits(text, 17, 2, s);
    if (!ok || !IsValidDate(y, mo, d) || h > 23 || mi > 59 || s > 59)
        throw EConvertError("'" + text + "' is not a valid date and time");
    TDateTimeFields f{y, mo, d, h, mi, s, 0};
    return EncodeDateTime(f);
}
