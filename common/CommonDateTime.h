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
TDateTime EncodeDateTime(const TDateTimeFields& f);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
TDateTimeFields DecodeDateTime(TDateTime value);
// Rejects impossible dates: throws EConvertError.
TDateTime EncodeDateChecked(int year, int month, int day);
bool IsValidDate(int year, int month, int day);
// The calendar fields as a struct tm (date and clock time only; the other
// members are zero).
struct tm DateTimeFieldsToTm(const TDateTimeFields& f);

// Local time <-> value (localtime_r / mktime). A clock time that occurs twice
// when daylight saving ends is read as its first occurrence; one that does not
// occur (the spring gap) is moved forward by the gap.
TDateTime UnixToDateTime(std::time_t t);
std::time_t DateTimeToUnix(TDateTime value);
TDateTime Now();
TDateTime Today();
TDateTime DateOf(TDateTime value);
// 1 = Sunday ... 7 = Saturday, as the day-of-week of the other platform.
int DayOfWeek(TDateTime value);
// 1 = Monday ... 7 = Sunday.
int DayOfTheWeek(TDateTime value);
int DaysInMonth(int year, int month);
TDateTime IncMonth(TDateTime value, int months);

// Fixed texts: "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss".
std::string DateToISOText(TDateTime value);
std::string DateTimeToISOText(TDateTime value);
// Parses the two forms above (and "yyyy-mm-ddThh:nn:ss"); throws EConvertError.
TDateTime ISOTextToDateTime(const std::string& text);

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
