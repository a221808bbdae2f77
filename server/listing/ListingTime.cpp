/*
 * Parses and formats the listing's times with the std::chrono calendar types. timeOfIso8601 reads
 * fixed positions: the date at 0 to 9, then an optional time after 'T' or a space, then a zone
 * suffix for offsetOf. It converts to UTC by subtracting the offset. utcText and iso8601Of format
 * a StoreTime floored to whole seconds.
 */
#include "server/listing/ListingTime.h"

#include <cstdio>

namespace {

using namespace std::chrono;

// The number of `digits` digits at `at`, or -1.
int number(std::string_view text, std::size_t at, std::size_t digits)
{
    // Running past the end gives -1 rather than reading out of range.
    if (at + digits > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "Z", "", "+HH:MM", "+HHMM", "-HH:MM" or "-HHMM": the offset from UTC.
std::optional<minutes> offsetOf(std::string_view zone)
{
    if (zone.empty() || zone == "Z")
        return minutes(0);
    // A zone with a colon has six characters ("+01:00"), and one without has five ("+0100");
    // anything else, such as "+01", is refused.
    const bool colon = zone.size() == 6 && zone[3] == ':';
    // zone is not empty here, because the empty case returned above.
    if ((zone[0] != '+' && zone[0] != '-') || !(colon || zone.size() == 5))
        return std::nullopt;
    const int hours = number(zone, 1, 2);
    const int mins = number(zone, colon ? 4 : 3, 2);
    if (hours < 0 || hours > 23 || mins < 0 || mins > 59)
        return std::nullopt;
    const minutes offset = std::chrono::hours(hours) + minutes(mins);
    return zone[0] == '-' ? -offset : offset;
}

} // namespace

std::optional<StoreTime> timeOfIso8601(std::string_view text)
{
    // A -1 from number becomes a huge unsigned month or day, which date.ok() rejects. year(-1) is
    // a valid year, hence the separate check below.
    const year_month_day date{year(number(text, 0, 4)), month(unsigned(number(text, 5, 2))),
                              day(unsigned(number(text, 8, 2)))};
    if (text.size() < 10 || text[4] != '-' || text[7] != '-' || number(text, 0, 4) < 0 || !date.ok())
        return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    std::size_t zoneAt = 10;
    if (text.size() > 10 && (text[10] == 'T' || text[10] == ' ')) {
        hour = number(text, 11, 2);
        // A missing ':' sets minute to -1, so the range check refuses a time given with hours
        // alone.
        minute = text.size() > 13 && text[13] == ':' ? number(text, 14, 2) : -1;
        // Without seconds the zone begins right after the minutes.
        zoneAt = 16;
        if (text.size() > 16 && text[16] == ':') {
            second = number(text, 17, 2);
            zoneAt = 19;
        }
    }
    // std::min keeps substr from throwing when the text ends before zoneAt.
    const auto offset = offsetOf(text.substr(std::min(zoneAt, text.size())));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || !offset)
        return std::nullopt;
    // The offset is subtracted, so 08:30+01:00 becomes 07:30 UTC.
    const sys_seconds utc = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - *offset;
    const year_month_day utcDate{floor<days>(utc)};
    // The offset can move the date across a year boundary, so the UTC year is checked again;
    // midnight at the start of year 0 with +01:00 falls in year -1.
    if (int(utcDate.year()) < 0 || int(utcDate.year()) > 9999)
        return std::nullopt;
    return utc;
}

std::string utcText(StoreTime time)
{
    // floor rounds down, so times before the epoch also land on the right second.
    const auto second = floor<seconds>(time);
    const year_month_day date{floor<days>(second)};
    // The time of day is the seconds since that day's midnight.
    const hh_mm_ss clock{second - floor<days>(second)};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()));
    return text;
}

std::string iso8601Of(StoreTime time)
{
    std::string iso = utcText(time);
    // The single space between date and time becomes 'T'.
    iso[iso.find(' ')] = 'T';
    return iso + 'Z';
}
