#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

// A date-time as the services exchange it: an instant with nanosecond
// precision plus the zone offset it was read in, which it keeps when written.
// The default value is the zero date-time, 0001-01-01T00:00:00Z.
class DateTime {
public:
    // How records name the kind in errors ("of type date-time").
    static constexpr std::string_view textKind = "date-time";

    DateTime() = default;

    // The instant `unixSeconds`.`nanos` after 1970-01-01T00:00:00Z, shown in
    // the zone `offsetSeconds` east of UTC.
    static DateTime fromUnix(std::int64_t unixSeconds, std::int32_t nanos = 0, std::int32_t offsetSeconds = 0);
    static DateTime unixEpoch() { return fromUnix(0); }

    // Reads the text forms the services send, trying them in a fixed order;
    // the first that fits wins. The empty text is the Unix epoch. When none
    // fits, the error is that of the last form tried:
    // `parsing time "x" as "2006-01-02 15:04:05": cannot parse "x" as "2006"`.
    static Result<DateTime> parse(std::string_view text);

    // Strict RFC 3339, the form rfc3339Nano() writes (a "T" and a "Z" may
    // be lower case, the fraction has any number of digits). Fails with
    // `parsing time "x" as RFC 3339: invalid date-time`.
    static Result<DateTime> parseRfc3339(std::string_view text);

    // Written form: 2023-04-05T06:07:08.120Z, or ...+02:00 outside UTC;
    // always three fraction digits (truncated, not rounded).
    std::string String() const;
    // RFC 3339 with as many fraction digits as the instant needs (none for
    // whole seconds): 2023-11-14T23:13:20.000000005+01:00. Fails for years
    // outside 0..9999 with "Time.MarshalJSON: year outside of range [0,9999]".
    Result<std::string> rfc3339Nano() const;

    bool isZero() const { return seconds_ == 0 && nanos_ == 0; }
    std::int64_t unixSeconds() const;
    std::int32_t nanosecond() const { return nanos_; }
    std::int32_t offsetSeconds() const { return offset_; }

    // Same instant, whatever the zone.
    bool equal(const DateTime& other) const { return seconds_ == other.seconds_ && nanos_ == other.nanos_; }
    // Same instant and same zone.
    bool operator==(const DateTime&) const = default;

private:
    std::int64_t seconds_ = 0;  // since 0001-01-01T00:00:00Z
    std::int32_t nanos_ = 0;
    std::int32_t offset_ = 0;   // seconds east of UTC
};

// A proleptic Gregorian calendar date.
struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};
// Days since 1970-01-01 of a date, and the date of such a day count.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
CivilDate civilFromDays(std::int64_t days);

// The machine's zone offset (seconds east of UTC, as TZ says) at an instant;
// nothing when the C library cannot place the instant.
std::optional<std::int32_t> localOffset(std::int64_t unixSeconds);

// True when `text` is an RFC 3339 date-time (the "date-time" format).
bool isDateTimeText(std::string_view text);

}  // namespace base
