// Base folders, path joining, fallbacks and the ensure-exists step.
#include "folders.hpp"
#include "messages.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/time.h>

#include <cstring>

namespace pendra::host {
namespace {

using test::PrintTo;
using test::ScopedEnv;
using test::Scratch;

std::string or_none(const std::optional<std::string>& value) {
    return value ? *value : "<none>";
}

// One environment setup per row. The rows treat nullptr as an unset variable and "" as a variable
// set but empty. The expected fields are what home_folder, config_base and cache_base must return.
struct BaseCase {
    const char* name;
    const char* home;
    const char* config;
    const char* cache;
    const char* expected_home;
    const char* expected_config;
    const char* expected_cache;
};

// These rows show the rules. A base variable counts only when it is non-empty and absolute.
// "relative/config" and "./cache" fall back to "/home/u/.config" and "/home/u/.cache". Home is
// taken as it stands, even when relative or ending in a slash. Joining adds no second slash:
// "/home/u/" becomes "/home/u/.config" and "/" becomes "/.config". A base's own trailing slash is
// kept, as in "/xdg/config/".
const BaseCase base_cases[] = {
    {"both bases set", "/home/u", "/xdg/config", "/xdg/cache", "/home/u", "/xdg/config",
     "/xdg/cache"},
    {"bases unset", "/home/u", nullptr, nullptr, "/home/u", "/home/u/.config", "/home/u/.cache"},
    {"home with a trailing slash", "/home/u/", nullptr, nullptr, "/home/u/", "/home/u/.config",
     "/home/u/.cache"},
    {"home at the root", "/", nullptr, nullptr, "/", "/.config", "/.cache"},
    {"empty bases", "/home/u", "", "", "/home/u", "/home/u/.config", "/home/u/.cache"},
    {"relative bases", "/home/u", "relative/config", "./cache", "/home/u", "/home/u/.config",
     "/home/u/.cache"},
    {"relative home", "not/absolute", nullptr, nullptr, "not/absolute", "not/absolute/.config",
     "not/absolute/.cache"},
    {"bases with slashes at the end", "/home/u", "/xdg/config/", "/", "/home/u", "/xdg/config/",
     "/"},
};

class FolderBases : public testing::TestWithParam<BaseCase> {};

// Each instance sets all three variables in its own Scratch before querying, so no row depends on
// what an earlier row left in the environment.
TEST_P(FolderBases, FollowTheEnvironmentAtEveryCall) {
    const BaseCase& c = GetParam();
    Scratch scratch;
    scratch.home().set(c.home);
    scratch.config().set(c.config);
    scratch.cache().set(c.cache);
    EXPECT_EQ(or_none(home_folder()), c.expected_home);
    EXPECT_EQ(or_none(config_base()), c.expected_config);
    EXPECT_EQ(or_none(cache_base()), c.expected_cache);
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderBases, testing::ValuesIn(base_cases), test::CaseName());

// The settings file and debug log sit under the config base, and the session file under the cache
// base. Joining "/base/" with "pendra" and "settings.json" gives "/base/pendra/settings.json", not
// "/base//pendra/…".
TEST(Folders, FilePathsJoinWithoutDoubledSlashes) {
    Scratch scratch;
    scratch.config().set("/base/");
    scratch.cache().set("/cache");
    EXPECT_EQ(settings_file_path(), "/base/pendra/settings.json");
    EXPECT_EQ(debug_log_path(), "/base/pendra/debug.log");
    EXPECT_EQ(session_file_path(), "/cache/pendra/session.json");
    // The variable changes after a first call, and the next call sees the change, so the path is
    // worked out at each call.
    scratch.config().set("/other");
    EXPECT_EQ(settings_file_path(), "/other/pendra/settings.json");
}

// With HOME unset or empty, the home folder comes from the password entry of the real user ID. The
// test skips when that entry has no home to compare against.
TEST(Folders, HomeComesFromThePasswordDatabaseWhenHomeIsUnsetOrEmpty) {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr || entry->pw_dir == nullptr || *entry->pw_dir == '\0') {
        GTEST_SKIP() << "the current user has no home directory in the password database";
    }
    const std::string expected = entry->pw_dir;
    // Both the unset and the empty form must fall back. Each pass gets a fresh Scratch.
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        Scratch scratch;
        scratch.home().set(home);
        // XDG_CONFIG_HOME is unset so that config_base is derived from the fallback home.
        scratch.config().set(nullptr);
        EXPECT_EQ(or_none(home_folder()), expected);
        EXPECT_EQ(or_none(config_base()), join_path(expected, ".config"));
    }
}

// A real user ID without a password-database entry, with the effective ID kept, so that the child
// can still create files.
bool become_unknown_real_user() {
    // The ID is first checked to have no password entry. setresuid then changes only the real ID,
    // keeping effective and saved IDs at 0. The function returns false if either step fails.
    constexpr uid_t unknown = 3999999;
    return getpwuid(unknown) == nullptr && setresuid(unknown, 0, 0) == 0;
}

// With HOME and both XDG variables unset, and no password entry for the real user, all three bases
// are absent. Every file path then falls back to "../pendra/…". This runs in a child because
// setresuid changes the whole process, and it needs root to pick an arbitrary ID.
TEST(Folders, NoHomeFallsBackToTheRelativeFolder) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.home().set(nullptr);
    scratch.config().set(nullptr);
    scratch.cache().set(nullptr);
    // The first function prepares the child before the second builds the string whose output is
    // compared.
    const auto outcome = test::run_in_child(become_unknown_real_user, [] {
        return or_none(home_folder()) + " " + or_none(config_base()) + " " + or_none(cache_base()) +
               " " + settings_file_path() + " " + session_file_path() + " " + debug_log_path();
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "<none> <none> <none> ../pendra/settings.json "
                              "../pendra/session.json ../pendra/debug.log");

    // XDG_CONFIG_HOME still serves its two files while the session falls back.
    scratch.config().set("/xdg/config");
    // Only the config base is set now. The settings file and debug log follow it, while the
    // session file, under the still-absent cache base, falls back.
    const auto mixed = test::run_in_child(become_unknown_real_user, [] {
        return settings_file_path() + " " + debug_log_path() + " " + session_file_path();
    });
    ASSERT_TRUE(mixed.finished);
    EXPECT_EQ(mixed.output, "/xdg/config/pendra/settings.json /xdg/config/pendra/debug.log "
                            "../pendra/session.json");
}

// A nullptr parent means parent_path must return no value. An empty string means a parent exists
// and is the empty string.
struct ParentCase {
    const char* path;
    const char* parent; // nullptr: none
};

// Prints only the quoted path. This instantiation has no name generator, so the printed value is
// what identifies a failing case.
void PrintTo(const ParentCase& c, std::ostream* os) {
    *os << '"' << c.path << '"';
}

// Here the empty path and any all-slash root have no parent. A single component, including "." and
// "..", has "" as its parent. Trailing and doubled slashes are dropped: "a/b/" gives "a", "a//b"
// gives "a". "." and ".." are not resolved, so "a/.." gives "a".
const ParentCase parent_cases[] = {
    {"", nullptr},
    {"/", nullptr},
    {"//", nullptr},
    {"name", ""},
    {".", ""},
    {"..", ""},
    {"/name", "/"},
    {"a/b", "a"},
    {"a/b/", "a"},
    {"a//b", "a"},
    {"/a/b/c.txt", "/a/b"},
    {"a/.", "a"},
    {"a/..", "a"},
    {"../pendra/settings.json", "../pendra"},
};

class FolderParentPath : public testing::TestWithParam<ParentCase> {};

TEST_P(FolderParentPath, IsTheFolderPart) {
    const ParentCase& c = GetParam();
    const auto parent = parent_path(c.path);
    if (c.parent == nullptr) {
        EXPECT_FALSE(parent.has_value());
    } else {
        // ASSERT stops the test before the dereference when a parent was expected but none came
        // back.
        ASSERT_TRUE(parent.has_value());
        EXPECT_EQ(*parent, c.parent);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderParentPath, testing::ValuesIn(parent_cases));

TEST(EnsureExists, CreatesTheWholeChainOfFoldersAndAnEmptyFile) {
    Scratch scratch;
    const std::string path = scratch.path("a/b/c/file.txt");
    // The umask is fixed at 022 around the call, so the expected 0755 and 0644 do not depend on
    // the runner's mask. It is restored at once so later tests keep the original.
    const mode_t old_mask = umask(022);
    const auto result = ensure_exists(path, "! prefix: ");
    umask(old_mask);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(test::read_bytes(path), "");
    EXPECT_EQ(test::lstat_of(scratch.path("a/b/c")).st_mode & 07777, 0755u);
    EXPECT_EQ(test::lstat_of(path).st_mode & 07777, 0644u);
}

TEST(EnsureExists, LeavesAnExistingFileAsItWas) {
    Scratch scratch;
    const std::string path = scratch.path("kept.txt");
    test::write_bytes(path, "earlier content");
    // The modification time is set back first. An unchanged time after the call shows the file was
    // not written or touched, which the content check alone could not show.
    const timeval old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes(path.c_str(), old_times), 0);
    ASSERT_TRUE(ensure_exists(path, "! prefix: ").ok());
    EXPECT_EQ(test::read_bytes(path), "earlier content");
    EXPECT_EQ(test::lstat_of(path).st_mtime, 1000000000);
}

// prepare builds whatever stands at the path inside the scratch folder. An empty expected_error
// means the call must succeed.
struct StandingCase {
    const char* name;
    std::function<void(const Scratch&)> prepare;
    std::string relative_path;
    std::string expected_error; // empty: success
};

// The message shows which step failed. Creating the parent folders reports "! Failed to ensure
// directory exists: …", and creating the file itself reports the caller's prefix. A file where a
// folder goes gives error 17, and a file further up gives 20. A dangling link into a missing
// folder gives 2, because the link's target folder is not created. A trailing slash gives 21.
const StandingCase standing_cases[] = {
    {"a directory counts as the file", [](const Scratch& s) { test::make_folder(s.path("d")); },
     "d", ""},
    {"a link to an existing file counts as the file",
     [](const Scratch& s) {
         test::write_bytes(s.path("real"), "x");
         symlink("real", s.path("link").c_str());
     },
     "link", ""},
    {"a regular file where a folder should be",
     [](const Scratch& s) { test::write_bytes(s.path("pendra"), "not a folder"); },
     "pendra/settings.json", "! Failed to ensure directory exists: File exists (os error 17)"},
    {"a regular file further up",
     [](const Scratch& s) { test::write_bytes(s.path("file"), "not a folder"); },
     "file/deeper/settings.json",
     "! Failed to ensure directory exists: Not a directory (os error 20)"},
    {"a dangling link into a missing folder",
     [](const Scratch& s) { symlink("missing/target", s.path("dangling").c_str()); }, "dangling",
     "! prefix: No such file or directory (os error 2)"},
    {"a path ending in a slash", [](const Scratch&) {}, "new/",
     "! prefix: Is a directory (os error 21)"},
};

class EnsureExistsStanding : public testing::TestWithParam<StandingCase> {};

TEST_P(EnsureExistsStanding, WhatStandsAtThePath) {
    const StandingCase& c = GetParam();
    Scratch scratch;
    c.prepare(scratch);
    const auto result = ensure_exists(scratch.path(c.relative_path), "! prefix: ");
    // Success is mapped to an empty string, so one comparison covers both success and the exact
    // error.
    EXPECT_EQ(result.ok() ? std::string() : result.error(), c.expected_error);
}

INSTANTIATE_TEST_SUITE_P(EnsureExists, EnsureExistsStanding, testing::ValuesIn(standing_cases),
                         test::CaseName());

// The link is not replaced by a regular file, and its target's content is untouched.
TEST(EnsureExists, ALinkToAFileIsLeftAsItIs) {
    Scratch scratch;
    test::write_bytes(scratch.path("real"), "x");
    symlink("real", scratch.path("link").c_str());
    ASSERT_TRUE(ensure_exists(scratch.path("link"), "! prefix: ").ok());
    EXPECT_TRUE(S_ISLNK(test::lstat_of(scratch.path("link")).st_mode));
    EXPECT_EQ(test::read_bytes(scratch.path("real")), "x");
}

TEST(EnsureExists, ADanglingLinkGetsItsTargetCreated) {
    Scratch scratch;
    // The link's target folder exists, so the file is created through the link and the link itself
    // stays.
    symlink("target.json", scratch.path("link.json").c_str());
    ASSERT_TRUE(ensure_exists(scratch.path("link.json"), "! prefix: ").ok());
    EXPECT_TRUE(S_ISLNK(test::lstat_of(scratch.path("link.json")).st_mode));
    EXPECT_EQ(test::read_bytes(scratch.path("target.json")), "");
}

TEST(EnsureExists, ARelativePathIsTakenFromTheCurrentDirectory) {
    Scratch scratch;
    test::make_folder(scratch.path("work"));
    std::filesystem::current_path(scratch.path("work"));
    // From "work", "../pendra/settings.json" resolves to scratch/pendra/settings.json. The missing
    // "pendra" folder is created on the way.
    ASSERT_TRUE(ensure_exists("../pendra/settings.json", "! prefix: ").ok());
    EXPECT_EQ(test::read_bytes(scratch.path("pendra/settings.json")), "");
    ASSERT_TRUE(ensure_exists("bare.txt", "! prefix: ").ok());
    EXPECT_EQ(test::read_bytes(scratch.path("work/bare.txt")), "");
}

TEST(EnsureExists, PermissionDeniedForAnUnprivilegedUser) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    // Two failures for the unprivileged user. "locked" is 0755, so no folder can be made in it,
    // and the folder message results. "open/pendra" exists but admits no new file, so the caller's
    // prefix results. open_to_everyone lets that user reach both.
    scratch.open_to_everyone();
    test::make_folder(scratch.path("locked"));
    test::make_folder(scratch.path("open/pendra"));
    chmod(scratch.path("locked").c_str(), 0755);
    chmod(scratch.path("open").c_str(), 0755);
    chmod(scratch.path("open/pendra").c_str(), 0755);
    const std::string folder_case = scratch.path("locked/pendra/settings.json");
    const std::string file_case = scratch.path("open/pendra/settings.json");
    const auto outcome = test::run_in_child(test::become_nobody, [&] {
        const auto folder = ensure_exists(folder_case, "! prefix: ");
        const auto file = ensure_exists(file_case, "! prefix: ");
        // Both results come back in one output, folder case first, joined by a newline.
        return (folder.ok() ? "ok" : folder.error()) + "\n" + (file.ok() ? "ok" : file.error());
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output,
              "! Failed to ensure directory exists: Permission denied (os error 13)\n"
              "! prefix: Permission denied (os error 13)");
}

} // namespace
} // namespace pendra::host
