/*
 * Tests the configuration file module. The coverage includes which inputs `ParseConfig` accepts
 * and which it rejects, with its exact messages, and the compact form `encode` writes. Through the
 * `ConfigFiles` fixture, the tests cover how `Load` and `Write` choose their paths, the refusal of
 * files that are not small regular files, and the keeping of mode and links. Each fixture test
 * works in fresh `work` and `home` directories under one suite-wide temporary directory.
 */
#include "config/config.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "test_support/environment.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;

TEST(ParseConfig, ReadsLikeTheFileFormatSays) {
    struct Case {
        std::string json;
        Config want;
    };
    // The cases show keys matched regardless of case, the last of several spellings winning, and
    // unknown values of any depth skipped. They also show a null field left empty and a top-level
    // null giving an empty record.
    const Case cases[] = {
        {R"({"project_id":"p1","organization_id":"o1","application_name":"web"})", {"p1", "o1", "web"}},
        {R"({"PROJECT_ID":"p"})", {"p", "", ""}},
        {R"({"Organization_Id":"o","extra":{"deep":[1,2,{"x":null}]},"n":3})", {"", "o", ""}},
        {R"({"project_id":"a","PROJECT_ID":"b"})", {"b", "", ""}},
        {R"({"project_id":"a","PROJECT_ID":"b","project_id":"c"})", {"c", "", ""}},
        {R"({"project_id":null})", {"", "", ""}},
        {R"(  {}  )", {"", "", ""}},
        {"null", {"", "", ""}},
        {R"({"application_name":"caf\u00e9 \"q\""})", {"", "", "caf\xC3\xA9 \"q\""}},
        // Anything the grammar allows: a number beyond a double under an
        // unknown key, a lone surrogate escape (read as U+FFFD).
        {R"({"x": 1e999, "organization_id":"o\ud800x"})", {"", "o\xEF\xBF\xBDx", ""}},
        {R"({"n":[-1E+400,1e-999],"project_id":"\udc00"})", {"\xEF\xBF\xBD", "", ""}},
    };
    for (const auto& c : cases) {
        auto got = ParseConfig(c.json);
        // `ASSERT` stops at the first failing case, so `*got` is never read from an error result.
        ASSERT_TRUE(got.has_value()) << c.json << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.json;
    }
}

TEST(ParseConfig, RejectsWhatIsNotAConfigObject) {
    struct Case {
        std::string json;
        std::string error;
    };
    // Offsets count from one: in "{} {}" the second '{' is at index 3 and is reported at offset 4.
    // Trailing data after the object is rejected.
    const Case cases[] = {
        {"", "unexpected end of JSON input"},
        {R"({"project_id":"p")", "unexpected end of JSON input"},
        {"{x}", "invalid character 'x' at offset 2 of the JSON input"},
        {R"({"project_id":1})", "json: cannot unmarshal number into field Config.project_id of type string"},
        {R"({"Project_ID":{"a":1}})", "json: cannot unmarshal object into field Config.project_id of type string"},
        {R"({"organization_id":["o"]})",
         "json: cannot unmarshal array into field Config.organization_id of type string"},
        {R"({"application_name":true})",
         "json: cannot unmarshal bool into field Config.application_name of type string"},
        {"[]", "json: cannot unmarshal array into value of type Config"},
        {"\"x\"", "json: cannot unmarshal string into value of type Config"},
        {"{} {}", "invalid character '{' at offset 4 of the JSON input"},
        // The byte that is wrong, not the end of the token being read.
        {"{\"a\":\"\\u00e9\x01\"}", "invalid character '\\x01' at offset 13 of the JSON input"},
        {R"({"x":1e999,"y":tru})", "invalid character '}' at offset 19 of the JSON input"},
        {R"({"x":"\ud800","y":"\u12"})", "invalid character '\"' at offset 24 of the JSON input"},
        {R"({"project_id":5,"x":1e999 x})", "invalid character 'x' at offset 27 of the JSON input"},
    };
    for (const auto& c : cases) {
        auto got = ParseConfig(c.json);
        ASSERT_FALSE(got.has_value()) << c.json;
        EXPECT_EQ(got.error().message(), c.error) << c.json;
    }
}

TEST(ParseConfig, DeepNestingInAnUnknownKeyIsHarmless) {
    // 100000 brackets under an unknown key must not break the parse, and the later key is still
    // read.
    const std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"project_id":"p"})";
    auto got = ParseConfig(deep);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ProjectID, "p");
}

TEST(Encode, CompactInFieldOrderWithoutEmptyFields) {
    EXPECT_EQ(encode({}), "{}");
    EXPECT_EQ(encode({"p1", "o1", "web"}), R"({"project_id":"p1","organization_id":"o1","application_name":"web"})");
    EXPECT_EQ(encode({"", "o<&>", ""}), R"({"organization_id":"o\u003c\u0026\u003e"})");
}

// Runs each test in a fresh working directory and home, with the config
// variables unset, and puts everything back afterwards. The suite shares one
// directory because the home directory, once looked up, is remembered for the
// rest of the process; each test empties it first.
class ConfigFiles : public testing::Test {
protected:
    static void SetUpTestSuite() { suiteDir_ = std::make_unique<test_support::TempDir>("tarv-config-test"); }
    static void TearDownTestSuite() { suiteDir_.reset(); }
    void SetUp() override {
        oldCwd_ = fs::current_path();
        // The directory is emptied in place rather than recreated, so its path stays the one the
        // remembered home points into.
        for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work");
        // The local file name is relative, so the working directory decides which `.tarv.json`
        // counts as local.
        fs::current_path(root_ / "work");
        env_.set("HOME", (root_ / "home").string());
        // Unset here so that a value in the outer environment cannot choose the path.
        env_.unset("TARV_CONFIG_PATH");
    }
    // Restores the directory before `TearDownTestSuite` deletes the one the test was in.
    void TearDown() override { fs::current_path(oldCwd_); }
    static void put(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    // "<missing>" stands for an unreadable file, so a failed comparison shows the absence.
    static std::string get(const fs::path& p) { return base::readFile(p.string()).value_or("<missing>"); }

    inline static std::unique_ptr<test_support::TempDir> suiteDir_;
    // This relies on `SetUpTestSuite` having created `suiteDir_` before any fixture object is
    // built.
    const fs::path root_ = suiteDir_->path();
    fs::path oldCwd_;
    test_support::ScopedEnv env_;
};

TEST_F(ConfigFiles, LoadChoosesTheFileByPrecedence) {
    // Nothing exists yet in `home` or `work`.
    auto none = Load();
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(none.error().is(ErrNoConfigFilePresent));

    put(root_ / "home" / ".tarv.json", R"({"project_id":"user"})");
    EXPECT_EQ(Load()->ProjectID, "user");

    put(root_ / "work" / ".tarv.json", R"({"project_id":"local"})");
    // The local file now wins over the home one.
    EXPECT_EQ(Load()->ProjectID, "local");

    put(root_ / "elsewhere.json", R"({"project_id":"env"})");
    env_.set("TARV_CONFIG_PATH", (root_ / "elsewhere.json").string());
    // The variable wins over both.
    EXPECT_EQ(Load()->ProjectID, "env");

    // A configured path without a file means no file, even with a local one.
    env_.set("TARV_CONFIG_PATH", (root_ / "missing.json").string());
    EXPECT_TRUE(Load().error().is(ErrNoConfigFilePresent));

    env_.set("TARV_CONFIG_PATH", "~/sub/../.tarv.json");
    // "~" is expanded to the fixture's home, and the result reads the home file although `sub` was
    // never created.
    EXPECT_EQ(Load()->ProjectID, "user");
}

TEST_F(ConfigFiles, LoadReportsUnreadableAndUnexpandableFiles) {
    // The directory exists, so it is chosen as the local file and reading it fails instead of
    // falling back.
    fs::create_directories(root_ / "work" / ".tarv.json");
    auto dir = Load();
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().message(), "read .tarv.json: is a directory");

    // "~other" names another user's home, which expansion refuses.
    env_.set("TARV_CONFIG_PATH", "~other/x.json");
    auto other = Load();
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().message(),
              "error expanding config path \"~other/x.json\": cannot expand user-specific home dir");
}

TEST_F(ConfigFiles, LoadRefusesWhatIsNotASmallRegularFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* error;
    };
    // These cover a FIFO, a symlink that is followed to a device, and a file 2 bytes over 1 MiB.
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "not a regular file"},
        {"over 1 MiB", [](const fs::path& p) { put(p, "{}" + std::string(1 << 20, ' ')); }, "file larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        // `&c - cases` is the case index, giving the names 0.json, 1.json and 2.json.
        const fs::path path = root_ / "home" / (std::to_string(&c - cases) + ".json");
        c.make(path);
        env_.set("TARV_CONFIG_PATH", path.string());
        auto got = Load();
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().message(), "read " + path.string() + ": " + c.error) << c.name;
    }
}

TEST_F(ConfigFiles, WritePathsFollowLocalThenVariableThenHome) {
    env_.set("TARV_CONFIG_PATH", (root_ / "env.json").string());
    // `local` writes to `work` even though the variable is set.
    ASSERT_TRUE(Write({"p", "o", ""}, true).has_value());
    EXPECT_EQ(get(root_ / "work" / ".tarv.json"), R"({"project_id":"p","organization_id":"o"})");
    ASSERT_TRUE(Write({}, false).has_value());
    EXPECT_EQ(get(root_ / "env.json"), "{}");
    env_.unset("TARV_CONFIG_PATH");
    ASSERT_TRUE(Write({"", "", "web"}, false).has_value());
    EXPECT_EQ(get(root_ / "home" / ".tarv.json"), R"({"application_name":"web"})");

    // `Write` does not create missing directories, and the open fails.
    env_.set("TARV_CONFIG_PATH", (root_ / "no-such-dir" / "x.json").string());
    auto missingDir = Write({}, false);
    ASSERT_FALSE(missingDir.has_value());
    EXPECT_EQ(missingDir.error().message(),
              "open " + (root_ / "no-such-dir" / "x.json").string() + ": no such file or directory");
}

TEST_F(ConfigFiles, WriteKeepsModeAndLinksAndLeavesNoTemporaryFiles) {
    const fs::path target = root_ / "dotfiles" / "tarv.json";
    fs::create_directories(target.parent_path());
    put(target, R"({"project_id":"old"})");
    ::chmod(target.c_str(), 0640);
    // The link is relative, resolved from `home`.
    fs::create_symlink("../dotfiles/tarv.json", root_ / "home" / ".tarv.json");

    // Writing through the link replaces the target's content, while the link itself stays a link.
    ASSERT_TRUE(Write({"new", "", ""}, false).has_value());
    EXPECT_TRUE(fs::is_symlink(root_ / "home" / ".tarv.json"));
    EXPECT_EQ(get(target), R"({"project_id":"new"})");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(target.parent_path())) ++entries;
    // A single entry means no temporary file was left beside the target.
    EXPECT_EQ(entries, 1u);

    // Under umask 022 a newly created file gets mode 0644. The old mask is put back so later tests
    // see the usual one.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(Write({}, true).has_value());
    ::umask(old);
    ASSERT_EQ(::stat(".tarv.json", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace config
