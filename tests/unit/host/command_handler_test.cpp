// Dispatch by exact name, argument order and the reply shapes of the six commands.
#include "lib.hpp"
#include "pendra/shell/app.hpp"
#include "pendra/shell/invoke.hpp"
#include "support/case_table.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pendra::host {
namespace {

using namespace std::string_literals;
using test::PrintTo;

// Records what the responder received. `count` grows with each answer while `ok` and `text` keep
// only the last one, so a test can tell no answer (0) and a double answer (2) from exactly one.
struct Answer {
    int count = 0;
    bool ok = false;
    std::string text;
};

// A call whose answers land in `answer`.
shell::Invoke make_call(std::string command, shell::Payload payload,
                        const std::shared_ptr<Answer>& answer, shell::AppHandle* app = nullptr) {
    // The responder holds a shared reference to `answer`, so the record outlives every copy of the
    // invoke. `app` stays null unless given, and commands that need the application then fail (see
    // SettingsWithoutAppHandleIsRejected).
    shell::Invoke invoke;
    invoke.command = std::move(command);
    invoke.payload = std::move(payload);
    invoke.responder = shell::Responder([answer](bool ok, std::string text) {
        ++answer->count;
        answer->ok = ok;
        answer->text = std::move(text);
    });
    invoke.app = app;
    return invoke;
}

// Stands in for the application without building anything. `create_window` only records the label
// and always succeeds. `has_window` is true for any label created before. `exit` does nothing.
class FakeApp : public shell::AppHandle {
public:
    Status<> create_window(const shell::WindowConfig& record) override {
        m_created.push_back(record.label);
        return Ok{};
    }
    bool has_window(std::string_view label) const override {
        return std::find(m_created.begin(), m_created.end(), label) != m_created.end();
    }
    void exit(int) override {}

    const std::vector<std::string>& created() const { return m_created; }

private:
    std::vector<std::string> m_created;
};

// Each parameter is a name that is not exactly one of the commands.
class CommandHandlerOtherNames : public testing::TestWithParam<std::string> {};

TEST_P(CommandHandlerOtherNames, AreNotTakenNorAnswered) {
    auto answer = std::make_shared<Answer>();
    // The payload carries keys of several commands, so only the name decides that the call is not
    // taken.
    auto invoke = make_call(
        GetParam(), nlohmann::json{{"filepath", "a"}, {"content", "b"}, {"data", "c"}}, answer);
    EXPECT_FALSE(handle_command(invoke));
    EXPECT_EQ(answer->count, 0);
    EXPECT_FALSE(invoke.responder.answered());
}

// The `s` literals keep their embedded NULs: "open_file\0"s is ten bytes long. Dispatch must
// compare the whole string, not stop at the NUL.
INSTANTIATE_TEST_SUITE_P(CommandHandler, CommandHandlerOtherNames,
                         testing::Values("Save_file"s, "save"s, "save_file "s, " stat"s, "STAT"s,
                                         "open_file\0"s, "stat\0x"s, ""s, "plugin:fs|read_file"s));

struct RefusalCase {
    const char* name;
    const char* command;
    const char* arguments; // JSON text
    // The whole text the responder must receive, compared exactly.
    std::string rejection;
};

// Test listings show the case\'s name rather than its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Each row is a call that the handler takes but must refuse before running the command's body.
class CommandHandlerRefusals : public testing::TestWithParam<RefusalCase> {};

// Refused calls must not reach a body: with a fake app, `settings` "open" would open a window.
TEST_P(CommandHandlerRefusals, RejectsWithTheFirstArgumentError) {
    // Beyond the rejection text, the row checks three things: the call is answered once, it fails,
    // and the fake app records no window.
    const RefusalCase& row = GetParam();
    FakeApp app;
    auto answer = std::make_shared<Answer>();
    auto invoke = make_call(row.command, nlohmann::json::parse(row.arguments), answer, &app);
    EXPECT_TRUE(handle_command(invoke));
    EXPECT_EQ(answer->count, 1);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, row.rejection);
    EXPECT_TRUE(app.created().empty());
}

// The rows fix the order in which arguments are read. In SaveFileReadsPathFirst both values have
// the wrong type, yet `filepath` is reported. In CacheNumericKindBeforeData, `kind` is reported
// although `data` is missing. An array payload reports its first key as missing. `dirpath` does
// not satisfy `dirPath`.
INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerRefusals,
    testing::Values(
        RefusalCase{"SaveFileWithoutPath", "save_file", R"({"content":"x"})",
                    "invalid args `filepath` for command `save_file`: command save_file missing "
                    "required key filepath"},
        RefusalCase{"SaveFileWithoutContent", "save_file", R"({"filepath":"/tmp/x"})",
                    "invalid args `content` for command `save_file`: command save_file missing "
                    "required key content"},
        RefusalCase{"SaveFileReadsPathFirst", "save_file", R"({"content":1,"filepath":2})",
                    "invalid args `filepath` for command `save_file`: invalid type: integer "
                    "`2`, expected a string"},
        RefusalCase{"OpenFileNullPath", "open_file", R"({"filepath":null})",
                    "invalid args `filepath` for command `open_file`: invalid type: null, "
                    "expected a string"},
        RefusalCase{"OpenFolderKeyIsCamelCase", "open_folder", R"({"dirpath":"/tmp"})",
                    "invalid args `dirPath` for command `open_folder`: command open_folder "
                    "missing required key dirPath"},
        RefusalCase{"SettingsOpenWithoutData", "settings", R"({"kind":"open"})",
                    "invalid args `data` for command `settings`: command settings missing "
                    "required key data"},
        RefusalCase{"SettingsWithoutKind", "settings", R"({"data":""})",
                    "invalid args `kind` for command `settings`: command settings missing "
                    "required key kind"},
        RefusalCase{"CacheNumericKindBeforeData", "cache", R"({"kind":5})",
                    "invalid args `kind` for command `cache`: invalid type: integer `5`, "
                    "expected a string"},
        RefusalCase{"CacheDataObject", "cache", R"({"kind":"save","data":{"1":["a","b"]}})",
                    "invalid args `data` for command `cache`: invalid type: map, expected a "
                    "string"},
        RefusalCase{"StatArrayArguments", "stat", R"([": message"])",
                    "invalid args `data` for command `stat`: command stat missing required key "
                    "data"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A bytes payload carries no keys, so the first argument the command reads is reported.
TEST(CommandHandler, BytesPayloadIsRejected) {
    auto answer = std::make_shared<Answer>();
    auto invoke = make_call("open_file", shell::BytesPayload{{1, 2, 3}}, answer);
    EXPECT_TRUE(handle_command(invoke));
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, "invalid args `filepath` for command `open_file`: command open_file "
                            "expected a value for key filepath but the IPC call used a bytes "
                            "payload");
}

// The arguments are valid, so this failure comes from the command's body, which needs the
// application handle the call lacks.
TEST(CommandHandler, SettingsWithoutAppHandleIsRejected) {
    auto answer = std::make_shared<Answer>();
    auto invoke = make_call("settings", nlohmann::json{{"kind", "load"}, {"data", ""}}, answer);
    EXPECT_TRUE(handle_command(invoke));
    EXPECT_EQ(answer->count, 1);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->text, "command `settings` failed: no application handle");
}

TEST(CommandHandler, ExceptionFromTheAnswerDoesNotEscape) {
    shell::Invoke invoke;
    invoke.command = "stat";
    invoke.payload = nlohmann::json{{"data", ": message"}};
    // A responder that throws while answering.
    invoke.responder =
        shell::Responder([](bool, std::string) { throw std::runtime_error("transport gone"); });
    bool taken = false;
    // The handler must still report the call as taken and keep the responder's exception from
    // reaching the caller.
    EXPECT_NO_THROW(taken = handle_command(invoke));
    EXPECT_TRUE(taken);
}

// The bodies touch the user's folders and the given paths, so both point into a fresh tree.
class CommandHandlerReplies : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(m_scratch.path("files")); }

    // Runs one call that must be taken and resolved, and returns its reply as sent.
    std::string reply_text_of(const std::string& command, nlohmann::json arguments) {
        auto answer = std::make_shared<Answer>();
        auto invoke = make_call(command, std::move(arguments), answer, &m_app);
        EXPECT_TRUE(handle_command(invoke));
        EXPECT_EQ(answer->count, 1);
        EXPECT_TRUE(answer->ok) << answer->text;
        return answer->text;
    }

    // The same, parsed.
    nlohmann::json reply_of(const std::string& command, nlohmann::json arguments) {
        // Throws if the reply is not JSON, which fails the test.
        return nlohmann::json::parse(reply_text_of(command, std::move(arguments)));
    }

    // A status message starts with one of three two-character prefixes. For a string shorter than
    // two characters, `substr` yields the whole string, which matches none of them. The ASSERT
    // returns only from this helper.
    static void expect_status_message(const nlohmann::json& message) {
        ASSERT_TRUE(message.is_string());
        const std::string prefix = message.get<std::string>().substr(0, 2);
        EXPECT_TRUE(prefix == ": " || prefix == "! " || prefix == "# ") << message;
    }

    test::Scratch m_scratch;
    FakeApp m_app;
};

TEST_F(CommandHandlerReplies, SaveFileAnswersWithABareMessage) {
    const auto reply = reply_of(
        "save_file", {{"filepath", m_scratch.path("files/a.txt")}, {"content", "x\n\"y\""}});
    expect_status_message(reply);
}

// The other five answer [status message, content]. Paths are relative to the case's tree.
struct TwoElementCase {
    // Used both as the test's name and as the command that is called.
    const char* name;
    const char* arguments; // JSON text; "{P}" stands for the tree's "files" folder
};

class CommandHandlerTwoElements : public CommandHandlerReplies,
                                  public testing::WithParamInterface<TwoElementCase> {};

TEST_P(CommandHandlerTwoElements, AnswerWithTwoElements) {
    // Only the first "{P}" is replaced, which is enough for these rows. Each has at most one.
    std::string arguments = GetParam().arguments;
    if (const auto at = arguments.find("{P}"); at != std::string::npos) {
        arguments.replace(at, 3, m_scratch.path("files"));
    }
    const auto reply = reply_of(GetParam().name, nlohmann::json::parse(arguments));
    ASSERT_TRUE(reply.is_array());
    ASSERT_EQ(reply.size(), 2u);
    expect_status_message(reply[0]);
}

INSTANTIATE_TEST_SUITE_P(CommandHandler, CommandHandlerTwoElements,
                         testing::Values(TwoElementCase{"open_file", R"({"filepath":"{P}/a.txt"})"},
                                         TwoElementCase{"open_folder", R"({"dirPath":"{P}"})"},
                                         TwoElementCase{"settings", R"({"kind":"load","data":""})"},
                                         TwoElementCase{"cache", R"({"kind":"load","data":""})"},
                                         TwoElementCase{"stat",
                                                        R"({"data":": a line\twith \"quotes\""})"}),
                         test::CaseName());

// The exact reply of each command through the handler, one success and one failure at least: a
// handler that passes the wrong argument to a body, or drops or changes what the body returns,
// still answers with the right shape, so the whole text is compared. Where a call writes a file,
// the file is compared too.
struct Written {
    // Null means the case writes no file, and nothing is read back.
    const char* file = nullptr; // below the tree
    std::string bytes;          // "[{T}] " stands for a log entry's time stamp
};

struct ExactReplyCase {
    const char* name;
    const char* command;
    std::function<void(const test::Scratch&)> prepare;
    const char* arguments; // JSON text; "{P}" stands for the tree's "files" folder
    const char* reply;     // the reply as sent; "{P}" likewise
    Written written;       // the file that the call writes, if it writes one
};

// Every "{P}" is replaced. The search resumes after the inserted folder, so a folder whose own
// path contains "{P}" is not expanded again. For example, "{P}/a{P}" with "/t" gives "/t/a/t".
std::string with_folder(std::string text, const std::string& folder) {
    for (auto at = text.find("{P}"); at != std::string::npos; at = text.find("{P}", at)) {
        text.replace(at, 3, folder);
        at += folder.size();
    }
    return text;
}

// What a case finds in its tree before the call.
const auto nothing = [](const test::Scratch&) {};
// Gives save_file a directory to write to, for the "Is a directory" case.
const auto folder_in_files = [](const test::Scratch& s) { test::make_folder(s.path("files/dir")); };
const auto text_in_files = [](const test::Scratch& s) {
    // The ESC byte and the é test that the text reaches the reply with JSON escaping and reaches
    // the file as raw bytes.
    test::write_bytes(s.path("files/a.md"), "# A\n\"q\"\t\x1b \u00e9");
    test::write_bytes(s.path("files/dir/b.txt"), "two\nlines");
};
const auto stored_documents = [](const test::Scratch& s) {
    // The settings and session documents that the load cases must return unchanged, as strings
    // inside the reply.
    test::write_bytes(s.settings_file(), R"({"general":{}})");
    test::write_bytes(s.session_file(), R"({"1":["/a","x"]})");
};
// Puts a folder where the log file goes, so that stat's write fails with "Is a directory".
const auto folder_for_the_log = [](const test::Scratch& s) { test::make_folder(s.log_file()); };
const Written no_file;

const ExactReplyCase exact_reply_cases[] = {
    {"save_file writes the text", "save_file", nothing,
     R"j({"filepath":"{P}/new/a.md","content":"# A\n\"q\"\t\u001b é"})j",
     R"j(": Saved contents to {P}/new/a.md")j",
     Written{"files/new/a.md", "# A\n\"q\"\t\x1b \u00e9"}},
    {"save_file on a folder", "save_file", folder_in_files,
     R"j({"filepath":"{P}/dir","content":"x"})j",
     R"j("! {P}/dir failed to save: Is a directory (os error 21)")j", no_file},
    {"open_file sends the text", "open_file", text_in_files, R"j({"filepath":"{P}/a.md"})j",
     R"j([": Opened contents of {P}/a.md","# A\n\"q\"\t\u001b é"])j", no_file},
    {"open_file of a missing file", "open_file", nothing, R"j({"filepath":"{P}/missing.md"})j",
     R"j(["! {P}/missing.md failed to load: No such file or directory (os error 2)",null])j",
     no_file},
    {"open_folder sends the files", "open_folder", text_in_files, R"j({"dirPath":"{P}/dir"})j",
     R"j([": Opened all files in {P}/dir",{"b.txt":"two\nlines"}])j", no_file},
    {"open_folder on a file", "open_folder", text_in_files, R"j({"dirPath":"{P}/a.md"})j",
     R"j(["! {P}/a.md is not a directory",null])j", no_file},
    {"settings load sends the document", "settings", stored_documents,
     R"j({"kind":"load","data":""})j", R"j([": Found settings file","{\"general\":{}}"])j",
     no_file},
    {"settings save stores the data", "settings", nothing,
     R"j({"kind":"save","data":"{\"editor\":{}}"})j", R"j([": Saved settings file",null])j",
     Written{"config/pendra/settings.json", R"j({"editor":{}})j"}},
    {"settings open builds the window", "settings", nothing, R"j({"kind":"open","data":""})j",
     R"j([": Opened Settings window",null])j", no_file},
    {"settings with another kind", "settings", nothing, R"j({"kind":"Open","data":""})j",
     R"j(["! Unknown settings operation",null])j", no_file},
    {"cache load sends the document", "cache", stored_documents, R"j({"kind":"load","data":""})j",
     R"j([": Found session file","{\"1\":[\"/a\",\"x\"]}"])j", no_file},
    {"cache save stores the data", "cache", nothing,
     R"j({"kind":"save","data":"{\"1\":[\"\",\"\"]}"})j", R"j([": Saved session",null])j",
     Written{"cache/pendra/session.json", R"j({"1":["",""]})j"}},
    {"cache with another kind", "cache", nothing, R"j({"kind":"Load","data":"x"})j",
     R"j(["! Invalid kind requested: Load",null])j", no_file},
    {"stat logs the message", "stat", nothing, R"j({"data":": a line\twith \"quotes\""})j",
     R"j([": Logged successfully",null])j",
     Written{"config/pendra/debug.log", "[{T}] : a line\twith \"quotes\"\n"}},
    {"stat with a folder for the log", "stat", folder_for_the_log, R"j({"data":": x"})j",
     R"j(["! Failed to log to debug file: Is a directory (os error 21)",null])j", no_file},
};

class CommandHandlerExactReplies : public CommandHandlerReplies,
                                   public testing::WithParamInterface<ExactReplyCase> {};

TEST_P(CommandHandlerExactReplies, AreSentByteForByte) {
    const ExactReplyCase& row = GetParam();
    // Preparation runs before the call, so the command finds its files in place.
    row.prepare(m_scratch);
    const std::string folder = m_scratch.path("files");
    EXPECT_EQ(reply_text_of(row.command, nlohmann::json::parse(with_folder(row.arguments, folder))),
              with_folder(row.reply, folder));
    if (row.written.file != nullptr) {
        // Built once for all cases. Without multiline mode, `^` matches only the start of the
        // file, so only the first entry's stamp is replaced. The stat case writes a single line.
        static const std::regex time_stamp(R"(^\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )");
        // An ASSERT ends the case when the expected file was not written, before its bytes are
        // compared.
        const auto bytes = test::read_bytes(m_scratch.path(row.written.file));
        ASSERT_TRUE(bytes.has_value()) << row.written.file;
        EXPECT_EQ(std::regex_replace(*bytes, time_stamp, "[{T}] "), row.written.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(CommandHandler, CommandHandlerExactReplies,
                         testing::ValuesIn(exact_reply_cases), test::CaseName());

} // namespace
} // namespace pendra::host
