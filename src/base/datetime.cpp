/*
 * Reads and writes DateTime values. parse first tries a single-pass RFC 3339 reader, then walks a
 * fixed, ordered list of forms, each a sequence of pieces matched left to right; only the last
 * form's failure is kept to build the error. Readers fill a Parsed record, and fromParsed turns it
 * into an instant by converting the civil date to a day count and removing the zone offset.
 * Writers reverse this: they add the offset back, split the result into a civil date and a time of
 * day, and print with compiled formats.
 */
#include "base/datetime.hpp"

#include <array>
#include <ctime>
#include <iterator>
#include <optional>
#include <vector>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "base/text.hpp"

namespace base {
namespace {

// Seconds from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixToInternal = 62135596800;

// Gregorian rule: 2024 and 2000 are leap years, while 1900 and 2023 are not.
bool isLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Precondition: month is in 1..12, since it indexes days[month-1]. Every caller range-checks the
// month before calling.
unsigned daysIn(unsigned month, std::int64_t year) {
    static constexpr std::array<unsigned, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// The pieces a form is made of, each with the text that names it in errors.
enum class Elem { Year, Month, Day, Hour, Minute, Second, Frac3, Frac6, Frac9, ZoneColon, ZoneNoColon, Literal };

// For a Literal, text is also the exact text to match. For the other pieces it is the layout
// fragment quoted in errors.
struct Piece {
    Elem elem;
    std::string_view text;
};

// layout is the whole layout, quoted in cannot-parse errors. pieces are matched in order against
// the input.
struct Form {
    std::string_view layout;
    std::vector<Piece> pieces;
};

// The head shared by every form, from year through minute. sep is "T" or " " between date and
// time.
std::vector<Piece> datePieces(std::string_view sep) {
    return {{Elem::Year, "2006"}, {Elem::Literal, "-"}, {Elem::Month, "01"}, {Elem::Literal, "-"},
            {Elem::Day, "02"},    {Elem::Literal, sep}, {Elem::Hour, "15"},  {Elem::Literal, ":"},
            {Elem::Minute, "04"}};
}

Form makeForm(std::string_view layout, std::string_view sep, std::vector<Piece> tail) {
    Form f{layout, datePieces(sep)};
    f.pieces.insert(f.pieces.end(), tail.begin(), tail.end());
    return f;
}

// The forms in the order they are tried.
const std::vector<Form>& forms() {
    // Built once on first use. Order matters: the first form that fits wins, six-digit fractions
    // are tried before three-digit ones, and isDateTimeText picks index 4 by position.
    static const std::vector<Form> all = [] {
        const Piece colon{Elem::Literal, ":"}, sec{Elem::Second, "05"};
        return std::vector<Form>{
            makeForm("2006-01-02T15:04:05.000000Z07:00", "T", {colon, sec, {Elem::Frac6, ".000000"}, {Elem::ZoneColon, "Z07:00"}}),
            makeForm("2006-01-02T15:04:05.000000Z0700", "T", {colon, sec, {Elem::Frac6, ".000000"}, {Elem::ZoneNoColon, "Z0700"}}),
            makeForm("2006-01-02T15:04:05.000Z07:00", "T", {colon, sec, {Elem::Frac3, ".000"}, {Elem::ZoneColon, "Z07:00"}}),
            makeForm("2006-01-02T15:04:05.000Z0700", "T", {colon, sec, {Elem::Frac3, ".000"}, {Elem::ZoneNoColon, "Z0700"}}),
            makeForm("2006-01-02T15:04:05Z07:00", "T", {colon, sec, {Elem::ZoneColon, "Z07:00"}}),
            makeForm("2006-01-02T15:04:05.999999999Z07:00", "T", {colon, sec, {Elem::Frac9, ".999999999"}, {Elem::ZoneColon, "Z07:00"}}),
            makeForm("2006-01-02T15:04:05", "T", {colon, sec}),
            makeForm("2006-01-02T15:04Z", "T", {{Elem::Literal, "Z"}}),
            makeForm("2006-01-02T15:04", "T", {}),
            makeForm("2006-01-02 15:04:05", " ", {colon, sec}),
        };
    }();
    return all;
}

bool isDigit(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Exactly `n` digits at the front of `v`.
std::optional<int> fixedDigits(std::string_view v, std::size_t n) {
    // Only the first n bytes are checked; a digit after them is left for the next piece.
    if (v.size() < n) return std::nullopt;
    int x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!isDigit(v, i)) return std::nullopt;
        x = x * 10 + (v[i] - '0');
    }
    return x;
}

// Nanoseconds from a fraction ".ddd" of `n` bytes (separator included);
// digits past the ninth are dropped.
std::int32_t fracNanos(std::string_view v, std::size_t n) {
    std::int32_t ns = 0;
    std::size_t digits = 0;
    // v[0] is the separator, and v[1..n) must be digits, which callers check. Example: ".5" (n 2)
    // gives 5, then eight more multiplications give 500000000. ".1234567891" keeps 123456789.
    for (std::size_t i = 1; i < n && digits < 9; ++i, ++digits) ns = ns * 10 + (v[i] - '0');
    for (; digits < 9; ++digits) ns *= 10;
    return ns;
}

struct Parsed {
    std::int64_t year = 1;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int32_t nanos = 0;
    std::int32_t offset = 0;
};

// Why a form did not fit; turned into an error text only when needed.
struct Failure {
    enum Kind { CannotParse, OutOfRange, ExtraText } kind = CannotParse;
    std::string_view rest;  // the input from where it failed
    std::string_view what;  // the form's piece, or what is out of range
};

// Stores the reason and returns nullopt, so a parser can fail in a single return statement.
std::nullopt_t failed(Failure& out, Failure f) {
    out = f;
    return std::nullopt;
}

// Only cannot-parse errors name the layout. parse passes the last form because, by then, failure
// holds that form's reason.
Error failureError(std::string_view input, const Form& form, const Failure& f) {
    switch (f.kind) {
    case Failure::OutOfRange: return Error(fmt::format("parsing time {}: {} out of range", quote(input), f.what));
    case Failure::ExtraText: return Error(fmt::format("parsing time {}: extra text: {}", quote(input), quote(f.rest)));
    default:
        return Error(fmt::format("parsing time {} as {}: cannot parse {} as {}", quote(input), quote(form.layout), quote(f.rest),
                                 quote(f.what)));
    }
}

// A zone "Z", or a sign and hh:mm (hhmm without the colon).
bool parseZone(std::string_view& v, bool colon, std::int32_t& offset) {
    // Only upper-case Z is taken here; readRfc3339 handles a lower-case z itself.
    if (!v.empty() && v[0] == 'Z') {
        v.remove_prefix(1);
        offset = 0;
        return true;
    }
    // "+hh:mm" is 6 bytes and "+hhmm" is 5; the size check keeps v[3] readable. On any failure v
    // is left unchanged. Example: "-05:30" gives -(5*3600+30*60) = -19800.
    const std::size_t len = colon ? 6 : 5;
    if (v.size() < len || (v[0] != '+' && v[0] != '-')) return false;
    const auto hh = fixedDigits(v.substr(1), 2);
    if (colon && v[3] != ':') return false;
    const auto mm = fixedDigits(v.substr(colon ? 4 : 3), 2);
    if (!hh || !mm || *hh > 23 || *mm > 59) return false;
    offset = (*hh * 3600 + *mm * 60) * (v[0] == '-' ? -1 : 1);
    v.remove_prefix(len);
    return true;
}

std::optional<Parsed> parseForm(std::string_view input, const Form& form, Failure& failure) {
    Parsed p;
    std::string_view v = input;
    for (std::size_t i = 0; i < form.pieces.size(); ++i) {
        const Piece& piece = form.pieces[i];
        // Kept for zone errors, which quote the text from where the zone starts.
        const std::string_view before = v;
        switch (piece.elem) {
        case Elem::Literal:
            // substr clips at the end of v, so a short input fails the comparison instead of being
            // read past its end.
            if (v.substr(0, piece.text.size()) != piece.text) return failed(failure, {Failure::CannotParse, v, piece.text});
            v.remove_prefix(piece.text.size());
            break;
        case Elem::Year: {
            const auto y = fixedDigits(v, 4);
            if (!y) return failed(failure, {Failure::CannotParse, v, piece.text});
            p.year = *y;
            v.remove_prefix(4);
            break;
        }
        case Elem::Month:
        case Elem::Day:
        case Elem::Minute:
        case Elem::Second: {
            const auto x = fixedDigits(v, 2);
            if (!x) return failed(failure, {Failure::CannotParse, v, piece.text});
            v.remove_prefix(2);
            if (piece.elem == Elem::Month) {
                if (*x < 1 || *x > 12) return failed(failure, {Failure::OutOfRange, v, "month"});
                p.month = *x;
            } else if (piece.elem == Elem::Day) {
                // Only the upper bound is checked here. Day 0 and days past the month's end are
                // caught after the loop, once month and year are known.
                if (*x > 31) return failed(failure, {Failure::OutOfRange, v, "day"});
                p.day = *x;
            } else if (piece.elem == Elem::Minute) {
                if (*x > 59) return failed(failure, {Failure::OutOfRange, v, "minute"});
                p.minute = *x;
            } else {
                if (*x > 59) return failed(failure, {Failure::OutOfRange, v, "second"});
                p.second = *x;
                // A fraction may follow seconds even where the form names none.
                const bool fracNext = i + 1 < form.pieces.size() &&
                                      (form.pieces[i + 1].elem == Elem::Frac3 || form.pieces[i + 1].elem == Elem::Frac6 ||
                                       form.pieces[i + 1].elem == Elem::Frac9);
                // A '.' or ',' followed by digits is taken. Example: the form
                // "2006-01-02T15:04:05Z07:00" still reads "05.5Z" or "05,5Z", giving 500000000 ns.
                if (!fracNext && v.size() >= 2 && (v[0] == '.' || v[0] == ',') && isDigit(v, 1)) {
                    std::size_t n = 2;
                    while (isDigit(v, n)) ++n;
                    p.nanos = fracNanos(v, n);
                    v.remove_prefix(n);
                }
            }
            break;
        }
        case Elem::Hour: {
            // One or two digits, as the layout's "15" allows.
            if (!isDigit(v, 0)) return failed(failure, {Failure::CannotParse, v, piece.text});
            // Example: "3:04" reads hour 3 with n 1, while "24" fails as out of range.
            int h = v[0] - '0';
            std::size_t n = 1;
            if (isDigit(v, 1)) {
                h = h * 10 + (v[1] - '0');
                n = 2;
            }
            if (h > 23) return failed(failure, {Failure::OutOfRange, v, "hour"});
            p.hour = h;
            v.remove_prefix(n);
            break;
        }
        case Elem::Frac3:
        case Elem::Frac6: {
            // n counts the separator: ".123" is 4 bytes and ".123456" is 7. If the fraction is
            // longer, the digits left over make the zone piece fail, so the next form is tried.
            const std::size_t n = piece.elem == Elem::Frac3 ? 4 : 7;
            if (v.size() < n || (v[0] != '.' && v[0] != ',') || !fixedDigits(v.substr(1), n - 1))
                return failed(failure, {Failure::CannotParse, v, piece.text});
            p.nanos = fracNanos(v, n);
            v.remove_prefix(n);
            break;
        }
        case Elem::Frac9: {
            // Optional; any number of digits.
            if (v.size() >= 2 && (v[0] == '.' || v[0] == ',') && isDigit(v, 1)) {
                std::size_t n = 2;
                while (isDigit(v, n)) ++n;
                // fracNanos keeps the first nine digits; later digits are consumed and dropped.
                p.nanos = fracNanos(v, n);
                v.remove_prefix(n);
            }
            break;
        }
        case Elem::ZoneColon:
        case Elem::ZoneNoColon:
            if (!parseZone(v, piece.elem == Elem::ZoneColon, p.offset))
                return failed(failure, {Failure::CannotParse, before, piece.text});
            break;
        }
    }
    // Any text left after the last piece fails the form, even when every piece fit.
    if (!v.empty()) return failed(failure, {Failure::ExtraText, v, ""});
    // The day-of-month check needs both month and year, so it runs after all pieces are read:
    // 2023-02-30 fails here, while 2024-02-29 passes.
    if (p.day < 1 || static_cast<unsigned>(p.day) > daysIn(static_cast<unsigned>(p.month), p.year))
        return failed(failure, {Failure::OutOfRange, v, "day"});
    return p;
}

// RFC 3339 and nothing else: 2023-04-05T06:07:08[.fff...]Z or +hh:mm, with
// "t" and "z" also taken in lower case when `anyCase`.
std::optional<Parsed> readRfc3339(std::string_view v, bool anyCase) {
    // Twenty bytes is the shortest accepted text, "2023-04-05T06:07:08Z". That length also makes
    // every fixed index up to 19 readable, including rest[0] below.
    const bool t = v.size() >= 20 && (v[10] == 'T' || (anyCase && v[10] == 't'));
    if (!t || v[4] != '-' || v[7] != '-' || v[13] != ':' || v[16] != ':') return std::nullopt;
    const auto year = fixedDigits(v, 4);
    const auto month = fixedDigits(v.substr(5), 2), day = fixedDigits(v.substr(8), 2);
    const auto hour = fixedDigits(v.substr(11), 2), minute = fixedDigits(v.substr(14), 2);
    const auto second = fixedDigits(v.substr(17), 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *hour > 23 || *minute > 59 || *second > 59 || *day < 1 ||
        static_cast<unsigned>(*day) > daysIn(static_cast<unsigned>(*month), *year))
        return std::nullopt;
    Parsed p{*year, *month, *day, *hour, *minute, *second, 0, 0};
    std::string_view rest = v.substr(19);
    // Only '.' starts a fraction here, and it needs at least one digit. Called from parse, a comma
    // or a bare dot falls through to the form list.
    if (rest[0] == '.') {
        std::size_t n = 1;
        while (isDigit(rest, n)) ++n;
        if (n == 1) return std::nullopt;
        p.nanos = fracNanos(rest, n);
        rest.remove_prefix(n);
    }
    // A lower-case z is taken only with anyCase. Otherwise parseZone needs an upper-case Z or a
    // colon offset, and it must consume everything left.
    if (anyCase && rest == "z") return p;
    if (!parseZone(rest, true, p.offset) || !rest.empty()) return std::nullopt;
    return p;
}

DateTime fromParsed(const Parsed& p) {
    // Example: 2023-01-02 03:04:05+02:00 is local 1672628645; subtracting 7200 gives 1672621445,
    // which is 01:04:05Z.
    const std::int64_t days = daysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day));
    const std::int64_t local = days * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
    return DateTime::fromUnix(local - p.offset, p.nanos, p.offset);
}

struct LocalParts {
    CivilDate date;
    std::int64_t hour, minute, second;
};

// The calendar date and time of day of seconds since 1970 in some zone.
LocalParts localParts(std::int64_t localSeconds) {
    // Floor division: -3600 gives day -1 and 82800 s, that is 23:00 on 1969-12-31. Plain / and %
    // would give day 0 and -3600.
    std::int64_t days = localSeconds / 86400;
    std::int64_t rem = localSeconds % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    return {civilFromDays(days), rem / 3600, rem % 3600 / 60, rem % 60};
}

// "Z" for UTC, else "+hh:mm" / "-hh:mm".
void appendZone(std::string& out, std::int32_t offset) {
    if (offset == 0) {
        out += 'Z';
        return;
    }
    // Any part of the offset below a whole minute is not written. Example: -19800 prints "-05:30",
    // and an input of +00:00 comes back out as "Z".
    const std::int32_t off = offset < 0 ? -offset : offset;
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{}{:02}:{:02}"), offset < 0 ? '-' : '+', off / 3600,
                   off % 3600 / 60);
}

}  // namespace

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March so that the leap day ends the year. era counts whole 400-year cycles
    // of 146097 days, floored for negative years, and 719468 is the day count from 0000-03-01 to
    // 1970-01-01. Worked: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civilFromDays(std::int64_t z) {
    // Inverse of daysFromCivil over the same March-based 400-year eras. The month is mapped back
    // from the March-based mp, and the year moves up by one for January and February.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}


// nanos and offset are stored as given, without checks. Seconds are shifted to count from
// 0001-01-01, so the default value is the zero date-time.
DateTime DateTime::fromUnix(std::int64_t unixSeconds, std::int32_t nanos, std::int32_t offsetSeconds) {
    DateTime t;
    t.seconds_ = unixSeconds + kUnixToInternal;
    t.nanos_ = nanos;
    t.offset_ = offsetSeconds;
    return t;
}

std::int64_t DateTime::unixSeconds() const { return seconds_ - kUnixToInternal; }

Result<DateTime> DateTime::parse(std::string_view text) {
    if (text.empty()) return unixEpoch();
    // The form the services send, read in one pass; it gives what the first
    // fitting form of the list gives, and anything it does not take goes
    // through the list.
    if (auto p = readRfc3339(text, false)) return fromParsed(*p);
    // Each failing form overwrites failure, so after the loop it holds the last form's reason,
    // which matches the layout passed below.
    Failure failure;
    for (const Form& form : forms()) {
        if (auto p = parseForm(text, form, failure)) return fromParsed(*p);
    }
    return fail(failureError(text, forms().back(), failure));
}

Result<DateTime> DateTime::parseRfc3339(std::string_view text) {
    const auto p = readRfc3339(text, true);
    if (!p) return fail(fmt::format("parsing time {} as RFC 3339: invalid date-time", quote(text)));
    return fromParsed(*p);
}

// Written once per date-time of every record shown, so the formats are
// compiled rather than read at each call.
std::string DateTime::String() const {
    // Adds the offset so the date and clock shown are those of the stored zone.
    const LocalParts p = localParts(seconds_ - kUnixToInternal + offset_);
    std::string out;
    out.reserve(32);
    // nanos_/1000000 truncates, so 999999999 ns prints as .999.
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}"), p.date.year,
                   p.date.month, p.date.day, p.hour, p.minute, p.second, nanos_ / 1000000);
    appendZone(out, offset_);
    return out;
}

Result<std::string> DateTime::rfc3339Nano() const {
    const LocalParts p = localParts(seconds_ - kUnixToInternal + offset_);
    // The range is checked on the local year, after the offset is applied.
    if (p.date.year < 0 || p.date.year > 9999) return fail("Time.MarshalJSON: year outside of range [0,9999]");
    std::string out;
    out.reserve(40);
    fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}"), p.date.year,
                   p.date.month, p.date.day, p.hour, p.minute, p.second);
    // Whole seconds get no fraction. Otherwise nine digits are written with trailing zeros cut, so
    // 120000000 becomes ".12". The loop stops before the '.' because nanos_ is nonzero.
    if (nanos_ != 0) {
        out += '.';
        fmt::format_to(std::back_inserter(out), FMT_COMPILE("{:09}"), nanos_);
        while (out.back() == '0') out.pop_back();
    }
    appendZone(out, offset_);
    return out;
}

std::optional<std::int32_t> localOffset(std::int64_t unixSeconds) {
    const auto t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // localtime_r applies the TZ setting, and tm_gmtoff gives the zone's offset in seconds east of
    // UTC.
    if (localtime_r(&t, &local) == nullptr) return std::nullopt;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

bool isDateTimeText(std::string_view text) {
    // The RFC 3339 form: the fifth form above, with its optional fraction.
    Failure failure;
    // Accepts whatever that form accepts, including a fraction after the seconds, but a zone is
    // required.
    return parseForm(text, forms()[4], failure).has_value();
}

}  // namespace base
