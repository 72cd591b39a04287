/*
 * Tests the credential cache end to end under a temporary HOME: Write and Read are driven through
 * real files, and the tests check the exact bytes written, the modes of the file and directory,
 * how time text round-trips, and each error message. Most tests make a fresh TempHome, so every
 * case starts with no credential directory. Files planted with writeRaw skip Write's checks, which
 * lets Read meet malformed, oversized, special or loosely permitted files. Tests that depend on
 * the local zone set TZ and call tzset first, so formatTime picks up the zone.
 */
#include "platform/auth/cache.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "test_support/environment.hpp"

namespace auth {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempHome;

// Where the credential cache lives under HOME.
const char* const kCredentials = ".config/kor/credentials.json";

// Three dot-separated groups made only of letters, digits, '-' and '_', so it passes the JWT shape
// check that Read applies to the access token.
constexpr char kJwt[] = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln-_";

// Builds an instant from whole Unix seconds plus extra nanoseconds, so tests can name sub-second
// expiry times such as at(1700000000, 5).
Time at(std::int64_t unixSeconds, std::int64_t nanos = 0) {
    return Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(unixSeconds) +
                                                           std::chrono::nanoseconds(nanos)));
}

// The instant these tests take for "now" (in 2027).
const Time kNow = at(1800000000);

// Writes the bytes exactly as given, creating missing parent directories first and bypassing
// Write's checks, so tests can plant any content at the cache path.
void writeRaw(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps only the permission bits, so 0600 compares equal whatever the file type bits are; it uses
// EXPECT rather than ASSERT, so a failed stat is recorded and the test goes on.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 0777;
}

// With TZ=UTC the stored times end in Z. The 120000000 ns fraction is written as ".12" because
// trailing zero digits are dropped. The session ends 3600 s after the given now, well within the
// 24-hour limit. The keys appear in the order of the record's fields, with no spaces.
TEST(CacheFileTest, WritesKeysInOrderCompactAndReadsBack) {
    TempHome home;
    ScopedEnv tz("TZ", "UTC");
    tzset();
    const Cache c{kJwt, "refresh-1", at(1700000000, 120000000), at(1700003600)};
    ASSERT_TRUE(Write(c, at(1700000000)));
    auto raw = base::readFile(home.file(kCredentials));
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, std::string(R"({"access_token":")") + kJwt +
                        R"(","refresh_token":"refresh-1","access_token_expiry":"2023-11-14T22:13:20.12Z",)"
                        R"("session_expiry":"2023-11-14T23:13:20Z"})");
    EXPECT_EQ(modeOf(home.file(kCredentials)), 0600u);
    EXPECT_EQ(modeOf(home.file(".config/kor")), 0755u);
    auto back = Read();
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->AccessToken, c.AccessToken);
    EXPECT_EQ(back->RefreshToken, c.RefreshToken);
    EXPECT_EQ(back->AccessTokenExpiry, c.AccessTokenExpiry);
    EXPECT_EQ(back->SessionExpiry, c.SessionExpiry);
}

// In November Berlin is one hour ahead, so 22:13:20Z prints as 23:13:20+01:00, and 5 ns needs all
// nine fraction digits. The zero time is always printed in Z. Parsing refuses a space in place of
// T, 29 February of the non-leap year 2023, and text with no zone offset.
TEST(CacheFileTest, LocalZoneOffsetAndZeroTimeForms) {
    ScopedEnv tz("TZ", "Europe/Berlin");
    tzset();
    EXPECT_EQ(formatTime(at(1700000000, 5)).value(), "2023-11-14T23:13:20.000000005+01:00");
    EXPECT_EQ(formatTime(kZeroTime).value(), "0001-01-01T00:00:00Z");
    EXPECT_EQ(parseTime("2023-11-14T23:13:20.000000005+01:00").value(), at(1700000000, 5));
    EXPECT_EQ(parseTime("0001-01-01T00:00:00Z").value(), kZeroTime);
    EXPECT_FALSE(parseTime("2023-11-14 23:13:20Z"));
    EXPECT_FALSE(parseTime("2023-02-29T00:00:00Z"));
    EXPECT_FALSE(parseTime("2023-11-14T23:13:20"));
}

// A 0644 file already at the path is replaced, and its mode is forced to 0600. Read succeeds
// afterwards, which shows the old "old" bytes are gone. A zero access-token expiry is accepted by
// Write.
TEST(CacheFileTest, ExistingWideFileIsReplacedWithOwnerOnlyMode) {
    TempHome home;
    writeRaw(home.file(kCredentials), "old");
    ASSERT_EQ(::chmod(home.file(kCredentials).c_str(), 0644), 0);
    ASSERT_TRUE(Write(Cache{kJwt, "r", kZeroTime, kNow}, kNow));
    EXPECT_EQ(modeOf(home.file(kCredentials)), 0600u);
    EXPECT_TRUE(Read());
}

// Write does not require tokens: empty ones are left out of the file, while the zero times are
// still written. Read then refuses the file with the first token check, prefixed by "bad format:
// ".
TEST(CacheFileTest, EmptyTokensLeaveTheirKeysOutAndZeroTimeIsWritten) {
    TempHome home;
    const Cache c{"", "", kZeroTime, kZeroTime};
    ASSERT_TRUE(Write(c, kNow));
    EXPECT_EQ(base::readFile(home.file(kCredentials)).value(),
              R"({"access_token_expiry":"0001-01-01T00:00:00Z","session_expiry":"0001-01-01T00:00:00Z"})");
    auto r = Read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "bad format: failed to get cache access token");
}

// The limit counts from the time given: the same session is too long now and
// fine an hour later.
TEST(CacheFileTest, SessionExpiryLimit) {
    TempHome home;
    // One second past the limit: the check refuses only a session ending strictly later than now
    // plus 24 hours.
    const Cache tooLong{kJwt, "r", kNow, kNow + 24h + 1s};
    auto refused = Write(tooLong, kNow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "session expiry greater than 24 hours");
    // The refusal comes before anything is written, so no file exists afterwards.
    EXPECT_FALSE(std::filesystem::exists(home.file(kCredentials)));
    // Exactly 24 hours passes, because the comparison is strictly greater.
    EXPECT_TRUE(Write(Cache{kJwt, "r", kNow, kNow + 24h}, kNow));
    // With now an hour later the limit becomes kNow+25h, so the same 24h+1s session is now
    // accepted.
    EXPECT_TRUE(Write(tooLong, kNow + 1h));
}

TEST(CacheFileTest, TestModeUsesKortestOnlyForExactlyTrue) {
    TempHome home;
    // Case-changed, numeric and empty values all keep the default .config/kor directory; ScopedEnv
    // restores the variable after each loop step.
    for (const char* v : {"TRUE", "1", ""}) {
        ScopedEnv mode("KOR_CACHE_TEST_MODE", v);
        EXPECT_EQ(getCredentialPaths()->first, home.file(".config/kor/credentials.json")) << v;
    }
    ScopedEnv mode("KOR_CACHE_TEST_MODE", "true");
    EXPECT_EQ(getCredentialPaths()->first, home.file("kortest/credentials.json"));
    EXPECT_EQ(getCredentialPaths()->second, home.file("kortest"));
}

// With HOME empty, both calls stop in getCredentialPaths, and both add the same prefix, so their
// messages are identical; Write never reaches its directory or expiry checks.
TEST(CacheFileTest, MissingHomeFailsBothWays) {
    ScopedEnv home("HOME", "");
    auto r = Read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "failed to retrieve credential path and directory: failed to retrieve user's home directory path: $HOME "
              "is not defined");
    auto w = Write(Cache{}, kNow);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message(), r.error().message());
}

TEST(CacheFileTest, DirectoryThatCannotBeCreated) {
    TempHome home;
    // A regular file where .config belongs: mkdir fails with EEXIST, and the following stat finds
    // no directory, so Write reports ENOTDIR for that level.
    writeRaw(home.file(".config"), "a file where a directory belongs");
    auto w = Write(Cache{kJwt, "r", kZeroTime, kZeroTime}, kNow);
    ASSERT_FALSE(w);
    // Checks only the prefix, since the rest of the message comes from the path error's own
    // wording.
    EXPECT_EQ(w.error().message().rfind("failed to create credential directory: mkdir ", 0), 0u) << w.error().message();
}

// The credential directory is missing too. Both safety stats treat a missing path as nothing to
// refuse, so the failure comes from opening the file.
TEST(CacheFileTest, MissingFile) {
    TempHome home;
    auto r = Read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "failed to read file from user's credential path: open " + home.file(kCredentials) +
                                       ": no such file or directory");
}

// One refused file: a name that becomes the test's suffix, the raw content planted at the cache
// path, and the full message Read must give.
struct BadFile {
    const char* name;
    std::string content;
    std::string want;
};

class BadCacheFileTest : public ::testing::TestWithParam<BadFile> {};

// Besides the exact message, checks that no error quotes "sekrit", the marker placed in the
// token-like parts of the bad contents.
TEST_P(BadCacheFileTest, RefusedWithItsMessage) {
    TempHome home;
    writeRaw(home.file(kCredentials), GetParam().content);
    auto r = Read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), GetParam().want);
    EXPECT_EQ(r.error().message().find("sekrit"), std::string::npos);
}

// Valid expiry times, so in the cases that use them only the token checks decide the outcome.
const std::string kOkTimes = R"("access_token_expiry":"2030-01-01T00:00:00Z","session_expiry":"2030-01-01T00:00:00Z")";

// Each case fails at a different stage. An empty or cut-off document reports end of input. Bytes
// that are not JSON report the offset of the fault. Wrong JSON kinds name the field and type. A
// bad date fails while the record is parsed, before any token is checked. Missing tokens are
// reported access token first. Finally, the access token's shape is checked: one dot, a space, a
// decoded newline, or three dots each fail it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCacheFileTest,
    ::testing::Values(
        BadFile{"Empty", "", "bad format: failed to unmarshal the raw data to json: unexpected end of JSON input"},
        BadFile{"Truncated", R"({"access_token":"sekrit.a.)",
                "bad format: failed to unmarshal the raw data to json: unexpected end of JSON input"},
        BadFile{"NotJson", "sekrit=1", "bad format: failed to unmarshal the raw data to json: invalid JSON at offset 1"},
        BadFile{"Array", "[]", "bad format: failed to unmarshal the raw data to json: cannot unmarshal array into a "
                               "credential record"},
        BadFile{"TokenNumber", R"({"access_token":5})",
                "bad format: failed to unmarshal the raw data to json: cannot unmarshal number into field access_token "
                "of type string"},
        BadFile{"BadDate", R"({"access_token":"a.b.c","refresh_token":"r","access_token_expiry":"tomorrow"})",
                "bad format: failed to unmarshal the raw data to json: parsing time \"tomorrow\" as RFC 3339: invalid "
                "date-time"},
        BadFile{"DateNumber", R"({"access_token":"a.b.c","session_expiry":17})",
                "bad format: failed to unmarshal the raw data to json: cannot unmarshal number into field "
                "session_expiry of type date-time"},
        BadFile{"AfterLogout", "{\"refresh_token\":\"sekrit\"," + kOkTimes + "}",
                "bad format: failed to get cache access token"},
        BadFile{"NoRefresh", "{\"access_token\":\"a.b.c\"," + kOkTimes + "}",
                "bad format: failed to get cache refresh token"},
        BadFile{"TwoParts", "{\"access_token\":\"sekrit.b\",\"refresh_token\":\"r\"," + kOkTimes + "}",
                "bad format: access token is not a valid JWT"},
        BadFile{"Space", "{\"access_token\":\"sekrit.b .c\",\"refresh_token\":\"r\"," + kOkTimes + "}",
                "bad format: access token is not a valid JWT"},
        BadFile{"TrailingNewline", "{\"access_token\":\"sekrit.b.c\\n\",\"refresh_token\":\"r\"," + kOkTimes + "}",
                "bad format: access token is not a valid JWT"},
        BadFile{"FourParts", "{\"access_token\":\"sekrit.b.c.d\",\"refresh_token\":\"r\"," + kOkTimes + "}",
                "bad format: access token is not a valid JWT"}),
    [](const auto& info) { return std::string(info.param.name); });

// ".." has exactly two dots and no other characters, so it passes the shape check. The unknown
// "extra" key is skipped. A null session_expiry and a missing access_token_expiry both leave
// kZeroTime.
TEST(CacheFileTest, DotsAloneAndUnknownKeysAreAccepted) {
    TempHome home;
    writeRaw(home.file(kCredentials),
             R"({"access_token":"..","refresh_token":"r","extra":[1,2],"session_expiry":null})");
    auto r = Read();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->AccessToken, "..");
    EXPECT_EQ(r->SessionExpiry, kZeroTime);
    EXPECT_EQ(r->AccessTokenExpiry, kZeroTime);
}

// What is not a small regular file is refused at once: no wait for a FIFO's
// writer, no reading of a device or of a huge file into memory.
TEST(CacheFileTest, RefusesWhatIsNotASmallRegularFile) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* error;
    };
    // stat follows the link to /dev/zero and finds a device rather than a regular file or
    // directory, so the safety check lets it through and the read refuses it. The large file is
    // 1048577 bytes, one byte over 1 MiB.
    const Case cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "not a regular file"},
        {"over 1 MiB", [](const std::string& p) { writeRaw(p, std::string((1 << 20) + 1, ' ')); },
         "file larger than 1 MiB"},
    };
    // Each case gets its own HOME, and the credential directory is created before the FIFO or link
    // is made inside it.
    for (const auto& c : cases) {
        TempHome home;
        const std::string path = home.file(kCredentials);
        std::filesystem::create_directories(home.file(".config/kor"));
        c.make(path);
        auto r = Read();
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), "failed to read file from user's credential path: read " + path + ": " + c.error)
            << c.name;
    }
}

// A directory or file others may write is refused, naming the path and the
// remedy: someone else's tokens there would log the user in as them.
TEST(CacheFileTest, ReadRefusesWhatOthersCouldHaveWritten) {
    struct Case {
        mode_t dirMode;
        mode_t fileMode;
        const char* refused;  // "dir", "file" or nullptr
    };
    // Only group or other write bits matter: 0644 is accepted. Read checks the directory before
    // the file, so with 0777 and 0666 the directory is the one reported.
    const Case cases[] = {
        {0755, 0600, nullptr}, {0700, 0600, nullptr}, {0755, 0644, nullptr},
        {0775, 0600, "dir"},   {0757, 0600, "dir"},   {0777, 0666, "dir"},
        {0755, 0620, "file"},  {0700, 0602, "file"},
    };
    for (const auto& c : cases) {
        TempHome home;
        // Write first makes a valid file with mode 0600 in a 0755 directory; the case's modes are
        // then applied over them.
        ASSERT_TRUE(Write(Cache{kJwt, "r", kNow + 1h, kNow + 2h}, kNow));
        const std::string dir = home.file(".config/kor");
        const std::string file = home.file(kCredentials);
        ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        auto r = Read();
        const auto label = fmt::format("dir {:o} file {:o}", c.dirMode, c.fileMode);
        if (c.refused == nullptr) {
            EXPECT_TRUE(r) << label << ": " << r.error().message();
            continue;
        }
        ASSERT_FALSE(r) << label;
        const std::string path = std::string(c.refused) == "dir" ? dir : file;
        EXPECT_EQ(r.error().message(), "failed to read file from user's credential path: " + path +
                                           " is writable by group or others; run chmod go-w " + path)
            << label;
        // The UnsafeCache payload outlives the added message prefix, so callers can tell this
        // refusal from a missing cache.
        EXPECT_NE(r.error().as<UnsafeCache>(), nullptr) << label;
    }
}

TEST(CacheFileTest, WriteRefusesADirectoryOthersCanWriteAndReplacesALink) {
    const Cache c{kJwt, "r", kNow + 1h, kNow + 2h};
    {
        TempHome home;
        const std::string dir = home.file(".config/kor");
        std::filesystem::create_directories(dir);
        // A world-writable directory makes Write refuse before it marshals anything or touches the
        // file.
        ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
        auto w = Write(c, kNow);
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error().message(), "failed to write credentials to the cache file: " + dir +
                                           " is writable by group or others; run chmod go-w " + dir);
        EXPECT_NE(w.error().as<UnsafeCache>(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(home.file(kCredentials)));
    }
    {
        // A link planted at the cache's path is replaced, not written through.
        TempHome home;
        writeRaw(home.file("victim"), "precious");
        std::filesystem::create_directories(home.file(".config/kor"));
        std::filesystem::create_symlink(home.file("victim"), home.file(kCredentials));
        ASSERT_TRUE(Write(c, kNow));
        // The planted link's target keeps its bytes, and symlink_status shows the path itself is
        // now a regular file rather than a link.
        EXPECT_EQ(base::readFile(home.file("victim")).value_or(""), "precious");
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(home.file(kCredentials))));
        EXPECT_EQ(modeOf(home.file(kCredentials)), 0600u);
        EXPECT_TRUE(Read());
    }
}

TEST(CacheFileTest, DirectoryInPlaceOfFile) {
    TempHome home;
    // A directory at the file's path passes the safety check, since its mode has no group or other
    // write bits, and then fails in the read; only the prefix of the message is checked.
    std::filesystem::create_directories(home.file(kCredentials));
    auto r = Read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message().rfind("failed to read file from user's credential path: ", 0), 0u);
}

}  // namespace
}  // namespace auth
