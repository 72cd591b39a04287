/*
 * Tests DateTime reading and writing against exact printed text and exact error messages. Reading
 * is checked through each accepted form, through zones naming one instant, and at the boundary
 * where the one-pass reader hands text to the form list. Writing is checked for millisecond and
 * shortest-fraction output and for the year limit.
 */
#include "base/datetime.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

struct ReadCase {
    const char* input;
    const char* printed;
    std::int32_t offset;
};

TEST(DateTimeRead, EachAcceptedFormPrintsWithMillisecondsInItsZone) {
    // Each input must print with three fraction digits in its own zone. Example: "-0530" is read
    // by the six-digit form without a colon as -19800, which is -(5*3600+30*60), and prints back
    // as "-05:30".
    const ReadCase cases[] = {
        // six fraction digits, offset with and without colon
        {"2023-01-02T03:04:05.123456+02:00", "2023-01-02T03:04:05.123+02:00", 7200},
        {"2023-01-02T03:04:05.123456-0530", "2023-01-02T03:04:05.123-05:30", -19800},
        // three fraction digits
        {"2023-04-05T06:07:08.120Z", "2023-04-05T06:07:08.120Z", 0},
        {"2023-04-05T06:07:08.120+0100", "2023-04-05T06:07:08.120+01:00", 3600},
        // RFC 3339 with no fraction or a fraction of any length
        {"2023-01-02T03:04:05Z", "2023-01-02T03:04:05.000Z", 0},
        {"2023-01-02T03:04:05.5Z", "2023-01-02T03:04:05.500Z", 0},
        {"2023-01-02T03:04:05.987654321987-01:00", "2023-01-02T03:04:05.987-01:00", -3600},
        {"2023-01-02T03:04:05+00:00", "2023-01-02T03:04:05.000Z", 0},
        // forms without zone read as UTC
        {"2023-01-02T03:04:05", "2023-01-02T03:04:05.000Z", 0},
        {"2023-01-02T03:04Z", "2023-01-02T03:04:00.000Z", 0},
        {"2023-01-02T03:04", "2023-01-02T03:04:00.000Z", 0},
        {"2023-01-02 03:04:05", "2023-01-02T03:04:05.000Z", 0},
        // leap day, one-digit hour as the layout allows
        {"2024-02-29T23:59:59.999Z", "2024-02-29T23:59:59.999Z", 0},
        {"2023-01-02T3:04:05Z", "2023-01-02T03:04:05.000Z", 0},
        // the empty text is the Unix epoch
        {"", "1970-01-01T00:00:00.000Z", 0},
    };
    for (const auto& c : cases) {
        auto t = DateTime::parse(c.input);
        ASSERT_TRUE(t.has_value()) << c.input << ": " << t.error().message();
        EXPECT_EQ(t->String(), c.printed) << c.input;
        EXPECT_EQ(t->offsetSeconds(), c.offset) << c.input;
    }
}

TEST(DateTimeRead, OffsetsNameTheSameInstant) {
    auto a = DateTime::parse("2023-01-02T03:04:05.123456+02:00");
    auto b = DateTime::parse("2023-01-02T01:04:05.123456Z");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->equal(*b));
    EXPECT_FALSE(*a == *b);  // different zones
    // 2023-01-02 is 19359 days after 1970-01-01. 19359*86400 = 1672617600, and adding 01:04:05
    // (3845 s) gives 1672621445.
    EXPECT_EQ(a->unixSeconds(), 1672621445);
    EXPECT_EQ(a->nanosecond(), 123456000);
}

TEST(DateTimeRead, TextInNoFormFailsWithTheLastFormsError) {
    struct Case {
        const char* input;
        const char* message;
    };
    // Cannot-parse errors quote the last form, "2006-01-02 15:04:05", and the point where it
    // stopped. Out-of-range and extra-text errors name no layout. Example: month 13 fails inside
    // that last form with "month out of range".
    const Case cases[] = {
        {"yesterday", R"(parsing time "yesterday" as "2006-01-02 15:04:05": cannot parse "yesterday" as "2006")"},
        {"2023-01-02", R"(parsing time "2023-01-02" as "2006-01-02 15:04:05": cannot parse "" as " ")"},
        {"2023-13-02T03:04:05Z", R"(parsing time "2023-13-02T03:04:05Z": month out of range)"},
        {"2023-02-30 03:04:05", R"(parsing time "2023-02-30 03:04:05": day out of range)"},
        {"2023-01-02 24:00:00", R"(parsing time "2023-01-02 24:00:00": hour out of range)"},
        {"2023-01-02 03:04:05 trailing", R"(parsing time "2023-01-02 03:04:05 trailing": extra text: " trailing")"},
        {"2023-01-02T03:04:05+2:00", R"(parsing time "2023-01-02T03:04:05+2:00" as "2006-01-02 15:04:05": cannot parse "T03:04:05+2:00" as " ")"},
    };
    for (const auto& c : cases) {
        auto t = DateTime::parse(c.input);
        ASSERT_FALSE(t.has_value()) << c.input << " read as " << t->String();
        EXPECT_EQ(t.error().message(), c.message);
    }
}

// The services' own form is read in one pass; text just outside that form
// must still get what the list of forms gives it.
TEST(DateTimeRead, TextAtTheEdgesOfTheServicesForm) {
    struct Case {
        const char* input;
        const char* result;  // printed form, or the error
    };
    // ",5" and an offset of "+23:59" are read through the list. A bare "." with no digits, a
    // lower-case z, hour 24 in the offset, and 2023-02-29 all fail in every form. Their errors
    // therefore come from the last form, failing at "T", not from a day check.
    const Case cases[] = {
        {"2023-01-02T03:04:05,5Z", "2023-01-02T03:04:05.500Z"},
        {"2023-01-02T03:04:05.123456789123+23:59", "2023-01-02T03:04:05.123+23:59"},
        {"2023-01-02T03:04:05.Z", R"(parsing time "2023-01-02T03:04:05.Z" as "2006-01-02 15:04:05": cannot parse "T03:04:05.Z" as " ")"},
        {"2023-01-02T03:04:05z", R"(parsing time "2023-01-02T03:04:05z" as "2006-01-02 15:04:05": cannot parse "T03:04:05z" as " ")"},
        {"2023-01-02T03:04:05+24:00", R"(parsing time "2023-01-02T03:04:05+24:00" as "2006-01-02 15:04:05": cannot parse "T03:04:05+24:00" as " ")"},
        {"2023-02-29T03:04:05Z", R"(parsing time "2023-02-29T03:04:05Z" as "2006-01-02 15:04:05": cannot parse "T03:04:05Z" as " ")"},
        {"2024-02-29T03:04:05Z", "2024-02-29T03:04:05.000Z"},
    };
    for (const auto& c : cases) {
        auto t = DateTime::parse(c.input);
        EXPECT_EQ(t ? t->String() : t.error().message(), c.result) << c.input;
    }
}

// DateTime() is year 1 and so is zero, but unixEpoch is not, since seconds count from 0001-01-01.
// fromUnix(0, 999999999, -3600) is local -3600, which is 1969-12-31T23:00, with .999 truncated.
TEST(DateTimeWrite, ZeroAndNegativeOffsetsAndTruncation) {
    EXPECT_EQ(DateTime().String(), "0001-01-01T00:00:00.000Z");
    EXPECT_TRUE(DateTime().isZero());
    EXPECT_FALSE(DateTime::unixEpoch().isZero());
    // Milliseconds are cut, not rounded; the date moves with the zone.
    EXPECT_EQ(DateTime::fromUnix(0, 999999999, -3600).String(), "1969-12-31T23:00:00.999-01:00");
    EXPECT_EQ(DateTime::fromUnix(1680674828, 120000000).String(), "2023-04-05T06:07:08.120Z");
}

TEST(DateTimeFormat, RecognisesRfc3339Text) {
    EXPECT_TRUE(isDateTimeText("2023-04-05T06:07:08.120Z"));
    EXPECT_TRUE(isDateTimeText("2023-04-05T06:07:08+02:00"));
    EXPECT_FALSE(isDateTimeText("2023-04-05 06:07:08"));
    // Rejected because form 4 requires a zone.
    EXPECT_FALSE(isDateTimeText("2023-04-05T06:07:08"));
}

}  // namespace
}  // namespace base

namespace base {
namespace {

TEST(DateTimeRfc3339, StrictReadAndShortestFractionWritten) {
    // The lower-case "t" and "z" are accepted, ".120" is written back as ".12", and a tenth
    // fraction digit is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"2023-11-14T23:13:20.000000005+01:00", "2023-11-14T23:13:20.000000005+01:00"},
        {"2023-11-14t22:13:20.120z", "2023-11-14T22:13:20.12Z"},
        {"2024-02-29T00:00:00-05:30", "2024-02-29T00:00:00-05:30"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
        {"2023-01-01T00:00:00.1234567891Z", "2023-01-01T00:00:00.123456789Z"},
    };
    for (const auto& [in, out] : cases) {
        auto t = DateTime::parseRfc3339(in);
        ASSERT_TRUE(t) << in << ": " << t.error().message();
        EXPECT_EQ(t->rfc3339Nano().value(), out);
    }
    // The strict reader rejects a space separator, a missing zone, a one-digit hour, a bare dot,
    // "+0100" without a colon, and text shorter than twenty bytes.
    for (const char* bad : {"2023-02-29T00:00:00Z", "2023-11-14 23:13:20Z", "2023-11-14T23:13:20", "2023-11-14T3:13:20Z",
                            "2023-11-14T23:13:20.Z", "2023-11-14T23:13:20+0100", "2023-11-14T24:00:00Z", ""}) {
        auto t = DateTime::parseRfc3339(bad);
        ASSERT_FALSE(t) << bad;
        EXPECT_EQ(t.error().message(), std::string("parsing time \"") + bad + "\" as RFC 3339: invalid date-time");
    }
    // 253402300800 is 10000-01-01T00:00:00Z, the first second past year 9999.
    EXPECT_EQ(DateTime::fromUnix(253402300800).rfc3339Nano().error().message(),
              "Time.MarshalJSON: year outside of range [0,9999]");
}

}  // namespace
}  // namespace base
