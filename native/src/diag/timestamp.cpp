/*
 * Turns seconds since the Unix epoch into an ISO 8601 UTC text. The seconds are split into whole
 * days and the second of the day, the days become a civil date by 400-year era arithmetic, and fmt
 * formats the parts; utc_timestamp feeds in the system clock cut down to whole seconds.
 */
#include "diag/timestamp.h"

#include <fmt/format.h>

#include <chrono>

#include "diag/log.h"

namespace qm {

namespace {

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (non-negative here), by 400-year eras.
CivilDate civil_from_days(std::int64_t days) {
    // Counts days from 0000-03-01 instead, so the leap day ends each year. Day 0 gives 719468, era
    // 4, day_of_era 135080, year_of_era 369, day_of_year 306, shifted_month 10, day 1, month 1,
    // year 1970.
    days += 719'468;
    const std::int64_t era = days / 146'097;
    const auto day_of_era = unsigned(days - era * 146'097);
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    // January and February are months 10 and 11 of the March-based year, so they belong to the
    // next calendar year.
    const std::int64_t year = std::int64_t(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

}  // namespace

std::string format_utc_timestamp(std::int64_t unix_seconds) {
    // The clamp keeps both divisions below non-negative, so second_of_day stays within 0..86399.
    if (unix_seconds < 0) unix_seconds = 0;
    const std::int64_t days = unix_seconds / 86'400;
    const std::int64_t second_of_day = unix_seconds % 86'400;
    const CivilDate date = civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

std::string utc_timestamp() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    return format_utc_timestamp(now.time_since_epoch().count());
}

}  // namespace qm
