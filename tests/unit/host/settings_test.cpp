// The settings command: the preferences window, load and save, and the quoted path.
#include "commands.hpp"
#include "host/command_results.hpp"
#include "messages.hpp"
#include "pendra/shell/app.hpp"
#include "support/case_table.hpp"
#include "support/child_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <pwd.h>

#include <set>

namespace pendra::host {
namespace {

using test::PrintTo;
using test::Scratch;
using namespace std::string_literals;

// Keeps labels unique the way the shell does, and remembers the records it was given.
class FakeApp : public shell::AppHandle {
public:
    // Refuses a label that is already open, using the shell's error text, and otherwise records
    // the window. m_created keeps every accepted record, even after close.
    Status<> create_window(const shell::WindowConfig& record) override {
        if (m_open.contains(record.label)) {
            return fail("a webview with label `" + record.label + "` already exists");
        }
        m_open.insert(record.label);
        m_created.push_back(record);
        return Ok{};
    }
    bool has_window(std::string_view label) const override {
        return m_open.contains(std::string(label));
    }
    // Does nothing, so a command that asks to exit cannot end the test process.
    void exit(int) override {}

    // Drops the label from the open set only, so the next open succeeds while created() still
    // lists the earlier record.
    void close(const std::string& label) { m_open.erase(label); }
    const std::vector<shell::WindowConfig>& created() const { return m_created; }

private:
    std::set<std::string> m_open;
    std::vector<shell::WindowConfig> m_created;
};

class SettingsUnknownKind : public testing::TestWithParam<std::string> {};

// An unknown kind must neither open a window nor create the config folder.
// exists_without_following uses lstat, so even a dangling link at config would count as present.
TEST_P(SettingsUnknownKind, IsRefusedAndTouchesNothing) {
    Scratch scratch;
    FakeApp app;
    EXPECT_EQ(test::describe(manage_settings(GetParam(), "{}", app)),
              "! Unknown settings operation | null");
    EXPECT_TRUE(app.created().empty());
    EXPECT_FALSE(test::exists_without_following(scratch.path("config")));
}

// Only the three kinds "open", "load" and "save" are known.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsUnknownKind,
                         testing::Values("Open"s, "opn"s, ""s, "load "s, " save"s, "LOAD"s,
                                         "save\0"s, "open\0"s, "loads"s));

// The second open fails because FakeApp still holds the label. After close, a third open succeeds,
// so created() ends with two records. Opening never creates the config folder.
TEST(Settings, OpenBuildsThePreferencesWindowOnceAtATime) {
    Scratch scratch;
    FakeApp app;
    EXPECT_EQ(test::describe(manage_settings("open", "ignored", app)),
              ": Opened Settings window | null");
    EXPECT_EQ(test::describe(manage_settings("open", "", app)),
              "! Failed to open Settings window: a webview with label `settings-window` already "
              "exists | null");
    app.close("settings-window");
    EXPECT_EQ(test::describe(manage_settings("open", "", app)), ": Opened Settings window | null");
    EXPECT_FALSE(test::exists_without_following(scratch.path("config")));

    ASSERT_EQ(app.created().size(), 2u);
    const shell::WindowConfig& record = app.created().front();
    // A default-constructed WindowConfig supplies the shell's defaults that the unset fields are
    // compared with.
    const shell::WindowConfig defaults;
    EXPECT_EQ(record.label, "settings-window");
    EXPECT_EQ(record.url, "settings.htm");
    EXPECT_EQ(record.title, "Pendra -- Settings");
    EXPECT_EQ(record.width, 800);
    EXPECT_EQ(record.height, 480);
    // Everything else stays at the shell's defaults: no parent, not modal, not placed.
    EXPECT_EQ(record.parent, defaults.parent);
    EXPECT_EQ(record.x, defaults.x);
    EXPECT_EQ(record.y, defaults.y);
    EXPECT_EQ(record.center, defaults.center);
    EXPECT_EQ(record.resizable, defaults.resizable);
    EXPECT_EQ(record.decorations, defaults.decorations);
    EXPECT_EQ(record.focus, defaults.focus);
    EXPECT_EQ(record.visible, defaults.visible);
    EXPECT_EQ(record.always_on_top, defaults.always_on_top);
    EXPECT_EQ(record.min_width, defaults.min_width);
    EXPECT_EQ(record.user_agent, defaults.user_agent);
    EXPECT_EQ(record.incognito, defaults.incognito);
}

// A missing file is created empty on load and "" comes back as content; the data argument is
// ignored.
TEST(Settings, FirstLoadCreatesAnEmptyFile) {
    Scratch scratch;
    FakeApp app;
    EXPECT_EQ(test::describe(manage_settings("load", "data is ignored", app)),
              ": Found settings file | \"\"");
    EXPECT_EQ(test::read_bytes(scratch.settings_file()), "");
}

// Save writes the bytes as given, JSON or not. Load returns them, ignores its data argument and
// leaves the file as it was. Saving "" empties the file instead of removing it, and no extra files
// are left behind.
TEST(Settings, SaveStoresTheTextUnchanged) {
    Scratch scratch;
    FakeApp app;
    const std::string document = "{\"general\": {\"theme\": \"dark\"}} and not JSON \xE2\x82\xAC";
    EXPECT_EQ(test::describe(manage_settings("save", document, app)),
              ": Saved settings file | null");
    EXPECT_EQ(test::read_bytes(scratch.settings_file()), document);
    EXPECT_EQ(test::describe(manage_settings("load", "other", app)),
              ": Found settings file | \"" + document + "\"");
    EXPECT_EQ(test::read_bytes(scratch.settings_file()), document);
    EXPECT_EQ(test::describe(manage_settings("save", "", app)), ": Saved settings file | null");
    EXPECT_EQ(test::read_bytes(scratch.settings_file()), "");
    EXPECT_EQ(test::folder_names(scratch.path("config/pendra")),
              std::vector<std::string>{"settings.json"});
}

struct FailureCase {
    const char* name;
    std::function<void(const Scratch&)> prepare;
    std::string kind;
    std::string expected; // "{Q}" stands for the quoted path of the settings file
};

// Unlike the session store, loading a folder here is an error that carries the quoted path. In the
// last row the relative link target resolves inside config/pendra, where no gone folder exists, so
// creating the file through the link fails with ENOENT.
const FailureCase failure_cases[] = {
    {"load of a file that is not UTF-8",
     [](const Scratch& s) { test::write_bytes(s.settings_file(), "{\"a\": \"caf\xE9\"}"); }, "load",
     "! Failed to load settings file (at {Q}): stream did not contain valid UTF-8 | null"},
    {"load of a folder", [](const Scratch& s) { test::make_folder(s.settings_file()); }, "load",
     "! Failed to load settings file (at {Q}): Is a directory (os error 21) | null"},
    {"save over a folder", [](const Scratch& s) { test::make_folder(s.settings_file()); }, "save",
     "! Failed to save settings file: Is a directory (os error 21) | null"},
    {"load with a file where the folder should be",
     [](const Scratch& s) { test::write_bytes(s.path("config/pendra"), "x"); }, "load",
     "! Failed to ensure directory exists: File exists (os error 17) | null"},
    {"save with a file where the folder should be",
     [](const Scratch& s) { test::write_bytes(s.path("config/pendra"), "x"); }, "save",
     "! Failed to ensure directory exists: File exists (os error 17) | null"},
    {"load with a dangling link into a missing folder",
     [](const Scratch& s) {
         test::make_folder(s.path("config/pendra"));
         symlink("gone/settings.json", s.settings_file().c_str());
     },
     "load", "! Failed to create settings file: No such file or directory (os error 2) | null"},
};

class SettingsFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(SettingsFailures, AreReported) {
    const FailureCase& c = GetParam();
    Scratch scratch;
    c.prepare(scratch);
    FakeApp app;
    std::string expected = c.expected;
    // Replaces the first {Q} with the path in plain double quotes. That matches quoted_path only
    // while the scratch path holds nothing quoted_path would escape.
    if (const auto at = expected.find("{Q}"); at != std::string::npos) {
        expected.replace(at, 3, "\"" + scratch.settings_file() + "\"");
    }
    EXPECT_EQ(test::describe(manage_settings(c.kind, "new", app)), expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFailures, testing::ValuesIn(failure_cases),
                         test::CaseName());

// A failed load must return null content and must neither rewrite nor truncate the bad file.
TEST(Settings, FailedLoadLeavesTheFileUntouched) {
    Scratch scratch;
    const std::string bad = "caf\xE9";
    test::write_bytes(scratch.settings_file(), bad);
    FakeApp app;
    EXPECT_FALSE(manage_settings("load", "", app).content.has_value());
    EXPECT_EQ(test::read_bytes(scratch.settings_file()), bad);
}

TEST(Settings, LoadFailureQuotesTheBaseFolder) {
    Scratch scratch;
    const std::string base = scratch.path("we\"ird\\base 'it\xE2\x80\x99s'\t\x1B");
    scratch.config().set(base.c_str());
    test::write_bytes(base + "/pendra/settings.json", "\xFF");
    FakeApp app;
    EXPECT_EQ(manage_settings("load", "", app).message,
              "! Failed to load settings file (at \"" + scratch.root() +
                  "/we\\\"ird\\\\base \\'it\xE2\x80\x99s\\'\\t\\u{1b}/pendra/settings.json\"): "
                  "stream did not contain valid UTF-8");
}

// With HOME and XDG_CONFIG_HOME unset, the expected message shows the relative fallback
// "../pendra/settings.json". Resolved from the work folder, that puts the file at
// <root>/pendra/settings.json. Root is needed for setresuid.
TEST(Settings, WithoutABaseTheRelativeFallbackIsUsedAndQuoted) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.home().set(nullptr);
    scratch.config().set(nullptr);
    test::make_folder(scratch.path("work"));
    std::filesystem::current_path(scratch.path("work"));
    // The child sets its real uid to an id with no passwd entry while keeping effective and saved
    // uid 0. If getpwuid finds an entry, preparation fails, the child exits with 3 and the ASSERT
    // fails.
    const auto unknown_real_user = [] {
        constexpr uid_t unknown = 3999999;
        return getpwuid(unknown) == nullptr && setresuid(unknown, 0, 0) == 0;
    };
    const auto outcome = test::run_in_child(unknown_real_user, [] {
        FakeApp app;
        // A lone \xC3 is an incomplete sequence: save stores it unchecked, but load rejects it,
        // which puts the fallback path into the error message.
        const auto saved = manage_settings("save", "\xC3", app);
        return saved.message + "\n" + manage_settings("load", "", app).message;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, ": Saved settings file\n"
                              "! Failed to load settings file (at \"../pendra/settings.json\"): "
                              "stream did not contain valid UTF-8");
    EXPECT_EQ(test::read_bytes(scratch.path("pendra/settings.json")), "\xC3");
}

// A 1000-byte limit against 10000 spaces makes the save fail. Because file_size_limit ignores
// SIGXFSZ, the write fails with EFBIG and the message reads "File too large (os error 27)" instead
// of the child dying. The old document and the single-file listing must survive.
TEST(Settings, FileSizeLimitKeepsTheOldDocument) {
    Scratch scratch;
    const std::string old_document = "{\"general\":{}}";
    test::write_bytes(scratch.settings_file(), old_document);
    const std::string new_document(10000, ' ');
    const auto outcome = test::run_in_child(test::file_size_limit(1000), [&] {
        FakeApp app;
        return manage_settings("save", new_document, app).message;
    });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.output, "! Failed to save settings file: File too large (os error 27)");
    EXPECT_EQ(test::read_bytes(scratch.settings_file()), old_document);
    EXPECT_EQ(test::folder_names(scratch.path("config/pendra")),
              std::vector<std::string>{"settings.json"});
}

// Saving through a symlinked settings.json must write into the link's target and leave the link in
// place, not replace it with a regular file.
TEST(Settings, LinkedSettingsFileStaysALink) {
    Scratch scratch;
    const std::string kept = scratch.path("dotfiles/settings.json");
    test::write_bytes(kept, "old");
    test::make_folder(scratch.path("config/pendra"));
    ASSERT_EQ(symlink(kept.c_str(), scratch.settings_file().c_str()), 0);
    FakeApp app;
    EXPECT_EQ(manage_settings("save", "new", app).message, ": Saved settings file");
    EXPECT_TRUE(S_ISLNK(test::lstat_of(scratch.settings_file()).st_mode));
    EXPECT_EQ(test::read_bytes(kept), "new");
}

TEST(Settings, UnprivilegedUser) {
    PENDRA_REQUIRE_ROOT();
    Scratch scratch;
    scratch.open_to_everyone();
    test::write_bytes(scratch.settings_file(), "secret");
    chmod(scratch.settings_file().c_str(), 0600);
    chmod(scratch.path("config").c_str(), 0755);
    chmod(scratch.path("config/pendra").c_str(), 0755);
    // The path is taken in the parent for comparison; the body lambdas capture nothing and the
    // child relies on the inherited environment.
    const std::string settings = scratch.settings_file();
    const auto unreadable = test::run_in_child(test::become_nobody, [] {
        FakeApp app;
        return manage_settings("load", "", app).message + "\n" +
               manage_settings("save", "new", app).message;
    });
    ASSERT_TRUE(unreadable.finished);
    EXPECT_EQ(unreadable.output, "! Failed to load settings file (at \"" + settings +
                                     "\"): Permission denied (os error 13)\n"
                                     "! Failed to save settings file: Permission denied (os "
                                     "error 13)");
    EXPECT_EQ(test::read_bytes(settings), "secret");

    // With the file gone, nobody cannot create it in the root-owned 0755 folder, so load reports
    // the creation error.
    std::filesystem::remove(settings);
    const auto uncreatable = test::run_in_child(test::become_nobody, [] {
        FakeApp app;
        return manage_settings("load", "", app).message;
    });
    ASSERT_TRUE(uncreatable.finished);
    EXPECT_EQ(uncreatable.output,
              "! Failed to create settings file: Permission denied (os error 13)");
}

// path is the input to messages::quoted_path and quoted is its expected output.
struct QuotedCase {
    std::string path;
    std::string quoted;
};

// Prints only the path, so the parameter shown in test output stays short.
void PrintTo(const QuotedCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.path);
}

const QuotedCase quoted_cases[] = {
    {"", "\"\""},
    {"/home/u/.config/pendra/settings.json", "\"/home/u/.config/pendra/settings.json\""},
    {"a\\b\"c'd", "\"a\\\\b\\\"c\\'d\""},
    {"tab\tcr\rlf\nnul\0end"s, "\"tab\\tcr\\rlf\\nnul\\0end\""},
    {"esc\x1B bell\x07 del\x7F", "\"esc\\u{1b} bell\\u{7} del\\u{7f}\""},
    {"c1 \xC2\x85", "\"c1 \\u{85}\""},                        // NEXT LINE, a control
    {"e\xCC\x81", "\"e\\u{301}\""},                           // combining acute accent
    {"\xE0\xA4\x95\xE0\xA4\xBF", "\"\xE0\xA4\x95\\u{93f}\""}, // a spacing vowel sign
    {"zw\xE2\x80\x8Dj", "\"zw\\u{200d}j\""},                  // zero width joiner
    {"unassigned \xCD\xB8", "\"unassigned \\u{378}\""},
    {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 /x",
     "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 /x\""},
    {"bad\xFF", "\"bad\\xFF\""},
    {"cut\xE2\x82", "\"cut\\xE2\\x82\""},
    {"latin\xE9s", "\"latin\\xE9s\""},
    {"overlong\xC0\xAF", "\"overlong\\xC0\\xAF\""},
    {"surrogate\xED\xA0\x80", "\"surrogate\\xED\\xA0\\x80\""},
};

class QuotedPath : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedPath, Escapes) {
    EXPECT_EQ(messages::quoted_path(GetParam().path), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(Settings, QuotedPath, testing::ValuesIn(quoted_cases));

} // namespace
} // namespace pendra::host
