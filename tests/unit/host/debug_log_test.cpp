// The debug log: entries, time stamps and zones, and failures that keep earlier content.
#include "commands.hpp"
#include "host/command_results.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace pendra::host {
namespace {

using test::PrintTo;
using test::Scratch;
using namespace std::string_literals;

// Matches the stamp that opens an entry: three groups of digits split by dashes, then three split
// by colons, in brackets and followed by one space. The ^ anchor allows a match only at the very
// start of the searched text, so callers pass a substring that begins where the entry does.
const std::regex entry_start(R"(^\[(\d\d)-(\d\d)-(\d{4}) (\d\d):(\d\d):(\d\d)\] )");

// The stamp at the start of `entry` read as if it were UTC.
std::optional<std::time_t> stamp_as_utc(const std::string& entry) {
    std::smatch match;
    if (!std::regex_search(entry, match, entry_start)) {
        return std::nullopt;
    }
    // Zero-initialised so that fields not set below, such as tm_isdst and tm_wday, hold no
    // leftover values.
    std::tm fields{};
    fields.tm_mday = std::stoi(match[1]);
    // struct tm counts months from 0 and years from 1900, so a month of "03" is stored as 2 and a
    // year of "2025" as 125.
    fields.tm_mon = std::stoi(match[2]) - 1;
    fields.tm_year = std::stoi(match[3]) - 1900;
    fields.tm_hour = std::stoi(match[4]);
    fields.tm_min = std::stoi(match[5]);
    fields.tm_sec = std::stoi(match[6]);
    // timegm reads the fields as UTC whatever TZ is set to. The zone test depends on this: it
    // subtracts the zone's offset from the result to get back to the real clock.
    return timegm(&fields);
}

// Every stamp has the same width, so the width of one sample stamp (22 characters) locates the
// message that follows any stamp.
constexpr std::size_t stamp_length = std::string_view("[05-03-2025 09:05:03] ").size();

TEST(DebugLog, FirstCallCreatesTheLogWithOneEntry) {
    Scratch scratch;
    // The stamp has one-second resolution and time() truncates, so a correct stamp lies between
    // these two readings, inclusive.
    const std::time_t before = std::time(nullptr);
    EXPECT_EQ(test::describe(log_status(": Saved contents to /tmp/a.md")),
              ": Logged successfully | null");
    const std::time_t after = std::time(nullptr);
    const auto log = test::read_bytes(scratch.log_file());
    ASSERT_TRUE(log.has_value());
    // Ensures the substr below has a message part to compare instead of an empty remainder.
    ASSERT_GT(log->size(), stamp_length);
    EXPECT_EQ(log->substr(stamp_length), ": Saved contents to /tmp/a.md\n");
    const auto stamp = stamp_as_utc(*log);
    ASSERT_TRUE(stamp.has_value()) << *log;
    EXPECT_GE(*stamp, before);
    EXPECT_LE(*stamp, after);
}

TEST(DebugLog, EntriesAreAppendedInCallOrder) {
    Scratch scratch;
    // The messages are an empty one, one with an embedded newline, multi-byte text, and one with a
    // tab, quotes and a backslash. Each must be stored unescaped and followed by exactly one
    // newline.
    const std::string messages[] = {"", "! first line\nsecond line",
                                    "# caf\xC3\xA9 \xF0\x9F\x98\x80",
                                    "tab\there \"quoted\" \\ back"};
    std::string expected_rest;
    for (const std::string& message : messages) {
        ASSERT_EQ(log_status(message).message, ": Logged successfully");
    }
    const auto log = test::read_bytes(scratch.log_file());
    ASSERT_TRUE(log.has_value());
    // Walks the log by byte counts rather than by lines, because one message itself contains a
    // newline. The empty message, for example, takes 22 + 0 + 1 = 23 bytes, so the next entry
    // starts at 23.
    std::size_t at = 0;
    for (const std::string& message : messages) {
        SCOPED_TRACE(message);
        ASSERT_TRUE(stamp_as_utc(log->substr(at)).has_value());
        EXPECT_EQ(log->substr(at + stamp_length, message.size() + 1), message + "\n");
        at += stamp_length + message.size() + 1;
    }
    // Nothing may follow the last entry.
    EXPECT_EQ(at, log->size());
}

TEST(DebugLog, StampFollowsTimeZoneChangesBetweenCalls) {
    Scratch scratch;
    const struct {
        const char* tz;
        long offset; // seconds east of UTC
    } zones[] = {
        {"UTC0", 0}, {"PLUS-5", 5 * 3600}, {"MINUS+3:30", -(3 * 3600 + 1800)}, {"UTC0", 0}};
    std::size_t at = 0;
    for (const auto& zone : zones) {
        SCOPED_TRACE(zone.tz);
        // The zone changes between calls, so each log_status call has to pick up the current TZ.
        scratch.tz().set(zone.tz);
        const std::time_t before = std::time(nullptr);
        ASSERT_EQ(log_status("m").message, ": Logged successfully");
        const std::time_t after = std::time(nullptr);
        const auto log = test::read_bytes(scratch.log_file());
        ASSERT_TRUE(log.has_value());
        const auto stamp = stamp_as_utc(log->substr(at));
        ASSERT_TRUE(stamp.has_value());
        EXPECT_GE(*stamp - zone.offset, before);
        EXPECT_LE(*stamp - zone.offset, after);
        // The next entry begins where this log ended.
        at = log->size();
    }
}

TEST(DebugLog, EarlierContentSurvivesAlsoWhenItIsNotUtf8) {
    Scratch scratch;
    // Earlier content that is not valid UTF-8 and has no trailing newline must be kept byte for
    // byte.
    const std::string earlier = "[01-01-2024 00:00:00] caf\xE9 in Latin-1\n\xFF\xFE"s;
    test::write_bytes(scratch.log_file(), earlier);
    ASSERT_EQ(log_status("next").message, ": Logged successfully");
    const auto log = test::read_bytes(scratch.log_file());
    ASSERT_TRUE(log.has_value());
    ASSERT_EQ(log->substr(0, earlier.size()), earlier);
    // The new entry begins right after the earlier bytes, with no separator added.
    EXPECT_EQ(log->substr(earlier.size() + stamp_length), "next\n");
}

struct FailureCase {
    const char* name;
    std::function<void(const Scratch&)> prepare;
    std::string expected;
};

// Each case breaks a different step, and the reply names that step: the log path is a folder
// (writing fails), a file sits where the config folder should be (folder creation fails), or the
// log is a link into a folder that does not exist (creation fails).
const FailureCase failure_cases[] = {
    {"the log is a folder", [](const Scratch& s) { test::make_folder(s.log_file()); },
     "! Failed to log to debug file: Is a directory (os error 21) | null"},
    {"a file where the folder should be",
     [](const Scratch& s) { test::write_bytes(s.path("config/pendra"), "x"); },
     "! Failed to ensure directory exists: File exists (os error 17) | null"},
    {"a dangling link into a missing folder",
     [](const Scratch& s) {
         test::make_folder(s.path("config/pendra"));
         // A relative link target resolves against config/pendra, where there is no gone folder.
         symlink("gone/debug.log", s.log_file().c_str());
     },
     "! Failed to create log file: No such file or directory (os error 2) | null"},
};

class DebugLogFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(DebugLogFailures, AreReported) {
    Scratch scratch;
    GetParam().prepare(scratch);
    EXPECT_EQ(test::describe(log_status("message")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DebugLog, DebugLogFailures, testing::ValuesIn(failure_cases),
                         test::CaseName());

TEST(DebugLog, FileSizeLimitAddsNoPartialEntry) {
    Scratch scratch;
    const std::string earlier(100, 'e');
    test::write_bytes(scratch.log_file(), earlier);
    // A limit of 110 bytes leaves 10 bytes beyond the 100 already written. The new entry needs 22
    // + 43 + 1 = 66 bytes, so writing fails, and the file must not keep even a partial first 10
    // bytes.
    const auto outcome = test::run_in_child(test::file_size_limit(110), [] {
        return test::describe(log_status("a message longer than the room that is left"));
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "! Failed to log to debug file: File too large (os error 27) | null");
    EXPECT_EQ(test::read_bytes(scratch.log_file()), earlier);
}

TEST(DebugLog, UnprivilegedUser) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.open_to_everyone();
    test::write_bytes(scratch.log_file(), "root's log\n");
    // The root test process owns the log and its folders. With these modes the unprivileged user
    // can read them but cannot write to them, so the append fails and the old content stays.
    chmod(scratch.log_file().c_str(), 0644);
    chmod(scratch.path("config").c_str(), 0755);
    chmod(scratch.path("config/pendra").c_str(), 0755);
    const auto unwritable = test::run_in_child(
        test::become_nobody, [] { return test::describe(log_status("message")); });
    ASSERT_TRUE(unwritable.finished);
    EXPECT_EQ(unwritable.output,
              "! Failed to log to debug file: Permission denied (os error 13) | null");
    EXPECT_EQ(test::read_bytes(scratch.log_file()), "root's log\n");

    // With the log gone, the 0755 folder refuses a new file, and the reply then names the create
    // step instead.
    std::filesystem::remove(scratch.log_file());
    const auto uncreatable = test::run_in_child(
        test::become_nobody, [] { return test::describe(log_status("message")); });
    ASSERT_TRUE(uncreatable.finished);
    EXPECT_EQ(uncreatable.output,
              "! Failed to create log file: Permission denied (os error 13) | null");
}

} // namespace
} // namespace pendra::host
