/*
 * Checks that each fixture restores the environment and removes its directory when it goes out of
 * scope.
 */
#include "test_support/environment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "base/env.hpp"

namespace test_support {
namespace {

constexpr const char* kA = "TARV_TEST_SUPPORT_A";
constexpr const char* kB = "TARV_TEST_SUPPORT_B";

TEST(ScopedEnv, ChangesAreUndoneLatestFirst) {
    // The outer object fixes A and B to known values, so the restore checks below do not depend on
    // the caller's environment.
    ScopedEnv outer{{kA, "before"}, {kB, std::nullopt}};
    {
        ScopedEnv env(kA, std::nullopt);
        EXPECT_EQ(base::lookupEnv(kA), std::nullopt);
        // A is changed three times in one object; undoing latest first must bring it back to
        // "before", not to an intermediate value.
        env.set(kA, "one");
        env.set(kA, "");
        env.set(kB, "set");
        EXPECT_EQ(base::lookupEnv(kA), std::optional<std::string>(""));
        EXPECT_EQ(base::lookupEnv(kB), std::optional<std::string>("set"));
    }
    EXPECT_EQ(base::lookupEnv(kA), std::optional<std::string>("before"));
    EXPECT_EQ(base::lookupEnv(kB), std::nullopt);
}

TEST(TempDir, IsFreshAndRemovedWithItsContents) {
    std::filesystem::path kept;
    {
        TempDir a("tarv-ts");
        TempDir b("tarv-ts");
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(std::filesystem::is_empty(a.path()));
        std::filesystem::create_directories(a.path() / "sub");
        std::ofstream(a.file("sub/f")) << "x";
        kept = a.path();
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(TempHome, PointsHomeAtAFreshDirectoryAndPutsItBack) {
    // HOME and the cache test-mode variable get recognisable values first, so their return after
    // TempHome can be told apart.
    ScopedEnv before{{"HOME", "/nonexistent/home"}, {"KOR_CACHE_TEST_MODE", "true"}};
    std::filesystem::path dir;
    {
        TempHome home;
        dir = home.path();
        EXPECT_EQ(base::lookupEnv("HOME"), std::optional<std::string>(dir.string()));
        EXPECT_EQ(base::lookupEnv("KOR_CACHE_TEST_MODE"), std::nullopt);
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        home.env().set(kA, "x");
    }
    EXPECT_EQ(base::lookupEnv("HOME"), std::optional<std::string>("/nonexistent/home"));
    EXPECT_EQ(base::lookupEnv("KOR_CACHE_TEST_MODE"), std::optional<std::string>("true"));
    // A, changed through home.env(), goes back with the rest when TempHome is destroyed.
    EXPECT_EQ(base::lookupEnv(kA), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace test_support
