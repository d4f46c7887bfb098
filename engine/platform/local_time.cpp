/*
 * Converts between time_t, broken-down local or UTC times, and the packed 32-bit DOS date-time,
 * which holds the date in its high 16 bits and the time in its low 16 bits. Every conversion into
 * a time_t or a DOS form first checks that the fields make a real calendar date via IsValid.
 */
#include "engine/platform/local_time.h"

#include <algorithm>

namespace tavrin::platform {

namespace {

bool IsLeapYear(int year) {
    // 1900 is no leap year; 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

bool IsValid(const LocalDateTime& t) {
    if (t.month < 1 || t.month > 12) return false;
    if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59) return false;
    // Second 60 is refused here, matching FromTm, which turns a leap second into 59.
    return t.second >= 0 && t.second <= 59;
}

LocalDateTime FromTm(const std::tm& tm) {
    // A leap second has no DOS form; it reads as the second before.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
            std::min(tm.tm_sec, 59), 0};
}

// 1 January 1980, midnight: the first DOS date-time.
constexpr DosDateTime kDosEpoch = (1u << 5 | 1u) << 16;

std::tm BrokenDown(const LocalDateTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return tm;
}

}  // namespace

LocalDateTime LocalNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    LocalDateTime local = LocalTimeOf(now.tv_sec);
    // Keeps the sub-second part that time_t drops, for example 123456789 ns gives millisecond 123.
    local.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return local;
}

LocalDateTime LocalTimeOf(std::time_t when) {
    std::tm tm{};
    if (::localtime_r(&when, &tm) == nullptr) return {};
    return FromTm(tm);
}

std::optional<std::time_t> TimeOfLocal(const LocalDateTime& local) {
    if (!IsValid(local)) return std::nullopt;
    std::tm tm = BrokenDown(local);
    // Setting -1 makes an hour repeated when summer time ends resolve to whichever instant mktime
    // chooses.
    tm.tm_isdst = -1;  // let the zone rules say whether summer time applies
    tm.tm_wday = -1;   // mktime sets it on success; -1 is also a valid instant
    const std::time_t when = ::mktime(&tm);
    // mktime returns -1 on failure, but -1 is also a real instant, so the untouched tm_wday marks
    // the failure instead.
    if (tm.tm_wday < 0) return std::nullopt;
    return when;
}

std::optional<LocalDateTime> UtcTimeOf(std::time_t when) {
    std::tm tm{};
    if (::gmtime_r(&when, &tm) == nullptr) return std::nullopt;
    return FromTm(tm);
}

std::optional<std::time_t> TimeOfUtc(const LocalDateTime& utc) {
    if (!IsValid(utc)) return std::nullopt;
    std::tm tm = BrokenDown(utc);
    return ::timegm(&tm);
}

std::optional<DosDateTime> DosFromLocal(const LocalDateTime& local) {
    if (!IsValid(local)) return std::nullopt;
    // Years before the DOS range clamp to its first instant, and years after it to its last even
    // second.
    if (local.year < kDosFirstYear) return kDosEpoch;
    if (local.year > kDosLastYear) {
        return DosFromLocal({kDosLastYear, 12, 31, 23, 59, 59, 0});
    }
    // Year offset in bits 9..15, month in bits 5..8, day in bits 0..4. The time holds seconds
    // halved: 14:30:45 packs as 14 << 11 | 30 << 5 | 22, losing the odd second.
    const auto date = static_cast<std::uint32_t>((local.year - kDosFirstYear) << 9 |
                                                 local.month << 5 | local.day);
    const auto time = static_cast<std::uint32_t>(local.hour << 11 | local.minute << 5 |
                                                 local.second / 2);
    return date << 16 | time;
}

DosDateTime DosFromTime(std::time_t when) {
    // Every broken-down time localtime gives is valid, so there always is a form.
    return DosFromLocal(LocalTimeOf(when)).value_or(kDosEpoch);
}

std::optional<LocalDateTime> LocalFromDos(DosDateTime dos) {
    // A zero month or day, or a stored seconds value above 29, fails IsValid below.
    const std::uint32_t date = dos >> 16;
    const std::uint32_t time = dos & 0xFFFF;
    const LocalDateTime local{
        static_cast<int>(date >> 9) + kDosFirstYear,
        static_cast<int>(date >> 5 & 0x0F),
        static_cast<int>(date & 0x1F),
        static_cast<int>(time >> 11),
        static_cast<int>(time >> 5 & 0x3F),
        static_cast<int>(time & 0x1F) * 2,
        0};
    if (!IsValid(local)) return std::nullopt;
    return local;
}

// Calling tzset first makes timezone reflect the current TZ. A zone eight hours east of Greenwich
// gives -480.
int StandardBiasMinutes() {
    ::tzset();
    // glibc's timezone is the standard offset in seconds west of Greenwich.
    return static_cast<int>(::timezone / 60);
}

}  // namespace tavrin::platform
