// Calendar dates and times as one real, the datetime: days since midnight of 30 December 1899
// with the time of day as the fraction (day 25569 is 1 January 1970). Conversions go through
// the C library's 64-bit seconds and broken-down time, in the local time zone or in UTC.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

constexpr double DATE_UNIX_EPOCH_DAY = 25569.0;

// true: local time zone (the start-up mode); false: UTC.
void Date_SetLocalMode(bool local);
bool Date_LocalMode();

bool Date_IsLeapYear(int64_t year);
// false for a negative year; else month 1..12, day within the month, year at least 1970.
bool Date_IsValidDate(int32_t day, int32_t month, int32_t year);
// Seconds from 1 January 00:00 of the year (month 1..12, day 1..31); 0 for a negative year.
int32_t Date_SecondsIntoYear(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
int32_t Date_DaysInMonth(int64_t year, int32_t month0);
// The present moment broken down in the current mode.
struct tm Date_CurrentTime();

// Seconds since 1970 (UTC) and datetimes. Times before 1970 convert like any other.
double Date_FromSeconds(int64_t seconds);
int64_t Date_ToSeconds(double datetime);
// The datetime broken down in the mode (local when local); false when the library cannot.
bool Date_Breakdown(double datetime, bool local, struct tm* out);
// Adds amount to one field of the breakdown (tm_sec up to tm_year); what an int field cannot
// hold is carried into the larger fields first. False when the year cannot hold the result.
bool Date_AddToField(struct tm* fields, int tm::*field, int64_t amount);
// Broken-down time (normalised by the library) to seconds; false when the library refuses. A local
// time that occurs twice or not at all takes the offset from before the change.
bool Date_Compose(struct tm fields, bool local, int64_t* seconds);
// strftime in the user's default locale (never a process-wide setlocale); "invalid time" when
// the datetime has no breakdown.
std::string Date_Format(double datetime, const char* format);
