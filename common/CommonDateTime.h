#pragma once
// The shared date-time value: whole days since 30 December 1899, the time of
// day as the fraction, in local time. 0 stands for "no date" where noted.
#include <cstdint>
#include <ctime>
#include <string>

using TDateTime = double;

struct TDateTimeFields {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Calendar fields <-> value (no time zone involved).
TDateTime EncodeDateTime(const TDateTimeFields& F);
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Minute, int Second, int Millisecond = 0);
TDateTimeFields DecodeDateTime(TDateTime Value);
// Rejects impossible dates: throws EConvertError.
TDateTime EncodeDateChecked(int Year, int Month, int Day);
bool IsValidDate(int Year, int Month, int Day);
// The calendar fields as a struct tm (date and clock time only; the other
// members are zero).
struct tm DateTimeFieldsToTm(const TDateTimeFields& F);

// Local time <-> value (localtime_r / mktime). A clock time that occurs twice
// when daylight saving ends is read as its first occurrence; one that does not
// occur (the spring gap) is moved forward by the gap.
TDateTime UnixToDateTime(std::time_t T);
std::time_t DateTimeToUnix(TDateTime Value);
TDateTime Now();
TDateTime Today();
TDateTime DateOf(TDateTime Value);
// 1 = Sunday ... 7 = Saturday, as the day-of-week of the other platform.
int DayOfWeek(TDateTime Value);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime Value);
int DaysInMonth(int Year, int Month);
TDateTime IncMonth(TDateTime Value, int Months);

// Fixed texts: "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss".
std::string DateToISOText(TDateTime Value);
std::string DateTimeToISOText(TDateTime Value);
// Parses the two forms above (and "yyyy-mm-ddThh:nn:ss"); throws EConvertError.
TDateTime ISOTextToDateTime(const std::string& Text);

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
