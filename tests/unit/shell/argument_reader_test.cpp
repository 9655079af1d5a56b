// The shell's reader of string arguments and its three refusal forms.
#include "pendra/shell/arguments.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace pendra::shell {
namespace {

// Builds an invocation from a command name and a payload; the command name is what every refusal
// text below quotes.
Invoke call_with(std::string command, Payload payload) {
    Invoke invoke;
    invoke.command = std::move(command);
    invoke.payload = std::move(payload);
    return invoke;
}

// Every refusal takes the form invalid args `key` for command `name`: detail, so callers supply
// only the key and the detail.
TEST(ArgumentReader, ArgumentErrorNamesKeyAndCommand) {
    const Invoke invoke = call_with("cache", nlohmann::json::object());
    EXPECT_EQ(ArgumentReader(invoke).refuse("kind", "some detail").error,
              "invalid args `kind` for command `cache`: some detail");
}

struct ReadCase {
    const char* name;
    const char* arguments; // JSON text
    const char* key;
    bool ok;
    // On success this is the string that was read; on refusal it is the full error text, prefix
    // included.
    std::string result; // the value, or the whole rejection text
};

// Test listings show the case\'s name rather than its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ArgumentReaderCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ArgumentReaderCases, ReadsOrRefuses) {
    const ReadCase& row = GetParam();
    const Invoke invoke = call_with("open_file", nlohmann::json::parse(row.arguments));
    const auto value = ArgumentReader(invoke).string(row.key);
    // Fatal, so that value() is never read from a refusal and error() is never read from a
    // success.
    ASSERT_EQ(value.ok(), row.ok);
    EXPECT_EQ(value.ok() ? value.value() : value.error(), row.result);
}

// Used both when the key is absent and when the arguments are not a JSON object at all: arrays,
// strings, null and numbers are read as having no members.
constexpr const char* missing_filepath =
    "invalid args `filepath` for command `open_file`: command open_file missing required key "
    "filepath";

// Builds the wrong-type text. Here found names the JSON kind: the value is quoted for integers,
// floats and booleans, null stands bare, and arrays and objects appear as sequence and map.
std::string wrong_type(const std::string& found) {
    return "invalid args `filepath` for command `open_file`: invalid type: " + found +
           ", expected a string";
}

// Each test is named after its row, so row names must be unique identifiers. EscapesDecoded builds
// its expectation with an explicit length of six so that the decoded NUL stays inside the string.
INSTANTIATE_TEST_SUITE_P(
    ArgumentReader, ArgumentReaderCases,
    testing::Values(
        ReadCase{"String", R"({"filepath":"/tmp/a.txt"})", "filepath", true, "/tmp/a.txt"},
        ReadCase{"EmptyStringIsAValue", R"({"filepath":""})", "filepath", true, ""},
        ReadCase{"ExtraMembersIgnored", R"({"x":1,"filepath":"a","content":null})", "filepath",
                 true, "a"},
        ReadCase{"EscapesDecoded", R"({"filepath":"a\"\\\n\u0000b"})", "filepath", true,
                 std::string("a\"\\\n\0b", 6)},
        ReadCase{"MissingMember", R"({"content":"x"})", "filepath", false, missing_filepath},
        ReadCase{"KeyIsCaseSensitive", R"({"FilePath":"a"})", "filepath", false, missing_filepath},
        ReadCase{"EmptyObject", "{}", "filepath", false, missing_filepath},
        ReadCase{"ArrayArguments", R"(["filepath","a"])", "filepath", false, missing_filepath},
        ReadCase{"StringArguments", R"("filepath")", "filepath", false, missing_filepath},
        ReadCase{"NullArguments", "null", "filepath", false, missing_filepath},
        ReadCase{"NumberArguments", "5", "filepath", false, missing_filepath},
        ReadCase{"Integer", R"({"filepath":5})", "filepath", false, wrong_type("integer `5`")},
        ReadCase{"NegativeInteger", R"({"filepath":-3})", "filepath", false,
                 wrong_type("integer `-3`")},
        ReadCase{"FloatingPoint", R"({"filepath":1.5})", "filepath", false,
                 wrong_type("floating point `1.5`")},
        ReadCase{"True", R"({"filepath":true})", "filepath", false, wrong_type("boolean `true`")},
        ReadCase{"False", R"({"filepath":false})", "filepath", false,
                 wrong_type("boolean `false`")},
        ReadCase{"Null", R"({"filepath":null})", "filepath", false, wrong_type("null")},
        ReadCase{"Array", R"({"filepath":["a"]})", "filepath", false, wrong_type("sequence")},
        ReadCase{"Object", R"({"filepath":{"a":"b"}})", "filepath", false, wrong_type("map")}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// A bytes payload has no keys, so the read is refused with a text of its own rather than the
// missing-key text.
TEST(ArgumentReader, BytesPayloadIsRefused) {
    const Invoke invoke = call_with("save_file", BytesPayload{{'a', 'b'}});
    const auto value = ArgumentReader(invoke).string("content");
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error(), "invalid args `content` for command `save_file`: command save_file "
                             "expected a value for key content but the IPC call used a bytes "
                             "payload");
}

} // namespace
} // namespace pendra::shell
