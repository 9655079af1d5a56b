// What the shell plugin agrees to hand to the desktop's default program.
#include "pendra/shell/plugins.hpp"
#include "plugins/shell.hpp"
#include "support/case_table.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pendra::shell {
namespace {

using test::PrintTo;

class OpenerLink : public testing::TestWithParam<const char*> {};

TEST_P(OpenerLink, IsOpened) {
    // Accepted: http and https with a host (a port and an upper-case scheme are fine), mailto, and
    // tel.
    EXPECT_TRUE(check_openable(GetParam()).ok());
}

INSTANTIATE_TEST_SUITE_P(Opener, OpenerLink,
                         testing::Values("https://example.org/a?b=c#d", "http://localhost:8080/",
                                         "HTTPS://Example.org", "mailto:someone@example.org",
                                         "tel:+1-555-0100"));

struct RefusedCase {
    const char* name;
    std::string address;
};

// Refused: plain paths, commands, other schemes, a prefix that only looks like https, a scheme
// with nothing after it, web addresses with no host or an empty host, and any space, line feed,
// NUL or DEL.
const RefusedCase refused_cases[] = {
    {"file path", "/etc/passwd"},
    {"relative path", "notes.md"},
    {"command", "rm -rf ~"},
    {"file address", "file:///etc/passwd"},
    {"other scheme", "javascript:alert(1)"},
    {"scheme look-alike", "https-evil://x"},
    {"empty", ""},
    {"scheme only", "mailto:"},
    {"web address without host", "http:/etc/passwd"},
    {"web address with empty host", "https:///path"},
    {"line feed", "https://example.org/\n--help"},
    {"space", "https://example.org/ a"},
    {"nul byte", std::string("https://example.org/\0x", 22)},
    {"delete character", "tel:123\x7f"},
};

class OpenerRefusal : public testing::TestWithParam<RefusedCase> {};

TEST_P(OpenerRefusal, NamesWhatItRefuses) {
    // Every refusal ends with the same fixed sentence, and only the quoted address in front of it
    // varies.
    const auto result = check_openable(GetParam().address);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().ends_with(
        " is not allowed to be opened: only http, https, mailto and tel addresses are"))
        << result.error();
}

INSTANTIATE_TEST_SUITE_P(Opener, OpenerRefusal, testing::ValuesIn(refused_cases), test::CaseName());

TEST(Opener, RefusalShowsTheAddressEscaped) {
    EXPECT_EQ(check_openable("/etc/passwd").error(),
              "\"/etc/passwd\" is not allowed to be opened: only http, https, mailto and tel "
              "addresses are");
    // Control characters are shown escaped, never raw.
    EXPECT_EQ(check_openable("a\nb").error().find('\n'), std::string::npos);
}

// The plugin refuses before anything is started, so these calls answer at once.
struct PluginRefusalCase {
    const char* name;
    // Parsed into the payload as the page would send it.
    const char* arguments; // JSON text
    std::string error;
};

// A "with" program is refused even for a web address, a path gets the usual address refusal, and a
// number in "path" fails while the arguments are parsed.
const PluginRefusalCase plugin_refusal_cases[] = {
    {"a chosen program", R"({"path":"https://example.org","with":"firefox"})",
     "opening with a chosen program is not allowed"},
    {"a path", R"({"path":"/bin/sh"})",
     "\"/bin/sh\" is not allowed to be opened: only http, https, mailto and tel addresses are"},
    {"a number", R"({"path":7})",
     "invalid args `path` for command `plugin:shell|open`: invalid type: integer `7`, expected a "
     "string"},
};

class OpenerPluginRefusal : public testing::TestWithParam<PluginRefusalCase> {};

TEST_P(OpenerPluginRefusal, AnswersAtOnce) {
    auto plugin = shell_plugin();
    bool answered = false;
    Invoke invoke;
    invoke.command = "plugin:shell|open";
    invoke.payload = nlohmann::json::parse(GetParam().arguments);
    // The responder records that an answer came, so the check after handle shows it arrived before
    // handle returned.
    invoke.responder = Responder([&](bool ok, std::string text) {
        answered = true;
        EXPECT_FALSE(ok);
        EXPECT_EQ(text, GetParam().error);
    });
    // true means the command was recognised, even though it was refused.
    EXPECT_TRUE(plugin->handle("open", invoke));
    EXPECT_TRUE(answered);
}

INSTANTIATE_TEST_SUITE_P(Opener, OpenerPluginRefusal, testing::ValuesIn(plugin_refusal_cases),
                         test::CaseName());

TEST(Opener, PluginHasNoOtherCommands) {
    auto plugin = shell_plugin();
    Invoke other;
    other.command = "plugin:shell|execute";
    // An unknown command such as "execute" is not handled, and handle returns false.
    EXPECT_FALSE(plugin->handle("execute", other));
}

} // namespace
} // namespace pendra::shell
