// The session store: kinds, round trips and failures that keep the stored document.
#include "commands.hpp"
#include "host/command_results.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

namespace pendra::host {
namespace {

using test::PrintTo;
using test::Scratch;
using namespace std::string_literals;

// XDG_CACHE_HOME points at a path none of whose folders exist, so a first load must create the
// whole chain down to pendra/ and an empty session.json. It reports the empty text as found
// content, not null.
TEST(Session, FirstLoadCreatesTheChainOfFoldersAndAnEmptyFile) {
    Scratch scratch;
    scratch.cache().set(scratch.path("not/yet/there").c_str());
    EXPECT_EQ(test::describe(cache_session("load", "")), ": Found session file | \"\"");
    EXPECT_EQ(test::read_bytes(scratch.path("not/yet/there/pendra/session.json")), "");
}

// Each parameter is a kind string that cache_session must refuse.
class SessionUnknownKind : public testing::TestWithParam<std::string> {};

// The empty file on disk shows that the folder and file are created before the kind is checked. A
// refused call therefore still leaves an empty session.json, and its data argument is not written.
TEST_P(SessionUnknownKind, IsRefusedAfterTheFileIsCreated) {
    const std::string& kind = GetParam();
    Scratch scratch;
    EXPECT_EQ(test::describe(cache_session(kind, "{\"1\":[\"a\",\"b\"]}")),
              "! Invalid kind requested: " + kind + " | null");
    EXPECT_EQ(test::read_bytes(scratch.session_file()), "");
}

// Kind matching is exact: a case change, a trailing space, a prefix, the empty string and an
// embedded NUL are all refused. The s suffix builds std::string, so "load\0" keeps the NUL as a
// fifth byte; a plain literal would stop there and equal "load".
INSTANTIATE_TEST_SUITE_P(Session, SessionUnknownKind,
                         testing::Values("Load"s, "load "s, ""s, "SAVE"s, "sav"s, "load\0"s));

class SessionRoundTrip : public testing::TestWithParam<std::string> {};

// Save, then check the bytes on disk, then load with unrelated data to show that load ignores its
// data argument. The folder must list only session.json, so the save leaves no temporary or backup
// file beside it.
TEST_P(SessionRoundTrip, KeepsTheTextUnchanged) {
    const std::string& document = GetParam();
    Scratch scratch;
    EXPECT_EQ(test::describe(cache_session("save", document)), ": Saved session | null");
    EXPECT_EQ(test::read_bytes(scratch.session_file()), document);
    EXPECT_EQ(test::describe(cache_session("load", "ignored")),
              ": Found session file | \"" + document + "\"");
    EXPECT_EQ(test::folder_names(scratch.path("cache/pendra")),
              std::vector<std::string>{"session.json"});
}

// Valid JSON, text that is not JSON with non-ASCII bytes, and the empty document; the store keeps
// each exactly as given.
INSTANTIATE_TEST_SUITE_P(Session, SessionRoundTrip,
                         testing::Values("{\"1\":[\"/home/u/a.md\",\"# A\\n\"]}"s,
                                         "not JSON at all \xE2\x82\xAC\n"s, ""s));

// A stored file that is not valid UTF-8 loads as "no session" rather than as an error. Its bytes
// stay on disk until the next save replaces them.
TEST(Session, FileThatIsNotUtf8IsNoSessionAndIsLeftForTheNextSave) {
    Scratch scratch;
    test::write_bytes(scratch.session_file(), "{\"1\":[\"caf\xE9\",\"\"]}");
    EXPECT_EQ(test::describe(cache_session("load", "")), "# No session file found | null");
    EXPECT_EQ(test::read_bytes(scratch.session_file()), "{\"1\":[\"caf\xE9\",\"\"]}");
    EXPECT_EQ(test::describe(cache_session("save", "{}")), ": Saved session | null");
    EXPECT_EQ(test::read_bytes(scratch.session_file()), "{}");
}

// One failure row: name feeds the test name through CaseName, prepare damages the scratch tree
// before the call, kind goes to cache_session and expected is the described result.
struct FailureCase {
    const char* name;
    std::function<void(const Scratch&)> prepare;
    std::string kind;
    std::string expected;
};

// Puts a folder where session.json belongs.
const auto folder_at_file = [](const Scratch& s) { test::make_folder(s.session_file()); };
// Puts a regular file where the cache/pendra folder belongs, so creating that folder fails with
// EEXIST.
const auto file_at_folder = [](const Scratch& s) {
    test::write_bytes(s.path("cache/pendra"), "x");
};

// Loading a folder reads as "no session", while saving over it is an error. The file in the
// folder's place fails before the kind is looked at, so even "other" gets the directory error
// instead of the invalid kind message.
const FailureCase failure_cases[] = {
    {"load of a folder", folder_at_file, "load", "# No session file found | null"},
    {"save over a folder", folder_at_file, "save", "! Session failed to save | null"},
    {"load with a file where the folder should be", file_at_folder, "load",
     "! Failed to ensure directory exists: File exists (os error 17) | null"},
    {"an unknown kind with a file where the folder should be", file_at_folder, "other",
     "! Failed to ensure directory exists: File exists (os error 17) | null"},
};

class SessionFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(SessionFailures, AreReported) {
    Scratch scratch;
    GetParam().prepare(scratch);
    EXPECT_EQ(test::describe(cache_session(GetParam().kind, "{}")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Session, SessionFailures, testing::ValuesIn(failure_cases),
                         test::CaseName());

// The child may write at most 2048 bytes per file and the new document is over 5000 bytes, so the
// save fails. The parent then checks that the old bytes remain and that the folder still lists
// only session.json.
TEST(Session, FileSizeLimitKeepsTheOldSession) {
    Scratch scratch;
    const std::string old_session = "{\"1\":[\"a.txt\",\"kept\"]}";
    test::write_bytes(scratch.session_file(), old_session);
    const std::string new_session = "{\"1\":[\"b.txt\",\"" + std::string(5000, 'x') + "\"]}";
    const auto outcome = test::run_in_child(test::file_size_limit(2048), [&] {
        return test::describe(cache_session("save", new_session));
    });
    // ASSERT comes first: if the child crashed or its preparation failed, output is empty and the
    // later checks would mislead.
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "! Session failed to save | null");
    EXPECT_EQ(test::read_bytes(scratch.session_file()), old_session);
    EXPECT_EQ(test::folder_names(scratch.path("cache/pendra")),
              std::vector<std::string>{"session.json"});
}

// The session file is root-owned with mode 0600 under 0755 folders, so nobody can enter the
// folders but can neither read nor write the file.
TEST(Session, UnprivilegedUser) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.open_to_everyone();
    test::write_bytes(scratch.session_file(), "root's session");
    chmod(scratch.session_file().c_str(), 0600);
    chmod(scratch.path("cache").c_str(), 0755);
    chmod(scratch.path("cache/pendra").c_str(), 0755);
    const auto denied = test::run_in_child(test::become_nobody, [] {
        return test::describe(cache_session("load", "")) + "\n" +
               test::describe(cache_session("save", "{}"));
    });
    ASSERT_TRUE(denied.finished);
    EXPECT_EQ(denied.output, "# No session file found | null\n! Session failed to save | null");
    EXPECT_EQ(test::read_bytes(scratch.session_file()), "root's session");

    // The folder is still root-owned and 0755, so nobody cannot create the file. The unknown kind
    // "anything" hits that creation error before its kind is checked, the same order
    // SessionUnknownKind shows.
    std::filesystem::remove(scratch.session_file());
    const auto uncreatable = test::run_in_child(test::become_nobody, [] {
        return test::describe(cache_session("anything", "")) + "\n" +
               test::describe(cache_session("load", ""));
    });
    ASSERT_TRUE(uncreatable.finished);
    EXPECT_EQ(uncreatable.output,
              "! Failed to create session file: Permission denied (os error 13) | null\n"
              "! Failed to create session file: Permission denied (os error 13) | null");
}

} // namespace
} // namespace pendra::host
