/*
 * Implements the day-count date-time value: calendar arithmetic converts between fields and
 * values, localtime_r and mktime bridge to Unix time, and fixed-width texts are formatted and
 * parsed. Encoding goes through DaysFromCivilOrigin minus the epoch offset. Decoding runs the
 * reverse civil-from-days algorithm on the same day numbers. IncMonth, the ISO texts and
 * DateTimeToUnix all pass through DecodeDateTime, so its range check applies to them too.
 */
#include "CommonDateTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CommonException.h"

namespace {
// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr int64_t KDelphiEpochOffset = 693594;

// One day past 9999-12-31.
constexpr double KMaxDateTimeMagnitude = 2958466.0;

bool IsLeap(int Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

int64_t DaysFromCivilOrigin(int Y, int M, int D) {
    // Days since 0001-01-01 where that day is day 1.
    static const int Cum[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                   {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
    int64_t Yy = Y - 1;
    // Worked for the epoch, 1899-12-30: 1898 * 365 + 474 - 18 + 4 = 693230, plus 334 days before
    // December and 30 gives 693594, the epoch offset, so EncodeDate returns 0.
    return Yy * 365 + Yy / 4 - Yy / 100 + Yy / 400 + Cum[IsLeap(Y) ? 1 : 0][M] + D;
}
}  // namespace

int DaysInMonth(int Year, int Month) {
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12) return 0;
    return Month == 2 && IsLeap(Year) ? 29 : Days[Month - 1];
}

bool IsValidDate(int Year, int Month, int Day) {
    return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
           Day <= DaysInMonth(Year, Month);
}

TDateTime EncodeDate(int Year, int Month, int Day) {
    if (Month < 1 || Month > 12) throw EConvertError("Invalid month " + std::to_string(Month) + " in a date");
    // Only the month is checked because it indexes the table; a day past the month's end runs on,
    // so 2024-01-32 encodes as 2024-02-01.
    return static_cast<double>(DaysFromCivilOrigin(Year, Month, Day) - KDelphiEpochOffset);
}

TDateTime EncodeDateChecked(int Year, int Month, int Day) {
    if (!IsValidDate(Year, Month, Day)) throw EConvertError("Invalid argument to date encode");
    return EncodeDate(Year, Month, Day);
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int Millisecond) {
    // Example: 06:00 is 21600000 ms, a quarter of 86400000, so the result is 0.25.
    return (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + Millisecond) / MSecsPerDay;
}

TDateTime EncodeDateTime(const TDateTimeFields& F) {
    TDateTime Date = EncodeDate(F.Year, F.Month, F.Day);
    TDateTime Time = EncodeTime(F.Hour, F.Minute, F.Second, F.Millisecond);
    // Before the epoch the fraction counts away from zero, as the format has it.
    return Date >= 0 ? Date + Time : Date - Time;
}

TDateTimeFields DecodeDateTime(TDateTime Value) {
    TDateTimeFields F;
    // Beyond 9999-12-31 (and NaN) there is no calendar date to give.
    if (!(std::fabs(Value) < KMaxDateTimeMagnitude)) throw EConvertError("Invalid date-time value");
    // Round to the millisecond first so 0.99999999 does not read as 23:59:59.999.
    double MsTotal = std::round(std::fabs(Value) * MSecsPerDay);
    // The absolute value is split into days and time, and the sign goes back on the days only:
    // -1.25 gives 108000000 ms, which is 1 day and 21600000 ms (06:00), then Days = -1.
    int64_t Days = static_cast<int64_t>(MsTotal / MSecsPerDay);
    int64_t Ms = static_cast<int64_t>(MsTotal - static_cast<double>(Days) * MSecsPerDay);
    if (Value < 0) Days = -Days;
    int64_t N = Days + KDelphiEpochOffset;  // day 1 = 0001-01-01
    // Civil from days (Howard Hinnant), shifted to the 0000-03-01 era base.
    int64_t Z = N + 306 - 1;
    int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    int64_t Doe = Z - Era * 146097;
    int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    int64_t Y = Yoe + Era * 400;
    int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    int64_t Mp = (5 * Doy + 2) / 153;
    int64_t D = Doy - (153 * Mp + 2) / 5 + 1;
    int64_t M = Mp < 10 ? Mp + 3 : Mp - 9;
    // Mp counts months from March, so January and February (M <= 2) belong to the year after the
    // March-based year.
    if (M <= 2) ++Y;
    F.Year = static_cast<int>(Y);
    F.Month = static_cast<int>(M);
    F.Day = static_cast<int>(D);
    F.Hour = static_cast<int>(Ms / 3600000);
    F.Minute = static_cast<int>(Ms / 60000 % 60);
    F.Second = static_cast<int>(Ms / 1000 % 60);
    F.Millisecond = static_cast<int>(Ms % 1000);
    return F;
}

TDateTime UnixToDateTime(std::time_t T) {
    struct tm Tmv {};
    if (!localtime_r(&T, &Tmv) || Tmv.tm_year + 1900 < 1 || Tmv.tm_year + 1900 > 9999)
        throw EConvertError("Time " + std::to_string(T) + " has no local date");
    TDateTimeFields F{
        Tmv.tm_year + 1900, Tmv.tm_mon + 1, Tmv.tm_mday, Tmv.tm_hour, Tmv.tm_min, Tmv.tm_sec, 0};
    return EncodeDateTime(F);
}

struct tm DateTimeFieldsToTm(const TDateTimeFields& F) {
    struct tm Tmv {};
    Tmv.tm_year = F.Year - 1900;
    Tmv.tm_mon = F.Month - 1;
    Tmv.tm_mday = F.Day;
    Tmv.tm_hour = F.Hour;
    Tmv.tm_min = F.Minute;
    Tmv.tm_sec = F.Second;
    return Tmv;
}

std::time_t DateTimeToUnix(TDateTime Value) {
    const TDateTimeFields F = DecodeDateTime(Value);
    // The local time read as standard (0) or daylight (1) time; exact when
    // that reading gives back the same clock time.
    auto Attempt = [&F](int Isdst, bool& Exact) {
        struct tm Tmv = DateTimeFieldsToTm(F);
        Tmv.tm_isdst = Isdst;
        std::time_t T = mktime(&Tmv);
        struct tm Back {};
        Exact = localtime_r(&T, &Back) != nullptr && Back.tm_year == F.Year - 1900 &&
                Back.tm_mon == F.Month - 1 && Back.tm_mday == F.Day && Back.tm_hour == F.Hour &&
                Back.tm_min == F.Minute && Back.tm_sec == F.Second;
        return T;
    };
    bool StandardExact = false, DaylightExact = false;
    const std::time_t Standard = Attempt(0, StandardExact);
    const std::time_t Daylight = Attempt(1, DaylightExact);
    // A clock time that occurs twice (autumn) is its first occurrence; one
    // that does not occur (the spring gap) is moved forward by the gap.
    if (StandardExact && DaylightExact) return std::min(Standard, Daylight);
    if (StandardExact) return Standard;
    if (DaylightExact) return Daylight;
    // When neither reading is exact, the clock time lies in the gap, and the later of the two
    // normalised results is taken.
    return std::max(Standard, Daylight);
}

TDateTime Now() {
    struct timespec Ts {};
    clock_gettime(CLOCK_REALTIME, &Ts);
    struct tm Tmv {};
    localtime_r(&Ts.tv_sec, &Tmv);
    TDateTimeFields F{Tmv.tm_year + 1900,
                      Tmv.tm_mon + 1,
                      Tmv.tm_mday,
                      Tmv.tm_hour,
                      Tmv.tm_min,
                      Tmv.tm_sec,
                      static_cast<int>(Ts.tv_nsec / 1000000)};
    return EncodeDateTime(F);
}

TDateTime Today() { return DateOf(Now()); }
// Truncation toward zero keeps the format's sign rule: -1.25 gives -1, the date 29 December 1899.
TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }

int DayOfWeek(TDateTime Value) {
    // 1899-12-30 was a Saturday (7). Before the epoch the whole-day part
    // counts towards zero (-1.25 is 29 December 1899, 06:00).
    if (!(std::fabs(Value) < KMaxDateTimeMagnitude)) throw EConvertError("Invalid date-time value");
    int64_t Days = static_cast<int64_t>(std::trunc(Value));
    // Adding 7 after the remainder keeps R in 0..6 for negative days: Days = -1 gives (-1 + 7) % 7
    // = 6.
    int64_t R = ((Days % 7) + 7) % 7;  // 0 = Saturday
    // Shifts the Saturday-based R to Sunday = 1: Days 0 gives 7 (Saturday), Days 1 gives 1
    // (Sunday), Days -1 gives 6 (Friday).
    return static_cast<int>((R + 6) % 7) + 1;
}

int DayOfTheWeek(TDateTime Value) {
    int D = DayOfWeek(Value);  // 1 = Sunday
    return D == 1 ? 7 : D - 1;
}

TDateTime IncMonth(TDateTime Value, int Months) {
    TDateTimeFields F = DecodeDateTime(Value);
    // Months are counted from year 0, so the carry into the year is one division: 2024-01 plus 1
    // is 24289, giving year 2024, month 2.
    int Total = F.Year * 12 + (F.Month - 1) + Months;
    F.Year = Total / 12;
    F.Month = Total % 12 + 1;
    // The day is clipped to the new month's end, so 31 January 2024 plus one month gives 29
    // February; the time of day is kept.
    if (F.Day > DaysInMonth(F.Year, F.Month)) F.Day = DaysInMonth(F.Year, F.Month);
    return EncodeDateTime(F);
}

std::string DateToISOText(TDateTime Value) {
    TDateTimeFields F = DecodeDateTime(Value);
    char Buf[32];
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d", F.Year, F.Month, F.Day);
    return Buf;
}

// Milliseconds are dropped, not carried into the seconds, after DecodeDateTime has rounded to the
// millisecond.
std::string DateTimeToISOText(TDateTime Value) {
    TDateTimeFields F = DecodeDateTime(Value);
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d", F.Year, F.Month, F.Day, F.Hour, F.Minute,
                  F.Second);
    return Buf;
}

namespace {
// Reads exactly `width` digits at `pos`.
bool ReadDigits(const std::string& Text, size_t Pos, size_t Width, int& Value) {
    if (Pos + Width > Text.size()) return false;
    Value = 0;
    for (size_t I = Pos; I < Pos + Width; ++I) {
        if (Text[I] < '0' || Text[I] > '9') return false;
        Value = Value * 10 + (Text[I] - '0');
    }
    return true;
}
}  // namespace

TDateTime ISOTextToDateTime(const std::string& Text) {
    int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, S = 0;
    // Each character index is read only after the length test and the earlier reads have passed,
    // so short text is never indexed past its end.
    bool Ok = (Text.size() == 10 || Text.size() == 19) && ReadDigits(Text, 0, 4, Y) && Text[4] == '-' &&
              ReadDigits(Text, 5, 2, Mo) && Text[7] == '-' && ReadDigits(Text, 8, 2, D);
    if (Ok && Text.size() == 19)
        Ok = (Text[10] == ' ' || Text[10] == 'T') && ReadDigits(Text, 11, 2, H) && Text[13] == ':' &&
             ReadDigits(Text, 14, 2, Mi) && Text[16] == ':' && ReadDigits(Text, 17, 2, S);
    // The fields are range-checked after parsing: 2024-02-30 passes the digit checks but fails
    // IsValidDate, and hours above 23 or minutes and seconds above 59 are refused.
    if (!Ok || !IsValidDate(Y, Mo, D) || H > 23 || Mi > 59 || S > 59)
        throw EConvertError("'" + Text + "' is not a valid date and time");
    TDateTimeFields F{Y, Mo, D, H, Mi, S, 0};
    return EncodeDateTime(F);
}
