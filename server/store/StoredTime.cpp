/*
 * Formats a time as the stored UTC text "YYYY-MM-DD HH:MM:SS" by splitting it into a calendar date
 * and the time of day within that date.
 */
#include "server/store/StoredTime.h"

#include <cstdio>

std::string storedTime(std::chrono::sys_seconds time)
{
    using namespace std::chrono;
    const year_month_day date{floor<days>(time)};
    // Subtracting the day's start leaves 0 to 86399 seconds, so the clock never reads past
    // 23:59:59.
    const hh_mm_ss clock{time - floor<days>(time)};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()));
    return text;
}

std::string storedTime(StoreTime millisecondsSinceEpoch)
{
    return storedTime(std::chrono::sys_seconds(std::chrono::seconds(millisecondsSinceEpoch / 1000)));
}

std::string storedTimeNow()
{
    // The fraction is dropped: 12:00:00.9 becomes 12:00:00.
    return storedTime(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}
