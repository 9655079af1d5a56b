// The shell core's read-only commands and how they refuse arguments they cannot read.
#include "core_commands.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pendra::shell {
namespace {

// Group and command are joined as plugin:group|command, the full name that every argument refusal
// quotes.
struct CoreCase {
    const char* name;
    const char* group;
    const char* command;
    const char* arguments; // JSON text
    bool ok;
    std::string answer; // the JSON reply or the whole rejection text
};

void PrintTo(const CoreCase& c, std::ostream* os) {
    *os << c.name;
}

class CoreCommand : public testing::TestWithParam<CoreCase> {};

TEST_P(CoreCommand, AnswersOrRefuses) {
    const CoreCase& row = GetParam();
    bool ok = false;
    std::string answer;
    // Counts replies so the test can require exactly one answer per call, on success and on
    // refusal alike.
    int answers = 0;
    Invoke invoke;
    invoke.command = std::string("plugin:") + row.group + "|" + row.command;
    invoke.payload = nlohmann::json::parse(row.arguments);
    // The responder captures locals by reference, and the assertions right after the call expect
    // it to have run before handle_core_command returns.
    invoke.responder = Responder([&](bool success, std::string text) {
        ++answers;
        ok = success;
        answer = std::move(text);
    });
    Config config;
    // This is the name that app|name must answer with, as a JSON string.
    config.product_name = "pendra";
    // Group and command are passed separately and also joined inside invoke; the refusal texts
    // quote the joined form.
    handle_core_command(row.group, row.command, invoke, config);
    // Fatal, because with no answer the compared values would just be the initial false and empty
    // string.
    ASSERT_EQ(answers, 1);
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(answer, row.answer);
}

// Rows to note: path join resolves b/../c lexically to /a/c, and a basename ext of another type is
// ignored rather than refused. An absent or negative rid is refused before any lookup. The rid
// 4000000000 passes the non-negative check and fails only as an unknown id. menu|new is refused by
// its name whatever the arguments.
INSTANTIATE_TEST_SUITE_P(
    Core, CoreCommand,
    testing::Values(
        CoreCase{"AppName", "app", "name", "{}", true, R"("pendra")"},
        CoreCase{"PathJoin", "path", "join", R"({"paths":["/a","b/../c"]})", true, R"("/a/c")"},
        CoreCase{"PathJoinWithoutPaths", "path", "join", "{}", false,
                 "invalid args `paths` for command `plugin:path|join`: expected an array of "
                 "strings"},
        CoreCase{"PathJoinWithANumber", "path", "join", R"({"paths":["/a",1]})", false,
                 "invalid args `paths` for command `plugin:path|join`: expected an array of "
                 "strings"},
        CoreCase{"BasenameWithoutItsExtension", "path", "basename",
                 R"({"path":"/a/b.md","ext":".md"})", true, R"("b")"},
        CoreCase{"BasenameIgnoresAnExtensionOfAnotherType", "path", "basename",
                 R"({"path":"/a/b.md","ext":3})", true, R"("b.md")"},
        CoreCase{"BasenameWithoutPath", "path", "basename", "{}", false,
                 "invalid args `path` for command `plugin:path|basename`: command "
                 "plugin:path|basename missing required key path"},
        CoreCase{"WindowLabelOfAnotherType", "window", "title", R"({"label":null})", false,
                 "invalid args `label` for command `plugin:window|title`: invalid type: null, "
                 "expected a string"},
        CoreCase{"CloseWithoutResource", "resources", "close", "{}", false,
                 "invalid args `rid` for command `plugin:resources|close`: expected a "
                 "non-negative integer"},
        CoreCase{"CloseNegativeResource", "resources", "close", R"({"rid":-1})", false,
                 "invalid args `rid` for command `plugin:resources|close`: expected a "
                 "non-negative integer"},
        CoreCase{"CloseUnknownResource", "resources", "close", R"({"rid":4000000000})", false,
                 "no open resource with id 4000000000"},
        CoreCase{"RefusedByName", "menu", "new", "{}", false,
                 "plugin:menu|new is not available in this program"}),
    [](const testing::TestParamInfo<CoreCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pendra::shell
